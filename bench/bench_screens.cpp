// The back-office listings against their floors: each screen's refill and search (the action
// with the paint after it) against the bare read of the same rows, and the bill viewer's listing
// of the bill folder, and its opening, against the bare readdir, and its bill area showing a
// bill with a long word (found by Search) against a bare text area. One shop folder holds every
// table's rows and the bill files; the product screen is also measured over the till's shops of
// every size. A screen is one line of the table in main.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "admin/category.h"
#include "admin/employee.h"
#include "admin/product.h"
#include "admin/store.h"
#include "admin/supplier.h"
#include "data/bills.h"
#include "data/records.h"
#include "fixture.h"
#include "kit/list_box.h"
#include "kit/windows.h"
#include "sales/sales.h"
#include "window_fixture.h"

namespace fs = std::filesystem;
using namespace ims::bench;

namespace {

// Rows per table, and bill files in the folder.
int listing_size() {
    const char* env = std::getenv("IMS_BENCH_LISTING_SIZE");
    return env != nullptr && *env != '\0' ? std::atoi(env) : 100000;
}

// `count` rows in the table, every value its column's name and the row's number (the keys so
// unique; cid and pid given by the database).
void fill(const ShopData& shop, ims::Table table, int count) {
    ims::Connection db = ims::open_database(ims::database_file(shop.db_path()));
    ims::WriteTransaction tx(db);
    for (int i = 0; i < count; ++i) {
        std::vector<ims::Value> values;
        for (const std::string& c : ims::columns_of(table))
            if (c != "cid" && c != "pid") values.emplace_back(c, c + " " + std::to_string(i));
        ims::insert_row(db, table, values);
    }
    tx.commit();
}

std::string select_sql(const char* table, const std::vector<std::string>& columns) {
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < columns.size(); ++i)
        sql += (i > 0 ? ", \"" : "\"") + columns[i] + '"';
    return sql + " FROM \"" + table + '"';
}

// Each screen's record table.
ims::kit::RecordTable* table_of(employeeClass& s) {
    return s.EmployeeTable;
}
ims::kit::RecordTable* table_of(supplierClass& s) {
    return s.SupplierTable;
}
ims::kit::RecordTable* table_of(categoryClass& s) {
    return s.category_table;
}
ims::kit::RecordTable* table_of(productClass& s) {
    return s.product_table;
}
ims::kit::RecordTable* table_of(storeClass& s) {
    return s.StoreTable;
}

// One action of a screen against the least that shows its rows: the bare read of them and the
// bare paint of those its table shows. The screen is built once,
// in a new child-size window in the shop's folder (it refills as it opens); `prepare` fills its
// search fields, and they are painted, untimed, before each call; `act` is the action.
template <typename Screen>
void add_screen_action(const std::shared_ptr<ShopData>& shop, const std::string& what,
                       const std::string& size, const std::string& sql,
                       const std::vector<std::string>& params, std::function<void(Screen&)> prepare,
                       std::function<void(Screen&)> act) {
    auto screen = std::make_shared<Screen*>(nullptr);
    add_pair(
        what, size,
        [screen, act] {
            act_until_painted(*table_of(**screen)->viewport(), [&] { act(**screen); });
        },
        [shop, screen, sql, params] {
            paint_floor(read_floor(shop->db_path(), sql.c_str(), params), *table_of(**screen));
        },
        ratio_target(1.3),
        {[shop, screen] {
             fs::current_path(shop->dir());
             if (*screen == nullptr)
                 *screen = new Screen(ims::kit::child_window(nullptr, QStringLiteral("bench")),
                                      working_shop());
             paints_of(*table_of(**screen)->viewport());
             QCoreApplication::processEvents();
         },
         first_time([shop, screen, sql, params, what, size] {
             check_table_floor(what + " at " + size, *table_of(**screen),
                               read_floor(shop->db_path(), sql.c_str(), params));
         }),
         [shop, screen, prepare] {
             fs::current_path(shop->dir());
             if (prepare) {
                 // The search fields are filled, and painted, before the action, as a person's
                 // typing paints them long before the button is pressed.
                 prepare(**screen);
                 QCoreApplication::processEvents();
             }
         }});
}

// A screen's refill (its show) against the bare read of its columns.
template <typename Screen>
void add_listing(const std::shared_ptr<ShopData>& shop, const std::string& what,
                 const std::string& size, const char* table,
                 const std::vector<std::string>& columns) {
    add_screen_action<Screen>(shop, what, size, select_sql(table, columns), {}, {},
                              [](Screen& s) { s.show(); });
}

// A search of a screen with a search-by choice (a LIKE on the chosen column) against the bare
// read of the rows it finds.
template <typename Screen>
void add_narrowing_search(const std::shared_ptr<ShopData>& shop, const std::string& what,
                          const std::string& size, const char* table,
                          const std::vector<std::string>& columns, const char* by,
                          const char* column, const std::string& text) {
    add_screen_action<Screen>(
        shop, what, size, select_sql(table, columns) + " WHERE \"" + column + "\" LIKE ?",
        {"%" + text + "%"},
        [by, text](Screen& s) {
            s.var_searchby.set(by);
            s.var_searchtxt.set(text);
        },
        [](Screen& s) { s.search(); });
}

// A search of a screen by its key (an equality) against the bare read of the row it finds.
template <typename Screen>
void add_key_search(const std::shared_ptr<ShopData>& shop, const std::string& what,
                    const std::string& size, const char* table,
                    const std::vector<std::string>& columns, const char* key,
                    const std::string& value) {
    add_screen_action<Screen>(
        shop, what, size, select_sql(table, columns) + " WHERE \"" + key + "\" = ?", {value},
        [value](Screen& s) { s.var_searchtxt.set(value); }, [](Screen& s) { s.search(); });
}

// The bill viewer's listing (its show) until its list is painted, against the bare readdir of
// the folder and the bare paint of the names its list shows.
void add_bill_viewer(const std::shared_ptr<ShopData>& shop, int bills) {
    auto screen = std::make_shared<salesClass*>(nullptr);
    add_pair(
        "bill viewer listing (show, until the list is painted)", size_text(bills),
        [screen] {
            act_until_painted(*(*screen)->Sales_List->viewport(), [&] { (*screen)->show(); });
        },
        [shop, screen] { paint_list_floor(list_floor(shop->bill_dir()), *(*screen)->Sales_List); },
        ratio_target(1.3),
        {[shop, screen] {
             fs::current_path(shop->dir());
             if (*screen == nullptr)
                 *screen = new salesClass(ims::kit::child_window(nullptr, QStringLiteral("bench")),
                                          working_shop());
             paints_of(*(*screen)->Sales_List->viewport());
             QCoreApplication::processEvents();
         },
         first_time([shop, screen] {
             const ims::kit::ListBox& list = *(*screen)->Sales_List;
             const ListedNames names = list_floor(shop->bill_dir());
             check_floor_draws("bill viewer listing", drawn_by(*list.viewport()),
                               drawn_by(list.viewport()->size(),
                                        [&](auto& d) { paint_list_floor_on(d, names, list); }));
         }),
         {}});
}

// Search shows a bill file holding a long name: the reading, the test that it is text and the
// fill of the area, against the bare area of the same size filled with the same text.
void add_bill_viewer_fill(const std::shared_ptr<ShopData>& shop) {
    auto screen = std::make_shared<salesClass*>(nullptr);
    auto bare = std::make_shared<std::unique_ptr<BareArea>>();
    for (std::size_t i = 0; i < bill_area_sizes().size(); ++i) {
        const auto& [size, bytes] = bill_area_sizes()[i];
        const std::string number = std::to_string(9000000 + i);
        const std::string bill = bill_with_word(bytes) + "\n";
        const auto text = std::make_shared<QString>(QString::fromStdString(bill));
        add_pair(
            "bill area fill, viewer (Search; one name without blanks)", size,
            [screen, number] {
                (*screen)->var_invoice.set(number);
                act_and_paint([&] { (*screen)->search(); });
                if ((*screen)->bill_area->document()->isEmpty())
                    throw std::runtime_error("the bill was not shown");
            },
            [text, bare] { (*bare)->fill(*text); }, ratio_target(3),
            {[shop, screen, bare, number, bill] {
                 // Written now, so that the listing figure above counts its own files only.
                 fs::current_path(shop->dir());
                 std::ofstream(shop->bill_dir() / (number + ".txt")) << bill;
                 if (*screen == nullptr)
                     *screen = new salesClass(
                         ims::kit::child_window(nullptr, QStringLiteral("bench")), working_shop());
                 else
                     (*screen)->show();
                 if (!*bare) *bare = std::make_unique<BareArea>((*screen)->bill_area->size());
                 QCoreApplication::processEvents();
             },
             {},
             {}},
            1);
    }
}

// The seconds of building the bill viewer in a new child-size window until its list has painted,
// in the working directory's shop.
double open_bill_viewer() {
    const auto start = std::chrono::steady_clock::now();
    QWidget* window = ims::kit::child_window(nullptr, QStringLiteral("bench"));
    const int errors = dialogs().errors;
    const auto* viewer = new salesClass(window, working_shop());
    // Until its list has painted, as the listing figure runs (bounded the same way).
    const PaintCount& list = paints_of(*viewer->Sales_List->viewport());
    while (list.paints() == 0 && std::chrono::steady_clock::now() < start + std::chrono::seconds(2))
        QCoreApplication::processEvents();
    if (dialogs().errors != errors)
        throw std::runtime_error("a dialog was raised: " + dialogs().last);
    if (list.paints() == 0) throw std::runtime_error("the bill viewer's list was not painted");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    delete window;
    QCoreApplication::processEvents();
    return seconds;
}

// The bill viewer's opening over the full folder, less its opening over an empty one (the two
// taken by turns in each sample): what the folder's entries add, against the bare readdir.
void add_bill_viewer_opening(const std::shared_ptr<ShopData>& shop,
                             const std::shared_ptr<ShopData>& empty) {
    add_pair(
        "bill viewer opening, beyond its opening over an empty folder", size_text(listing_size()),
        [shop, empty] {
            fs::current_path(empty->dir());
            const double bare = open_bill_viewer();
            fs::current_path(shop->dir());
            return open_bill_viewer() - bare;
        },
        [shop] { list_floor(shop->bill_dir()); }, ratio_target(1.3));
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const fs::path previous_dir = fs::current_path();
    dialogs();

    const int n = listing_size();
    const std::string size = size_text(n);
    auto shop = std::make_shared<ShopData>("screens", 0);
    copy_pictures(shop->dir());
    for (ims::Table t : {ims::Table::employee, ims::Table::supplier, ims::Table::category,
                         ims::Table::product, ims::Table::storeinfo})
        fill(*shop, t, n);
    for (int i = 0; i < n; ++i)
        std::ofstream(shop->bill_dir() / ims::bill_file_name(5000000 + i)) << "\nTea House\n";
    auto no_bills = std::make_shared<ShopData>("screens-empty", 0);
    copy_pictures(no_bills->dir());

    const auto& employee = ims::employee_shown();
    const auto& supplier = ims::columns_of(ims::Table::supplier);
    const auto& category = ims::columns_of(ims::Table::category);
    const auto& product = ims::columns_of(ims::Table::product);
    const auto& store = ims::columns_of(ims::Table::storeinfo);
    add_listing<employeeClass>(shop, "employee screen refill", size, "employee", employee);
    // Every employee's name holds "name", one in ninety of them "name 77".
    add_narrowing_search<employeeClass>(shop, "employee screen search, matching all", size,
                                        "employee", employee, "Name", "name", "name");
    add_narrowing_search<employeeClass>(shop, "employee screen search, narrowing", size, "employee",
                                        employee, "Name", "name", "name 77");
    add_listing<supplierClass>(shop, "supplier screen refill", size, "supplier", supplier);
    add_key_search<supplierClass>(shop, "supplier screen search (by invoice)", size, "supplier",
                                  supplier, "invoice", "invoice " + std::to_string(n / 2));
    add_listing<categoryClass>(shop, "category screen refill", size, "category", category);
    add_listing<productClass>(shop, "product screen refill", size, "product", product);
    add_narrowing_search<productClass>(shop, "product screen search, matching all", size, "product",
                                       product, "Name", "name", "name");
    add_listing<storeClass>(shop, "store screen refill", size, "storeinfo", store);
    add_key_search<storeClass>(shop, "store screen search (by sid)", size, "storeinfo", store,
                               "sid", "sid " + std::to_string(n / 2));
    add_bill_viewer(shop, n);
    add_bill_viewer_opening(shop, no_bills);
    add_bill_viewer_fill(shop);

    // The product screen over the till's shops: every product's name holds "pack".
    for (int active : product_sizes()) {
        auto till_shop = std::make_shared<ShopData>("screens-products", active);
        copy_pictures(till_shop->dir());
        const std::string products = size_text(active + active / 10);
        add_listing<productClass>(till_shop, "product screen refill", products, "product", product);
        add_narrowing_search<productClass>(till_shop, "product screen search, matching all",
                                           products, "product", product, "Name", "name", "pack");
        add_narrowing_search<productClass>(till_shop, "product screen search, narrowing", products,
                                           "product", product, "Name", "name", kSearchNarrow);
    }
    // The bill viewer over a small folder, where the list's own work shows most.
    auto few_bills = std::make_shared<ShopData>("screens-few-bills", 0);
    copy_pictures(few_bills->dir());
    for (int i = 0; i < 1000; ++i)
        std::ofstream(few_bills->bill_dir() / ims::bill_file_name(5000000 + i)) << "\nTea House\n";
    add_bill_viewer(few_bills, 1000);

    const int status = run_all(argc, argv);
    fs::current_path(previous_dir);
    return status;
}

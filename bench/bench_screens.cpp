// The back-office listings against their floors: each screen's refill (its show, with the
// paint after it) against the bare read of the same columns, and the bill viewer's listing of
// the bill folder against the bare readdir. One shop folder holds every table's rows and the
// bill files. A screen is one line of the table in main.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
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
    ims::Connection db = ims::connect(ims::database_file(shop.db_path()));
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

// One screen's refill against the bare read of its columns. `open` builds the screen in a new
// child-size window (it refills once as it opens); `show` is its refill.
template <typename Screen>
void add_listing(const std::shared_ptr<ShopData>& shop, const std::string& what, const char* table,
                 const std::vector<std::string>& columns) {
    auto screen = std::make_shared<Screen*>(nullptr);
    const std::string sql = select_sql(table, columns);
    add_pair(
        what, size_text(listing_size()), [screen] { act_and_paint([&] { (*screen)->show(); }); },
        [shop, sql] { read_floor(shop->db_path(), sql.c_str(), {}); },
        {[shop, screen] {
             fs::current_path(shop->dir());
             if (*screen == nullptr)
                 *screen = new Screen(ims::kit::child_window(nullptr, QStringLiteral("bench")));
             QCoreApplication::processEvents();
         },
         {},
         {}});
}

void add_bill_viewer(const std::shared_ptr<ShopData>& shop) {
    auto screen = std::make_shared<salesClass*>(nullptr);
    add_pair(
        "bill viewer listing (show)", size_text(listing_size()),
        [screen] { act_and_paint([&] { (*screen)->show(); }); },
        [shop] { list_floor(shop->bill_dir()); },
        {[shop, screen] {
             fs::current_path(shop->dir());
             if (*screen == nullptr)
                 *screen = new salesClass(ims::kit::child_window(nullptr, QStringLiteral("bench")));
             QCoreApplication::processEvents();
         },
         {},
         {}});
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const fs::path previous_dir = fs::current_path();
    dialogs();

    const int n = listing_size();
    auto shop = std::make_shared<ShopData>("screens", 0);
    copy_pictures(shop->dir());
    for (ims::Table t : {ims::Table::employee, ims::Table::supplier, ims::Table::category,
                         ims::Table::product, ims::Table::storeinfo})
        fill(*shop, t, n);
    for (int i = 0; i < n; ++i)
        std::ofstream(shop->bill_dir() / ims::bill_file_name(5000000 + i)) << "\nTea House\n";

    add_listing<employeeClass>(shop, "employee screen refill", "employee", ims::employee_shown());
    add_listing<supplierClass>(shop, "supplier screen refill", "supplier",
                               ims::columns_of(ims::Table::supplier));
    add_listing<categoryClass>(shop, "category screen refill", "category",
                               ims::columns_of(ims::Table::category));
    add_listing<productClass>(shop, "product screen refill", "product",
                              ims::columns_of(ims::Table::product));
    add_listing<storeClass>(shop, "store screen refill", "storeinfo",
                            ims::columns_of(ims::Table::storeinfo));
    add_bill_viewer(shop);

    const int status = run_all(argc, argv);
    fs::current_path(previous_dir);
    return status;
}

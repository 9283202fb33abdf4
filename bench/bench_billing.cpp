// The billing window at every shop size against its floors, in a real window (offscreen):
// - Show All and the two searches, end to end (query, rows, model refill, the view's layout and
//   paint), against the bare read of the same rows;
// - the memory of the shown table against the bytes of its texts, and what stays resident
//   after a narrowing search follows Show All;
// - bill generation per cart line against the bare UPDATEs of its lines committed once, and a
//   one-line bill against one Show All at the same size (the bill ends in a refill of its own).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QScrollBar>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/db.h"
#include "data/till.h"
#include "fixture.h"
#include "kit/dialogs.h"
#include "kit/record_table.h"
#include "kit/windows.h"
#include "pos/billing.h"
#include "window_fixture.h"

namespace fs = std::filesystem;
using namespace ims::bench;

namespace {

constexpr int kBillLines = 100;

// A shop folder with its pictures, one per size.
struct Shop {
    ShopData data;
    explicit Shop(int active) : data("billing", active) { copy_pictures(data.dir()); }
};

// One billing window, opened in the first shop's folder; each benchmark makes its own shop's
// folder the working directory, where the window's actions open ims.db.
struct Till {
    QWidget* root = nullptr;
    BillClass* bill = nullptr;

    explicit Till(const Shop& first) {
        fs::current_path(first.data.dir());
        dialogs();
        root = ims::kit::main_window(nullptr, QStringLiteral("Brelvane Invoicing System"),
                                     QStringLiteral("white"));
        bill = new BillClass(root);
        QCoreApplication::processEvents();
    }
    ~Till() { delete root; }
    Till(const Till&) = delete;
    Till& operator=(const Till&) = delete;
};

std::unique_ptr<Till> the_till;

std::size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Show All, and the two searches, each against the bare read of the same rows.
void add_refills(const std::shared_ptr<Shop>& shop) {
    struct Refill {
        std::string what;
        const char* search;  // nullptr: Show All
        const char* sql;
        std::vector<std::string> params;
    };
    const std::vector<Refill> refills = {
        {"product table Show All", nullptr, kActiveQuery, {"Active"}},
        {"product search, matching all",
         kSearchAll,
         kSearchQuery,
         {"Active", std::string("%") + kSearchAll + "%"}},
        {"product search, narrowing",
         kSearchNarrow,
         kSearchQuery,
         {"Active", std::string("%") + kSearchNarrow + "%"}},
    };
    for (const Refill& r : refills) {
        add_pair(
            r.what, size_text(shop->data.active()),
            [r] {
                BillClass* bill = the_till->bill;
                act_and_paint([&] { r.search != nullptr ? bill->search() : bill->show(); });
            },
            [shop, r] { read_floor(shop->data.db_path(), r.sql, r.params); },
            {[shop, r] {
                 fs::current_path(shop->data.dir());
                 if (r.search != nullptr) the_till->bill->var_search.set(r.search);
             },
             {},
             {}});
    }
}

// The heap a shown product table holds (its rows and the view's own per-row state) against the
// bytes of its texts, in a table of its own so that nothing shown before hides in the base;
// and the resident memory after Show All and a narrowing search in the billing window, against
// the resident memory with the narrowed table before that Show All.
void add_memory(const std::shared_ptr<Shop>& shop) {
    const std::string size = size_text(shop->data.active());
    add(
        "memory/" + size,
        [shop, size](benchmark::State& state) {
            fs::current_path(shop->data.dir());
            for (auto _ : state) {
                {
                    QWidget panel;
                    panel.resize(400, 375);
                    auto* table = new ims::kit::RecordTable(&panel,
                                                            {{"pid", "PID", 40},
                                                             {"name", "Name", 100},
                                                             {"price", "Price", 100},
                                                             {"qty", "QTY", 40},
                                                             {"status", "status", 90}},
                                                            {});
                    panel.show();
                    QCoreApplication::processEvents();
                    malloc_trim(0);
                    const std::size_t base = heap_in_use();
                    {
                        ims::Connection db = ims::connect();
                        table->refill(ims::active_products(db));
                    }
                    QCoreApplication::processEvents();
                    measured("memory of a shown product table (heap / texts)", size,
                             static_cast<double>(heap_in_use() - base),
                             static_cast<double>(table->rows().text_bytes()), Unit::Bytes);
                }
                BillClass* bill = the_till->bill;
                bill->var_search.set(kSearchNarrow);
                act_and_paint([&] { bill->search(); });
                malloc_trim(0);
                const std::size_t before = resident_bytes();
                act_and_paint([&] { bill->show(); });
                act_and_paint([&] { bill->search(); });
                measured("resident after Show All, then a narrowing search", size,
                         static_cast<double>(resident_bytes()), static_cast<double>(before),
                         Unit::Bytes);
            }
        },
        1)
        ->Repetitions(1);
}

// The first `count` active products as cart lines, each selling one of its stock.
std::vector<ims::CartLine> cart_of(const Shop& shop, int count) {
    SQLite::Database db = ims::open_db(shop.data.db_path());
    SQLite::Statement q(db,
                        "SELECT pid, name, price, qty FROM product WHERE status = 'Active' "
                        "LIMIT ?");
    q.bind(1, count);
    std::vector<ims::CartLine> lines;
    for (const ims::Row& r : ims::fetch_all(q)) lines.push_back({r[0], r[1], r[2], "1", r[3]});
    return lines;
}

// Before a bill figure: the shop's folder, a cart of `lines` lines and the customer's details.
// After each bill: its file goes, so that the folder stays as it was. Before each call of
// either side: the sold products get back their stock, so that every stock write changes the
// row (SQLite writes nothing, and syncs nothing, for an UPDATE that leaves a row's bytes as
// they were).
Around bill_around(const std::shared_ptr<Shop>& shop, int lines) {
    const std::vector<ims::CartLine> cart = cart_of(*shop, lines);
    return {[shop, cart] {
                fs::current_path(shop->data.dir());
                BillClass* bill = the_till->bill;
                bill->cart_list.clear();
                for (const ims::CartLine& line : cart) bill->cart_list.append(line);
                bill->var_cname.set("Ada");
                bill->var_contact.set("0123");
            },
            [shop] {
                for (const auto& entry : fs::directory_iterator(shop->data.bill_dir()))
                    fs::remove(entry.path());
            },
            [shop, cart] {
                SQLite::Database db = ims::open_db(shop->data.db_path());
                SQLite::Transaction tx(db);
                SQLite::Statement restock(db, "UPDATE product SET qty = ? WHERE pid = ?");
                for (const ims::CartLine& line : cart) {
                    restock.bind(1, line.stock);
                    restock.bind(2, line.pid);
                    restock.exec();
                    restock.reset();
                }
                tx.commit();
            }};
}

// One whole bill generation, as the button runs it, and the paint after it. The stock it
// writes is absolute, so every generation writes the same values.
void generate_bill() {
    act_and_paint([] { the_till->bill->generate_bill(); });
}

// A whole bill per cart line against the bare UPDATEs of its lines: a connection, one
// prepared UPDATE per line, all committed once, as the bill writes its stock in one transaction.
void add_bill_per_line(const std::shared_ptr<Shop>& shop) {
    const std::vector<ims::CartLine> lines = cart_of(*shop, kBillLines);
    add_pair(
        "bill generation, per cart line (" + std::to_string(kBillLines) +
            " lines; floor: their UPDATEs, one commit)",
        size_text(shop->data.active()), generate_bill,
        [shop, lines] {
            UpdateFloor update(shop->data.db_path());
            update.begin();
            for (const ims::CartLine& line : lines)
                update.write(std::stoll(line.pid), std::stoll(line.stock) - 1);
            update.commit();
        },
        bill_around(shop, kBillLines), 0, kBillLines);
}

void add_one_line_bill(const std::shared_ptr<Shop>& shop) {
    add_pair(
        "one-line bill against one Show All", size_text(shop->data.active()), generate_bill,
        [] { act_and_paint([] { the_till->bill->show(); }); }, bill_around(shop, 1));
}

}  // namespace

int main(int argc, char** argv) {
    // The window is real but never reaches a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const fs::path previous_dir = fs::current_path();

    std::vector<std::shared_ptr<Shop>> shops;
    for (int n : product_sizes()) shops.push_back(std::make_shared<Shop>(n));
    if (shops.empty()) return 1;
    the_till = std::make_unique<Till>(*shops.front());
    for (const auto& shop : shops) add_refills(shop);
    for (const auto& shop : shops) add_one_line_bill(shop);
    add_bill_per_line(shops.front());
    // Last, so that the times above are not taken with a heap just trimmed.
    for (const auto& shop : shops) add_memory(shop);

    const int status = run_all(argc, argv);
    the_till.reset();
    fs::current_path(previous_dir);
    return status;
}

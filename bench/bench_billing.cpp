// The billing window at every shop size against its floors, in a real window (offscreen):
// - Show All and the two searches, end to end (query, rows, model refill, the view's layout and
//   paint), against the bare read of the same rows and the bare paint of those shown;
// - the memory of the shown table against the bytes of its texts, also at the peak of a Show
//   All over it (there against a bare program's peak too), and what stays resident after Show
//   All and a narrowing search, against a fresh till's (a process of its own);
// - what each more cart line costs a bill, against the bare statements of its stock write, and a
//   one-line bill against one Show All at the same size (the bill ends in a refill of its own);
// - a one-line bill, and its sale alone, against the least work a bill needs: its file written
//   and synced, its statements on one connection in one transaction, the visible rows repainted;
// - the whole login, from the check until the till it opens is painted, at every size;
// - the bill area's fill with a bill holding a long word, against a bare text area.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/bills.h"
#include "data/clock.h"
#include "data/db.h"
#include "data/passwords.h"
#include "data/sqlite.h"
#include "data/till.h"
#include "fixture.h"
#include "kit/bill_area.h"
#include "kit/dialogs.h"
#include "kit/record_table.h"
#include "kit/windows.h"
#include "memory.h"
#include "pos/billing.h"
#include "pos/sale.h"
#include "product_table.h"
#include "shell/login.h"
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
        bill = new BillClass(root, working_shop());
        QCoreApplication::processEvents();
    }
    ~Till() { delete root; }
    Till(const Till&) = delete;
    Till& operator=(const Till&) = delete;
};

std::unique_ptr<Till> the_till;

const std::string kPassword = "counter-top 7";

// An Employee account 1001 with kPassword in the shop; returns its stored hash.
std::string login_account(const Shop& shop) {
    const std::string hash = ims::hash_password(kPassword);
    SQLite::Database db = ims::open_db(shop.data.db_path());
    SQLite::Statement insert(db,
                             "INSERT OR REPLACE INTO employee (eid, name, pass, utype) "
                             "VALUES ('1001', 'Ada', ?, 'Employee')");
    insert.bind(1, hash);
    insert.exec();
    return hash;
}

// Show All, and the two searches, each against the least that shows the same rows: their bare
// read, and the bare paint of those the table shows.
void add_refills(const std::shared_ptr<Shop>& shop) {
    struct Refill {
        std::string what;
        const char* search;  // nullptr: Show All
        const char* sql;
        std::vector<std::string> params;
    };
    const std::vector<Refill> refills = {
        {"product table Show All (also the refill that ends every bill)",
         nullptr,
         kActiveQuery,
         {"Active"}},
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
            [shop, r] {
                paint_floor(read_floor(shop->data.db_path(), r.sql, r.params),
                            *the_till->bill->product_Table);
            },
            ratio_target(1.3),
            {[shop, r] {
                 fs::current_path(shop->data.dir());
                 if (r.search != nullptr) the_till->bill->var_search.set(r.search);
             },
             first_time([shop, r] {
                 check_table_floor(r.what + " at " + size_text(shop->data.active()),
                                   *the_till->bill->product_Table,
                                   read_floor(shop->data.db_path(), r.sql, r.params));
             }),
             {}});
    }
}

// The heap a shown product table holds (its rows and the view's own per-row state) against the
// bytes of its texts, in a table of its own so that nothing shown before hides in the base;
// and the most memory the same table reaches while a Show All replaces its rows (the old rows
// stay shown until the new ones are read), as resident bytes above those of the empty table,
// against the texts and against a bare program's peak doing the same. Each peak is taken in a
// fresh process of its own (ims-window-probe table-peak, and table-peak bare for the floor),
// which builds the same window with the empty table first, so that both start from the same
// heap and no memory freed by the other side or by the benchmarks before serves either.
void add_memory(const std::shared_ptr<Shop>& shop) {
    const std::string size = size_text(shop->data.active());
    add(
        "memory/" + size,
        [shop, size](benchmark::State& state) {
            fs::current_path(shop->data.dir());
            for (auto _ : state) {
                QWidget panel;
                ims::kit::RecordTable* table = ims::bench::shown_product_table(panel);
                malloc_trim(0);
                const std::size_t base = heap_in_use();
                {
                    ims::Connection db = working_shop().open();
                    table->refill(ims::active_products(db));
                    QCoreApplication::processEvents();
                }
                const auto texts = static_cast<double>(table->rows().text_bytes());
                measured("memory of a shown product table (heap / texts)", size,
                         static_cast<double>(heap_in_use() - base), texts, Unit::Bytes,
                         ratio_target(3));
                // The peaks, ours and the bare program's, each in a fresh process of its own,
                // so that neither reads into pages a process freed before.
                std::istringstream ours(run_probe({"table-peak"}, shop->data.dir()).output);
                double at_peak = 0;
                double shown = 0;
                ours >> at_peak >> shown;
                if (!ours || shown != texts) throw std::runtime_error("table-peak: no figures");
                const double bare =
                    std::stod(run_probe({"table-peak", "bare"}, shop->data.dir()).output);
                measured("memory at the peak of a Show All over a shown table (resident / texts)",
                         size, at_peak, texts, Unit::Bytes, ratio_target(3));
                measured("memory at the peak of a Show All over a shown table (resident / bare)",
                         size, at_peak, bare, Unit::Bytes, ratio_target(3));
            }
        },
        1)
        ->Repetitions(1);
}

// The resident memory of a fresh till (a process of its own, opened in the first shop) after a
// narrowing search in this shop, against the same till's after a Show All here and the same
// search again: what a big listing leaves behind.
void add_memory_after_listing(const std::shared_ptr<Shop>& first,
                              const std::shared_ptr<Shop>& shop) {
    const std::string size = size_text(shop->data.active());
    add(
        "resident after listing/" + size,
        [first, shop, size](benchmark::State& state) {
            for (auto _ : state) {
                std::istringstream out(
                    run_probe({"till-listing", shop->data.dir().string()}, first->data.dir())
                        .output);
                double before = 0;
                double after = 0;
                out >> before >> after;
                measured(
                    "resident after Show All, then a narrowing search (floor: a fresh till's "
                    "search)",
                    size, after, before, Unit::Bytes, above_floor(5 << 20));
            }
        },
        1)
        ->Repetitions(repetitions());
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

// Puts back the stock of the cart's products, so that every stock write changes its row.
void restock(const Shop& shop, const std::vector<ims::CartLine>& cart) {
    SQLite::Database db = ims::open_db(shop.data.db_path());
    SQLite::Transaction tx(db);
    SQLite::Statement restock(db, "UPDATE product SET qty = ? WHERE pid = ?");
    for (const ims::CartLine& line : cart) {
        restock.bind(1, line.stock);
        restock.bind(2, line.pid);
        restock.exec();
        restock.reset();
    }
    tx.commit();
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
            [shop, cart] { restock(*shop, cart); }};
}

// One whole bill generation, as the button runs it, and the paint after it. The stock it
// writes is absolute, so every generation writes the same values.
void generate_bill() {
    act_and_paint([] { the_till->bill->generate_bill(); });
}

// The seconds of one whole bill of `cart` (the button's generation and the paint after it);
// untimed: the cart is put in, the stock put back, and the bill's file removed afterwards.
double bill_of(const Shop& shop, const std::vector<ims::CartLine>& cart) {
    BillClass* bill = the_till->bill;
    bill->cart_list.clear();
    for (const ims::CartLine& line : cart) bill->cart_list.append(line);
    bill->var_cname.set("Ada");
    bill->var_contact.set("0123");
    restock(shop, cart);
    const auto start = std::chrono::steady_clock::now();
    generate_bill();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const auto& entry : fs::directory_iterator(shop.data.bill_dir())) fs::remove(entry.path());
    return seconds;
}

// The seconds of the bare statements of `cart`'s stock writes, each prepared once, all in one
// transaction: each line's check, then each line's UPDATE.
double updates_of(const Shop& shop, const std::vector<ims::CartLine>& cart) {
    restock(shop, cart);
    const auto start = std::chrono::steady_clock::now();
    UpdateFloor update(shop.data.db_path());
    update.begin();
    for (const ims::CartLine& line : cart)
        benchmark::DoNotOptimize(update.check(std::stoll(line.pid)));
    for (const ims::CartLine& line : cart)
        update.write(std::stoll(line.pid), std::stoll(line.stock) - 1);
    update.commit();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What each more cart line costs a bill: a bill of `from` + kBillLines lines less a bill of
// `from` lines, per line, against the same for the bare statements of their stock writes (the
// check and the UPDATE of each line, one transaction). Everything a bill does once (its
// refill, its file, the store row) drops out of the difference. From one line, the difference
// also holds what the bill area does once for a screenful: the longer bill fills the screen
// the one-line bill leaves empty, and the area lays out and draws its first and its last
// screenful, whatever the bill's length. From a bill longer than a screen (both bills fill
// it), only what each line adds is left.
// The per-line figure is a difference of two bills, a fraction of a millisecond and at times
// at or below zero on a busy disk: a run that lasted until that much time was measured could
// last for ever, so each repetition takes a fixed number of samples instead.
constexpr int kPerLineSamples = 30;

void add_bill_per_line(const std::shared_ptr<Shop>& shop, int from, bool target) {
    const std::vector<ims::CartLine> lines = cart_of(*shop, from + kBillLines);
    const std::vector<ims::CartLine> shorter(lines.begin(), lines.begin() + from);
    add_pair(
        "bill generation, each more cart line (" + std::to_string(from + kBillLines) +
            " lines less " + std::to_string(from) +
            "; floor: their stock check and UPDATE, one commit)",
        size_text(shop->data.active()),
        [shop, lines, shorter] { return bill_of(*shop, lines) - bill_of(*shop, shorter); },
        [shop, lines, shorter] { return updates_of(*shop, lines) - updates_of(*shop, shorter); },
        target ? ratio_target(1.5) : Target{},
        {[shop] { fs::current_path(shop->data.dir()); }, {}, {}}, kPerLineSamples, kBillLines);
}

// The whole login: the ID and password typed, the login until the till it opens is painted,
// against the least such a login needs: one bare password check and the bare read of the
// products the till shows.
void add_login(const std::shared_ptr<Shop>& shop, Login_System* login) {
    const std::string hash = login_account(*shop);
    add_pair(
        "login, from the check until the till is painted", size_text(shop->data.active()),
        [login] {
            login->employee_id.set("1001");
            login->password.set(kPassword);
            const auto start = std::chrono::steady_clock::now();
            act_and_paint([&] { login->login(); });
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (login->new_win == nullptr) throw std::runtime_error("no till opened");
            delete login->new_win;
            login->new_win = nullptr;
            QCoreApplication::processEvents();
            return seconds;
        },
        [shop, hash] {
            if (!verify_floor(hash, kPassword)) throw std::runtime_error("verify failed");
            read_floor(shop->data.db_path(), kActiveQuery, {"Active"});
        },
        {}, {[shop] { fs::current_path(shop->data.dir()); }, {}, {}});
}

void add_one_line_bill(const std::shared_ptr<Shop>& shop) {
    add_pair(
        "one-line bill against one Show All", size_text(shop->data.active()), generate_bill,
        [] { act_and_paint([] { the_till->bill->show(); }); }, {}, bill_around(shop, 1));
}

// The least a one-line bill can do and keep its guarantees: its file (the bytes of a one-line
// bill) created, written and synced, and the folder that names it synced; then, on one bare
// connection, the store row read and the sale's statements in one transaction: the product's
// stock read, its number looked up among the records, the stock written, its record put in and
// the last bill's taken out. Each call is a new bill of its own number in `folder`.
class BillFloor {
public:
    BillFloor(std::string db_path, fs::path folder)
        : db_path_(std::move(db_path)), folder_(std::move(folder)) {
        fs::create_directories(folder_);
    }

    void operator()(std::int64_t pid, std::int64_t qty) {
        const std::int64_t number = next_++;
        const std::string name = std::to_string(number) + ".txt";
        write_synced(name);
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(db_path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            throw std::runtime_error("cannot open the bench database");
        }
        sqlite3_busy_timeout(db, ims::kBusyTimeoutMs);
        const auto step = [&](const char* sql, const std::vector<Bound>& values) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
                throw std::runtime_error(sqlite3_errmsg(db));
            for (std::size_t i = 0; i < values.size(); ++i) {
                const int at = static_cast<int>(i + 1);
                if (values[i].text.empty())
                    sqlite3_bind_int64(stmt, at, values[i].number);
                else
                    sqlite3_bind_text(stmt, at, values[i].text.c_str(), -1, SQLITE_STATIC);
            }
            int rc = SQLITE_ROW;
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
                benchmark::DoNotOptimize(sqlite3_column_text(stmt, 0));
            sqlite3_finalize(stmt);
            if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
        };
        try {
            step("SELECT store_name, address FROM storeinfo LIMIT 1", {});
            step("BEGIN IMMEDIATE", {});
            step("SELECT qty FROM product WHERE pid = ?", {{pid, {}}});
            step("SELECT 1 FROM committed_bill WHERE number = ?", {{0, std::to_string(number)}});
            step("UPDATE product SET qty = ?, status = 'Active' WHERE pid = ?",
                 {{qty, {}}, {pid, {}}});
            step("INSERT INTO committed_bill (file, number) VALUES (?, ?)",
                 {{0, "." + name + ".floor"}, {0, std::to_string(number)}});
            step("DELETE FROM committed_bill WHERE file = ?",
                 {{0, "." + std::to_string(number - 1) + ".txt.floor"}});
            step("COMMIT", {});
        } catch (...) {
            sqlite3_close(db);
            throw;
        }
        sqlite3_close(db);
    }

    // The floor's bill files go, untimed.
    void clear() {
        for (const auto& entry : fs::directory_iterator(folder_)) fs::remove(entry.path());
    }

private:
    struct Bound {
        std::int64_t number = 0;
        std::string text;  // bound as a text when not empty
    };

    void write_synced(const std::string& name) {
        static const std::string text =
            "\nBrelvane Mart\n12 Market Street\n\n==============================\n Customer Name: "
            "Ada\nPh No. : 0123\nBill No. 5172733\t\tDate: 05/03/2024\n"
            "==============================\nProduct Name\t\tQty\tPrice\n"
            "==============================\nGreen Tea pack 0\t\t1\tRm.1.5\n"
            "==============================\nBill Amount\t\t\tRm.1.5\nDiscount\t\t\tRm.0.0\n"
            "Net Pay\t\t\tRm.1.5\n==============================\n\n";
        const int fd =
            ::open((folder_ / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) throw std::runtime_error("cannot write the floor's bill");
        const bool written =
            ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        const bool synced = ::fsync(fd) == 0;
        ::close(fd);
        const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool named = dir >= 0 && ::fsync(dir) == 0;
        if (dir >= 0) ::close(dir);
        if (!written || !synced || !named) throw std::runtime_error("the floor's bill failed");
    }

    std::string db_path_;
    fs::path folder_;
    std::int64_t next_ = 9000000;
};

// The rows a product table shows at most: more than its viewport holds.
constexpr int kVisibleRows = 64;

// A one-line bill, against the least a bill does: its file written and synced, its statements
// in one transaction, and the rows the table shows read and repainted; as the whole bill
// (Generate, which refills the whole product list after the sale, as the till always has) and
// as its sale alone (bill_top and sell without the window, as the window runs them: one
// connection, the last bill's record taken by this sale's commit).
void add_least_bill(const std::shared_ptr<Shop>& shop) {
    const std::vector<ims::CartLine> cart = cart_of(*shop, 1);
    const ims::CartLine line = cart.front();
    const std::int64_t pid = std::stoll(line.pid);
    const std::int64_t left = std::stoll(line.stock) - 1;
    const auto least =
        std::make_shared<BillFloor>(shop->data.db_path(), shop->data.dir() / "floor");
    const std::string visible =
        std::string(kActiveQuery) + " LIMIT " + std::to_string(kVisibleRows);
    Around around = bill_around(shop, 1);
    around.before_each = [least, before = around.before_each] {
        before();
        least->clear();
    };
    add_pair(
        "one-line bill (Generate, refilling the whole list) against the least work: its file "
        "written and synced, its statements in one transaction, the visible rows repainted",
        size_text(shop->data.active()), generate_bill,
        [shop, least, pid, left, visible] {
            (*least)(pid, left);
            paint_floor(read_floor(shop->data.db_path(), visible.c_str(), {"Active"}),
                        *the_till->bill->product_Table);
        },
        {}, around);

    const auto placed = std::make_shared<std::vector<std::string>>();
    const auto written = std::make_shared<ims::WrittenStock>();
    const auto sale = [shop, line, placed, written] {
        ims::Connection db = working_shop().open();
        const std::optional<ims::BillStore> store = ims::bill_store(db);
        if (!store || !store->store_name || !store->address)
            throw std::runtime_error("no store row");
        ims::BillContent bill;
        bill.store_name = *store->store_name;
        bill.address = *store->address;
        bill.customer = "Ada";
        bill.contact = "0123";
        bill.number = ims::bill_number(ims::now());
        bill.date = ims::format_time(ims::now(), "%d/%m/%Y");
        bill.lines = {{line.name, line.qty, "1.5"}};
        bill.amount = "1.5";
        const ims::Sale sale{std::move(bill), {ims::stock_write(line)}, *written, {}, &*placed};
        const ims::SoldBill sold = ims::sell_bill(db, shop->data.bill_dir(), sale);
        if (sold.outcome != ims::SoldBill::saved) throw std::runtime_error("not sold");
    };
    add_pair(
        "one-line bill's sale (store row, stock, record, bill file) against the least work: its "
        "file written and synced, its statements in one transaction",
        size_text(shop->data.active()), sale, [least, pid, left] { (*least)(pid, left); },
        ratio_target(1.5), around);
}

// The till's bill area shows a bill with a long name, against the bare area of the same size.
void add_bill_area_fill() {
    for (const auto& [size, bytes] : bill_area_sizes()) {
        const auto text = std::make_shared<QString>(QString::fromStdString(bill_with_word(bytes)));
        const auto bare = std::make_shared<std::unique_ptr<BareArea>>();
        add_pair(
            "bill area fill, till (one name without blanks)", size,
            [text] {
                act_and_paint(
                    [&] { ims::kit::show_bill_text(the_till->bill->txt_bill_area, *text); });
            },
            [text, bare] { (*bare)->fill(*text); }, ratio_target(3),
            {[bare] {
                 if (!*bare)
                     *bare = std::make_unique<BareArea>(the_till->bill->txt_bill_area->size());
             },
             {},
             {}},
            1);
    }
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
    for (const auto& shop : shops) add_least_bill(shop);
    add_bill_per_line(shops.front(), 1, true);
    add_bill_per_line(shops.front(), 1 + kBillLines, false);
    add_bill_area_fill();
    ims::init_crypto();
    fs::current_path(shops.front()->data.dir());
    Login_System* login = start_login_window(working_shop());
    for (const auto& shop : shops) add_login(shop, login);
    // Last, so that the times above are not taken with a heap just trimmed.
    for (const auto& shop : shops) add_memory(shop);
    for (const auto& shop : shops) add_memory_after_listing(shops.front(), shop);

    const int status = run_all(argc, argv);
    delete login->root;
    the_till.reset();
    fs::current_path(previous_dir);
    return status;
}

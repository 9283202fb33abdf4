// The till's product table on a shop whose tables are on a database server (a private server
// the program starts for itself, on a local socket), against the bare libpq read of the same
// rows:
// - the product read: the till's kept connection, the till's query, every cell into the rows a
//   table keeps;
// - the till's search (matching every product, and narrowing), folding A to Z as ims.db does,
//   against the same statement with the server's plain, case-sensitive LIKE, on the shop's
//   table and on the same rows in a table without the names' stored fold;
// - Show All in a real billing window (offscreen): that read, the model's refill, the view's
//   layout and paint;
// - a one-line bill in that window (Generate: the store row, the sale with its stock and its
//   record, the bill's file, the refill that ends it, and their paint), on a shop of 1,000
//   products, against its statements bare on one kept connection.
// The floor: one libpq connection kept from call to call (as the till keeps its own), the same
// statement through PQexecParams, every cell copied out (PQgetvalue, PQgetlength); for Show All
// also the bare paint of the rows the table shows, as the ims.db rows have it. Sizes:
// IMS_BENCH_SERVER_SIZES (100,000 and 1,000,000 products by default); the bill's shop and a
// Show All of 1,000 products besides.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "data/bills.h"
#include "data/clock.h"
#include "data/db.h"
#include "data/records.h"
#include "data/schema.h"
#include "data/server.h"
#include "data/till.h"
#include "fixture.h"
#include "kit/windows.h"
#include "pos/billing.h"
#include "pos/sale.h"
#include "server/private_server.h"
#include "window_fixture.h"

namespace fs = std::filesystem;
using namespace ims::bench;

namespace {

// The till's product list as the server engine words it.
constexpr const char* kServerActiveQuery =
    R"(SELECT "pid", "name", "price", "qty", "status" FROM "product" WHERE "status" = $1)"
    R"( ORDER BY "row_order")";
// Its search, as the floor words it: the server's own LIKE, with no fold.
constexpr const char* kServerSearchQuery =
    R"(SELECT "pid", "name", "price", "qty", "status" FROM "product" WHERE "status" = $1)"
    R"( AND "name" LIKE $2 ORDER BY "row_order")";
// The same two on the same rows in a table without the names' stored fold (product_bare), as a
// server shop's product table was before it: what the fold's bytes cost every read.
constexpr const char* kBareActiveQuery =
    R"(SELECT "pid", "name", "price", "qty", "status" FROM "product_bare" WHERE "status" = $1)"
    R"( ORDER BY "row_order")";
constexpr const char* kBareSearchQuery =
    R"(SELECT "pid", "name", "price", "qty", "status" FROM "product_bare" WHERE "status" = $1)"
    R"( AND "name" LIKE $2 ORDER BY "row_order")";
// The product screen's search (search_rows: every column, every product), as the floor words it
// on the table without the fold: by name and by category.
constexpr const char* kBareScreenByName =
    R"(SELECT "pid", "Category", "Supplier", "name", "price", "qty", "status" FROM)"
    R"( "product_bare" WHERE "name" LIKE $1 ORDER BY "row_order")";
constexpr const char* kBareScreenByCategory =
    R"(SELECT "pid", "Category", "Supplier", "name", "price", "qty", "status" FROM)"
    R"( "product_bare" WHERE "Category" LIKE $1 ORDER BY "row_order")";

std::vector<int> server_sizes() {
    std::vector<int> sizes;
    const char* env = std::getenv("IMS_BENCH_SERVER_SIZES");
    std::stringstream in(env != nullptr && *env != '\0' ? env : "100000,1000000");
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty()) sizes.push_back(std::stoi(item));
    return sizes;
}

// A shop folder (pictures, bill/) whose tables are in a fresh database of the private server,
// with the products of ShopData: `active` active ones and one inactive in eleven more.
struct ServerShop {
    ims::test::TempFolder folder{"bench-server"};
    std::string conninfo = ims::test::PrivateServer::shared().fresh_database();
    int active;
    // The shop as the program reads it: its own kept connection.
    ims::Shop shop = [this] {
        ims::ShopSettings settings;
        settings.database_server = conninfo;
        return ims::Shop(folder.path, std::move(settings));
    }();

    explicit ServerShop(int n) : active(n) {
        fs::create_directory(folder.path / "bill");
        copy_pictures(folder.path);
        ims::Connection db = ims::open_database(ims::database_server(conninfo));
        ims::create_tables(db);
        ims::insert_row(
            db, ims::Table::storeinfo,
            ims::in_column_order(ims::Table::storeinfo,
                                 {"1", "Brelvane Mart", "LIC-001", "12 Market Street\n"}));
        const char* const words[] = {"Green Tea", "Basmati Rice", "Sugar",
                                     "Milk",      "Coffee",       "Flour"};
        std::string rows;
        const int all = n + n / 10;
        for (int i = 0; i < all; ++i) {
            rows += "Groceries\tAcme Wholesale\t" + std::string(words[i % 6]) + " pack " +
                    std::to_string(i) + '\t' + std::to_string(1 + i % 97) + ".50\t" +
                    std::to_string(100 + i % 500) + '\t' + (i % 11 == 10 ? "Inactive" : "Active") +
                    '\n';
        }
        ims::copy_in(db,
                     R"(COPY "product" ("Category", "Supplier", "name", "price", "qty", "status"))"
                     " FROM STDIN",
                     rows);
        db.run("VACUUM ANALYZE product");
        // In the same order, with the same index on the order.
        db.run(R"(CREATE TABLE "product_bare" AS SELECT "pid", "Category", "Supplier", "name",)"
               R"( "price", "qty", "status", "row_order" FROM "product" ORDER BY "row_order")");
        db.run(R"(ALTER TABLE "product_bare" ADD UNIQUE ("row_order"))");
        db.run("VACUUM ANALYZE product_bare");
    }
};

// The floor's one connection to each database, opened on first use and kept.
PGconn* kept_connection(const std::string& conninfo) {
    static std::map<std::string, PGconn*> kept;
    PGconn*& conn = kept[conninfo];
    if (conn == nullptr || PQstatus(conn) != CONNECTION_OK) {
        if (conn != nullptr) PQfinish(conn);
        conn = PQconnectdb(conninfo.c_str());
        if (PQstatus(conn) != CONNECTION_OK) {
            PQfinish(conn);
            conn = nullptr;
            throw std::runtime_error("cannot reach the bench server");
        }
    }
    return conn;
}

// One statement on the floor's connection; its result, checked.
PGresult* bare_exec(PGconn* conn, const char* sql, const std::vector<std::string>& params = {}) {
    std::vector<const char*> values;
    for (const std::string& p : params) values.push_back(p.c_str());
    PGresult* result = PQexecParams(conn, sql, static_cast<int>(values.size()), nullptr,
                                    values.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        const std::string message = PQresultErrorMessage(result);
        PQclear(result);
        throw std::runtime_error("a bench statement failed: " + message);
    }
    return result;
}

// The floor: the same rows through the bare C library on a kept connection, every cell copied
// out, kept as the bare SQLite read keeps them (texts back to back, one byte of length a cell).
CopiedTexts server_floor(const std::string& conninfo, const char* query = kServerActiveQuery,
                         const std::vector<std::string>& params = {"Active"}) {
    PGresult* result = bare_exec(kept_connection(conninfo), query, params);
    CopiedTexts out;
    const int rows = PQntuples(result);
    const int columns = PQnfields(result);
    out.columns = static_cast<std::size_t>(columns);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const auto length = static_cast<std::size_t>(PQgetlength(result, r, c));
            out.bytes.append(PQgetvalue(result, r, c), length);
            if (length >= 255) out.long_cells.emplace_back(out.lengths.size(), length);
            out.lengths.push_back(static_cast<std::uint8_t>(length < 255 ? length : 255));
        }
        ++out.rows;
    }
    PQclear(result);
    benchmark::DoNotOptimize(out.bytes.data());
    return out;
}

// A file of `text` in `folder`, written and synced, and the folder synced after it.
void write_synced(const fs::path& folder, const std::string& name, const std::string& text) {
    const int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write the floor's file");
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const bool synced = ::fdatasync(fd) == 0;
    ::close(fd);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool named = dir >= 0 && ::fsync(dir) == 0;
    if (dir >= 0) ::close(dir);
    if (!written || !synced || !named) throw std::runtime_error("the floor's file failed");
}

// The one-line bill's statements as the till sends them, bare on the kept connection: the store
// row; in one transaction the product locked, its stock read, the bill's number looked up among
// the records, its number and text put into bill_record, the stock written, the record inserted
// and the last bill's record (placed since) removed. The kinds of record the shop keeps are
// asked once per connection, not per bill. The refill of the product list that ends the bill is
// a floor of its own (server_floor).
void bill_floor(const std::string& conninfo, const std::string& pid, const std::string& qty) {
    PGconn* conn = kept_connection(conninfo);
    const auto run = [&](const char* sql, const std::vector<std::string>& params = {}) {
        PQclear(bare_exec(conn, sql, params));
    };
    run(R"(SELECT "store_name", CASE WHEN "store_name" IS NULL THEN 1 ELSE 0 END, "address",)"
        R"( CASE WHEN "address" IS NULL THEN 1 ELSE 0 END FROM "storeinfo" ORDER BY)"
        R"( "row_order" LIMIT 1)");
    run("BEGIN");
    run(R"(SELECT 1 FROM "product" WHERE "pid" IN ($1) ORDER BY "pid" FOR UPDATE)", {pid});
    run(R"(SELECT "qty" FROM "product" WHERE "pid" = $1)", {pid});
    run(R"(SELECT 1 FROM "committed_bill" WHERE "number" = $1)", {"9999999"});
    // The floor's rows of the bill go again before the next call, untimed (floor_rows_out).
    run(R"(INSERT INTO "bill_record" ("number", "text") VALUES ($1, $2) ON CONFLICT DO NOTHING)",
        {"9999999", std::string(300, 'x')});
    run(R"(UPDATE "product" SET "qty" = $1, "status" = $2 WHERE "pid" = $3)", {qty, "Active", pid});
    run(R"(INSERT INTO "committed_bill" ("file", "number") VALUES ($1, $2))",
        {".9999999.txt", "9999999"});
    run(R"(DELETE FROM "committed_bill" WHERE "file" = $1)", {".9999998.txt"});
    run("COMMIT");
}

// Takes the floor bill's rows out again, so that each floor call puts in the same ones.
void floor_rows_out(const std::string& conninfo) {
    PGconn* conn = kept_connection(conninfo);
    PQclear(bare_exec(conn, R"(DELETE FROM "committed_bill" WHERE "file" = $1)", {".9999999.txt"}));
    PQclear(bare_exec(conn, R"(DELETE FROM "bill_record" WHERE "number" = $1)", {"9999999"}));
}

// The shop the window works in, pointed at each benchmark's own shop first.
ims::Shop& server_shop() {
    static ims::Shop shop(fs::path(), ims::ShopSettings{});
    return shop;
}

// One billing window; each benchmark points the program at its own shop first.
struct Till {
    QWidget* root = nullptr;
    BillClass* bill = nullptr;

    explicit Till(const ServerShop& first) {
        use(first);
        dialogs();
        root = ims::kit::main_window(nullptr, QStringLiteral("Brelvane Invoicing System"),
                                     QStringLiteral("white"));
        bill = new BillClass(root, server_shop());
        QCoreApplication::processEvents();
    }
    ~Till() { delete root; }
    Till(const Till&) = delete;
    Till& operator=(const Till&) = delete;

    static void use(const ServerShop& shop) {
        fs::current_path(shop.folder.path);
        ims::ShopSettings settings;
        settings.database_server = shop.conninfo;
        server_shop() = ims::Shop(fs::path(), std::move(settings));
    }
};

std::unique_ptr<Till> the_till;

// A one-line bill of the shop's first product in the till: its cart, Generate and the paint
// after it; the bill's file removed and the stock put back after each, untimed.
void add_one_line_bill(const std::shared_ptr<ServerShop>& shop) {
    const std::string pid = "1";
    const std::string stock = [&] {
        PGresult* r = bare_exec(kept_connection(shop->conninfo),
                                R"(SELECT "qty" FROM "product" WHERE "pid" = $1)", {pid});
        std::string qty = PQgetvalue(r, 0, 0);
        PQclear(r);
        return qty;
    }();
    const std::string left = std::to_string(std::stoll(stock) - 1);
    const auto restock = [shop, pid, stock] {
        floor_rows_out(shop->conninfo);
        PQclear(
            bare_exec(kept_connection(shop->conninfo),
                      R"(UPDATE "product" SET "qty" = $1, "status" = 'Active' WHERE "pid" = $2)",
                      {stock, pid}));
    };
    // The bill's file goes, and its row in bill_record: otherwise each bill would take a number
    // past those of every bill before it, a file and a transaction for each number taken.
    const auto remove_bills = [shop] {
        for (const auto& entry : fs::directory_iterator(shop->folder.path / "bill"))
            fs::remove(entry.path());
        PQclear(bare_exec(kept_connection(shop->conninfo), R"(DELETE FROM "bill_record")"));
    };
    // The sale as the window makes it (bill_top, sell): the store row and the sale on one lent
    // connection, the last bill's record taken by this sale's commit; without the window and the
    // refill that ends it.
    const auto written = std::make_shared<ims::WrittenStock>();
    const auto placed = std::make_shared<std::vector<std::string>>();
    const ims::CartLine line{pid, "Green Tea pack 0", "1.50", "1", stock};
    const auto sale = [shop, line, written, placed] {
        ims::BillContent bill;
        ims::Connection db = shop->shop.open();
        const std::optional<ims::BillStore> store = ims::bill_store(db);
        if (!store || !store->store_name || !store->address)
            throw std::runtime_error("no store row");
        bill.store_name = *store->store_name;
        bill.address = *store->address;
        bill.customer = "Ada";
        bill.contact = "0123";
        bill.number = ims::bill_number(ims::now());
        bill.date = ims::format_time(ims::now(), "%d/%m/%Y");
        bill.lines = {{line.name, line.qty, "1.5"}};
        bill.amount = "1.5";
        const ims::Sale sale{std::move(bill), {ims::stock_write(line)}, *written, {}, &*placed};
        const ims::SoldBill sold = ims::sell_bill(db, shop->folder.path / "bill", sale);
        if (sold.outcome != ims::SoldBill::saved) throw std::runtime_error("not sold");
    };
    add_pair(
        "one-line bill's sale on a server (store row, stock, record, bill file) against "
        "its statements",
        size_text(shop->active), sale, [shop, pid, left] { bill_floor(shop->conninfo, pid, left); },
        ratio_target(1.5), {{}, remove_bills, restock});
    // The same sale against its statements and the least a bill's file needs to outlive a
    // power cut: its text written and synced, and the folder that names it synced.
    const fs::path scratch = shop->folder.path / "floor";
    fs::create_directory(scratch);
    add_pair(
        "one-line bill's sale on a server against its statements and its file written and "
        "synced",
        size_text(shop->active), sale,
        [shop, pid, left, scratch] {
            bill_floor(shop->conninfo, pid, left);
            write_synced(scratch, "4207254.txt", std::string(300, 'x'));
        },
        ratio_target(1.5), {{}, remove_bills, [restock, scratch] {
                                restock();
                                fs::remove(scratch / "4207254.txt");
                            }});
    add_pair(
        "one-line bill on a server (Generate, its refill and paint)", size_text(shop->active),
        [] {
            const int errors = dialogs().errors;
            act_and_paint([] { the_till->bill->generate_bill(); });
            if (dialogs().errors != errors) throw std::runtime_error(dialogs().last);
        },
        [shop, pid, left] {
            bill_floor(shop->conninfo, pid, left);
            server_floor(shop->conninfo);
        },
        {},
        {[shop] { Till::use(*shop); }, remove_bills,
         [shop, pid, stock, restock] {
             restock();
             BillClass* bill = the_till->bill;
             bill->cart_list.clear();
             bill->cart_list.append({pid, "Green Tea pack 0", "1.50", "1", stock});
             bill->var_cname.set("Ada");
             bill->var_contact.set("0123");
         }});
}

void add_figures(const std::shared_ptr<ServerShop>& shop) {
    const std::string size = size_text(shop->active);
    add_pair(
        "product read on a server (active_products)", size,
        [shop] {
            ims::Connection db = shop->shop.open();
            const ims::TextRows rows = ims::active_products(db);
            if (rows.size() != static_cast<std::size_t>(shop->active))
                throw std::runtime_error("the read missed products");
            benchmark::DoNotOptimize(rows.text_bytes());
        },
        [shop] { server_floor(shop->conninfo); }, ratio_target(1.3));
    add_pair(
        "product read on a server (active_products), against a table without the stored fold", size,
        [shop] {
            ims::Connection db = shop->shop.open();
            const ims::TextRows rows = ims::active_products(db);
            if (rows.size() != static_cast<std::size_t>(shop->active))
                throw std::runtime_error("the read missed products");
            benchmark::DoNotOptimize(rows.text_bytes());
        },
        [shop] { server_floor(shop->conninfo, kBareActiveQuery); }, ratio_target(1.3));
    for (const auto& [what, text] :
         {std::pair{"search on a server, matching all, against a table without the stored fold",
                    kSearchAll},
          std::pair{"search on a server, narrowing, against a table without the stored fold",
                    kSearchNarrow}}) {
        const std::string search = text;
        add_pair(
            what, size,
            [shop, search] {
                ims::Connection db = shop->shop.open();
                const ims::TextRows rows = ims::find_active_products(db, search);
                if (rows.empty()) throw std::runtime_error("the search found nothing");
                benchmark::DoNotOptimize(rows.text_bytes());
            },
            [shop, search] {
                server_floor(shop->conninfo, kBareSearchQuery, {"Active", "%" + search + "%"});
            },
            ratio_target(1.3));
    }
    // The category's text as the data has it, so that the floor's case-sensitive LIKE finds
    // the same rows: every product.
    for (const auto& [what, column, text, floor] :
         {std::tuple{"product screen's search on a server by name, narrowing, against a table "
                     "without the stored fold",
                     "name", kSearchNarrow, kBareScreenByName},
          std::tuple{"product screen's search on a server by category, matching all, against a "
                     "table without the stored fold",
                     "Category", "Groc", kBareScreenByCategory}}) {
        const std::string col = column;
        const std::string search = text;
        const char* const floor_query = floor;
        add_pair(
            what, size,
            [shop, col, search] {
                ims::Connection db = shop->shop.open();
                const ims::TextRows rows = ims::search_rows(db, ims::Table::product, col, search);
                if (rows.empty()) throw std::runtime_error("the search found nothing");
                benchmark::DoNotOptimize(rows.text_bytes());
            },
            [shop, search, floor_query] {
                server_floor(shop->conninfo, floor_query, {"%" + search + "%"});
            },
            ratio_target(1.3));
    }
    for (const auto& [what, text] : {std::pair{"search on a server, matching all", kSearchAll},
                                     std::pair{"search on a server, narrowing", kSearchNarrow}}) {
        const std::string search = text;
        add_pair(
            what, size,
            [shop, search] {
                ims::Connection db = shop->shop.open();
                const ims::TextRows rows = ims::find_active_products(db, search);
                if (rows.empty()) throw std::runtime_error("the search found nothing");
                benchmark::DoNotOptimize(rows.text_bytes());
            },
            [shop, search] {
                server_floor(shop->conninfo, kServerSearchQuery, {"Active", "%" + search + "%"});
            },
            ratio_target(1.3));
    }
    add_pair(
        "product table Show All on a server (the refill that ends every bill)", size,
        [] { act_and_paint([] { the_till->bill->show(); }); },
        [shop] { paint_floor(server_floor(shop->conninfo), *the_till->bill->product_Table); },
        ratio_target(1.3), {[shop] { Till::use(*shop); }, {}, {}});
}

}  // namespace

int main(int argc, char** argv) {
    // The window is real but never reaches a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const fs::path previous_dir = fs::current_path();

    const auto small = std::make_shared<ServerShop>(1000);
    std::vector<std::shared_ptr<ServerShop>> shops;
    for (int n : server_sizes()) shops.push_back(std::make_shared<ServerShop>(n));
    the_till = std::make_unique<Till>(*small);
    add_one_line_bill(small);
    add_pair(
        "product table Show All on a server (the refill that ends every bill)",
        size_text(small->active), [] { act_and_paint([] { the_till->bill->show(); }); },
        [small] { paint_floor(server_floor(small->conninfo), *the_till->bill->product_Table); },
        ratio_target(1.3), {[small] { Till::use(*small); }, {}, {}});
    for (const auto& shop : shops) add_figures(shop);

    const int status = run_all(argc, argv);
    the_till.reset();
    fs::current_path(previous_dir);
    return status;
}

// The till's product table on a shop whose tables are on a database server (a private server
// the program starts for itself, on a local socket), against the bare libpq read of the same
// rows:
// - the product read: a connection, the till's query, every cell into the rows a table keeps;
// - the till's search (matching every product, and narrowing), folding A to Z as ims.db does,
//   against the same statement with the server's plain, case-sensitive LIKE;
// - Show All in a real billing window (offscreen): that read, the model's refill, the view's
//   layout and paint.
// The floor: a fresh libpq connection, the same statement through PQexecParams, every cell
// copied out (PQgetvalue, PQgetlength). Sizes: IMS_BENCH_SERVER_SIZES (100,000 and 1,000,000
// products by default).
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <QApplication>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "data/db.h"
#include "data/records.h"
#include "data/schema.h"
#include "data/server.h"
#include "data/till.h"
#include "fixture.h"
#include "kit/windows.h"
#include "pos/billing.h"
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
    }
};

// The floor: the same rows through the bare C library, every cell copied out, kept as the bare
// SQLite read keeps them (texts back to back, one byte of length a cell).
CopiedTexts server_floor(const std::string& conninfo, const char* query = kServerActiveQuery,
                         const std::vector<std::string>& params = {"Active"}) {
    PGconn* conn = PQconnectdb(conninfo.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        PQfinish(conn);
        throw std::runtime_error("cannot reach the bench server");
    }
    std::vector<const char*> values;
    for (const std::string& p : params) values.push_back(p.c_str());
    PGresult* result = PQexecParams(conn, query, static_cast<int>(values.size()), nullptr,
                                    values.data(), nullptr, nullptr, 0);
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
        PQclear(result);
        PQfinish(conn);
        throw std::runtime_error("the bench query failed");
    }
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
    PQfinish(conn);
    benchmark::DoNotOptimize(out.bytes.data());
    return out;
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

void add_figures(const std::shared_ptr<ServerShop>& shop) {
    const std::string size = size_text(shop->active);
    add_pair(
        "product read on a server (active_products)", size,
        [shop] {
            ims::Connection db = ims::open_database(ims::database_server(shop->conninfo));
            const ims::TextRows rows = ims::active_products(db);
            if (rows.size() != static_cast<std::size_t>(shop->active))
                throw std::runtime_error("the read missed products");
            benchmark::DoNotOptimize(rows.text_bytes());
        },
        [shop] { server_floor(shop->conninfo); });
    for (const auto& [what, text] : {std::pair{"search on a server, matching all", kSearchAll},
                                     std::pair{"search on a server, narrowing", kSearchNarrow}}) {
        const std::string search = text;
        add_pair(
            what, size,
            [shop, search] {
                ims::Connection db = ims::open_database(ims::database_server(shop->conninfo));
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
        "product table Show All on a server", size,
        [] { act_and_paint([] { the_till->bill->show(); }); },
        [shop] { server_floor(shop->conninfo); }, {}, {[shop] { Till::use(*shop); }, {}, {}});
}

}  // namespace

int main(int argc, char** argv) {
    // The window is real but never reaches a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const fs::path previous_dir = fs::current_path();

    std::vector<std::shared_ptr<ServerShop>> shops;
    for (int n : server_sizes()) shops.push_back(std::make_shared<ServerShop>(n));
    if (shops.empty()) return 1;
    the_till = std::make_unique<Till>(*shops.front());
    for (const auto& shop : shops) add_figures(shop);

    const int status = run_all(argc, argv);
    the_till.reset();
    fs::current_path(previous_dir);
    return status;
}

// A server shop's till back online with sales waiting in its queue (data/offline.h): the time
// from the server's answer until a hundred waiting sales of three lines each are on it (a
// connection, then each sale in one transaction: its bill_record row, each line's stock read
// and lowered, the commit, the queue entry removed and the folder synced). The window starts
// such a round at its next check after the server's return, at most its check interval (3 s)
// later; that wait is the interval's, not measured here.
//
// The floor: a fresh libpq connection; for each sale BEGIN, the bill_record row, each line's
// row locked and read, its UPDATE, COMMIT, then one file removed and its folder synced, as any
// sender that keeps its sales on a disk until the server has them must do.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/db.h"
#include "data/offline.h"
#include "data/records.h"
#include "data/schema.h"
#include "data/server.h"
#include "fixture.h"
#include "pos/offline_sale.h"
#include "server/private_server.h"

namespace fs = std::filesystem;
using namespace ims::bench;

namespace {

constexpr int kSales = 100;
constexpr int kLines = 3;
constexpr int kProducts = 100;

struct OfflineShop {
    ims::test::TempFolder folder{"bench-offline"};
    std::string conninfo = ims::test::PrivateServer::shared().fresh_database();
    ims::OfflineQueue queue = ims::offline_queue_of(folder.path);
    std::string text;  // a bill's text, as long as a three-line bill's
    std::int64_t next_number = 0;
    std::int64_t next_floor_number = 0;
    bool floor_ready = false;

    OfflineShop() {
        fs::create_directory(folder.path / "bill");
        fs::create_directory(folder.path / "floor");
        ims::Connection db = ims::open_database(ims::database_server(conninfo));
        ims::create_tables(db);  // bill_record and the offline tables too
        ims::ensure_offline_tables(db);
        for (int i = 0; i < kProducts; ++i)
            ims::insert_row(
                db, ims::Table::product,
                ims::in_column_order(ims::Table::product,
                                     {"Groceries", "Acme", "Product " + std::to_string(i), "2.50",
                                      "1000000000", "Active"}));
        const std::int64_t till = ims::new_till_number(db);
        queue.keep_till_number(till);
        next_number = till * ims::kOfflineNumbersPerTill + 1;
        next_floor_number = (till + 1000) * ims::kOfflineNumbersPerTill + 1;
        text =
            "\nBrelvane Mart\n12 Market Street\n" + std::string(38, '=') +
            "\nCustomer Name: Alice\nPh No. : 0123\nBill No. 1000000001\t\tDate: 05/03/2024\n" +
            std::string(38, '=') + "\nProduct Name\t\tQty\tPrice\n" + std::string(38, '=') +
            "\n        \nProduct 1\t\t2\tRm.5.0\nProduct 2\t\t1\tRm.2.5\nProduct 3\t\t3\tRm.7.5\n" +
            std::string(38, '=') + "\nBill Amount\t\t\tRm.15.0\n" + std::string(38, '=') + "\n";
    }

    std::vector<ims::QueuedLine> lines(int sale) const {
        std::vector<ims::QueuedLine> out;
        for (int l = 0; l < kLines; ++l) {
            const int pid = 1 + (sale * kLines + l) % kProducts;
            out.push_back({std::to_string(pid), "Product " + std::to_string(pid), "2"});
        }
        return out;
    }

    // A hundred sales waiting, as offline selling leaves them, and the floor's hundred files
    // (untimed).
    void fill() {
        if (queue.waiting_count() == 0)
            for (int i = 0; i < kSales; ++i) queue.queue({next_number++, text, lines(i)});
        if (!floor_ready)
            for (int i = 0; i < kSales; ++i)
                std::ofstream(folder.path / "floor" / std::to_string(next_floor_number + i));
        floor_ready = true;
    }

    void send() const {
        ims::Connection db = ims::open_database(ims::database_server(conninfo));
        const ims::SendRound round = ims::send_offline_sales(db, queue);
        if (round.sent != kSales) throw std::runtime_error("not every sale was sent");
    }

    void floor() {
        PGconn* conn = PQconnectdb(conninfo.c_str());
        if (PQstatus(conn) != CONNECTION_OK) {
            PQfinish(conn);
            throw std::runtime_error("cannot reach the bench server");
        }
        const auto exec = [&](const char* sql, std::vector<std::string> params) {
            std::vector<const char*> values;
            for (const std::string& p : params) values.push_back(p.c_str());
            PGresult* r = PQexecParams(conn, sql, static_cast<int>(values.size()), nullptr,
                                       values.data(), nullptr, nullptr, 0);
            const ExecStatusType status = PQresultStatus(r);
            std::string first = PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
            PQclear(r);
            if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
                throw std::runtime_error(PQerrorMessage(conn));
            return first;
        };
        const int dir = ::open((folder.path / "floor").c_str(), O_RDONLY | O_DIRECTORY);
        for (int i = 0; i < kSales; ++i) {
            const std::string number = std::to_string(next_floor_number + i);
            exec("BEGIN", {});
            exec(R"(INSERT INTO "bill_record" ("number", "text") VALUES ($1, $2))", {number, text});
            for (const ims::QueuedLine& line : lines(i)) {
                const std::string qty =
                    exec(R"(SELECT "qty" FROM "product" WHERE "pid" = $1 FOR UPDATE)", {line.pid});
                exec(R"(UPDATE "product" SET "qty" = $1, "status" = 'Active' WHERE "pid" = $2)",
                     {std::to_string(std::stoll(qty) - 2), line.pid});
            }
            exec("COMMIT", {});
            ::unlink((folder.path / "floor" / number).c_str());
            ::fsync(dir);
        }
        ::close(dir);
        next_floor_number += kSales;
        floor_ready = false;
        PQfinish(conn);
    }
};

}  // namespace

int main(int argc, char** argv) {
    auto shop = std::make_shared<OfflineShop>();
    add_pair(
        "a hundred waiting sales sent once the server answers", "100 sales x 3 lines",
        [shop] { shop->send(); }, [shop] { shop->floor(); }, {}, {{}, {}, [shop] { shop->fill(); }},
        3);
    return run_all(argc, argv);
}

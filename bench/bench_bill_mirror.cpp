// A server shop's bill folder filled from its record (data/bill_mirror.h) on a private server of
// the benchmark's own, on a local socket:
// - 10,000 bills missing from an empty folder: each written whole, synced and placed;
// - 10,000 bills all there already: the listing and the read of the record's numbers alone.
// The floors: a fresh libpq connection and one statement of every number and text, each file
// written under a name of its own, one sync of them all, each linked in under its bill's name,
// and one sync of the names; and for the second, one statement of every number beside one bare
// listing of the folder.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "data/bill_mirror.h"
#include "data/db.h"
#include "data/schema.h"
#include "data/server.h"
#include "data/till.h"
#include "fixture.h"
#include "server/private_server.h"

namespace fs = std::filesystem;
using namespace ims::bench;

namespace {

constexpr int kBills = 10000;

// A bill of some twenty lines, as a till writes them.
std::string bill_text(int n) {
    std::string t =
        "\nBrelvane Mart\n12 Market Street\n======================================\n"
        "Customer Name: Alice\nPh No. : 0123456789\nBill No. " +
        std::to_string(n) + "\t\tDate: 05/03/2024\n";
    for (int line = 0; line < 16; ++line)
        t += "Basmati Rice pack " + std::to_string(line) + "\t\t2\tRm.12.50\n";
    return t + "Bill Amount\t\t\tRm.200.00\n\n";
}

struct RecordShop {
    ims::test::TempFolder folder{"bench-mirror"};
    fs::path bills = folder.path / "bill";
    std::string conninfo = ims::test::PrivateServer::shared().fresh_database();

    RecordShop() {
        fs::create_directory(bills);
        ims::Connection db = ims::open_database(ims::database_server(conninfo));
        ims::create_tables(db);
        ims::WriteTransaction t(db);
        for (int n = 1; n <= kBills; ++n)
            ims::record_bill(db, std::to_string(5000000 + n), bill_text(n));
        t.commit();
        db.run("VACUUM ANALYZE bill_record");
    }
    void empty_folder() const {
        for (const auto& entry : fs::directory_iterator(bills)) fs::remove(entry.path());
    }
};

struct Conn {
    PGconn* conn;
    explicit Conn(const std::string& conninfo) : conn(PQconnectdb(conninfo.c_str())) {
        if (PQstatus(conn) != CONNECTION_OK) throw std::runtime_error("cannot reach the server");
    }
    ~Conn() { PQfinish(conn); }
    PGresult* query(const char* sql) const {
        PGresult* r = PQexec(conn, sql);
        if (PQresultStatus(r) != PGRES_TUPLES_OK) {
            PQclear(r);
            throw std::runtime_error("the bench query failed");
        }
        return r;
    }
};

void sync_all(const fs::path& folder) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::syncfs(dir) != 0) throw std::runtime_error("cannot sync the folder");
    ::close(dir);
}

// Every bill read in one statement and written under a name of its own, all of them put on the
// disk at once, then each linked in under its bill's name and the first name removed, and the
// names put on the disk.
void write_floor(const RecordShop& shop) {
    Conn c(shop.conninfo);
    PGresult* r = c.query(R"(SELECT "number", "text" FROM "bill_record")");
    const int n = PQntuples(r);
    for (int i = 0; i < n; ++i) {
        const std::string path = (shop.bills / ("." + std::to_string(i))).string();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) throw std::runtime_error("cannot create a bill");
        const auto length = static_cast<std::size_t>(PQgetlength(r, i, 1));
        if (::write(fd, PQgetvalue(r, i, 1), length) != static_cast<ssize_t>(length))
            throw std::runtime_error("cannot write a bill");
        ::close(fd);
    }
    sync_all(shop.bills);
    for (int i = 0; i < n; ++i) {
        const std::string from = (shop.bills / ("." + std::to_string(i))).string();
        const std::string to = (shop.bills / (std::string(PQgetvalue(r, i, 0)) + ".txt")).string();
        if (::link(from.c_str(), to.c_str()) != 0 || ::unlink(from.c_str()) != 0)
            throw std::runtime_error("cannot place a bill");
    }
    sync_all(shop.bills);
    PQclear(r);
}

// Every number in one statement, and the folder listed once.
void compare_floor(const RecordShop& shop) {
    Conn c(shop.conninfo);
    PGresult* r = c.query(R"(SELECT "number" FROM "bill_record")");
    std::string numbers;
    for (int i = 0; i < PQntuples(r); ++i) numbers.append(PQgetvalue(r, i, 0));
    PQclear(r);
    std::string names;
    DIR* d = ::opendir(shop.bills.c_str());
    while (const dirent* e = ::readdir(d)) names.append(e->d_name);
    ::closedir(d);
    benchmark::DoNotOptimize(numbers.data());
    benchmark::DoNotOptimize(names.data());
}

std::size_t mirror(const RecordShop& shop) {
    ims::Connection db = ims::open_database(ims::database_server(shop.conninfo));
    return ims::mirror_bill_records(db, shop.bills).written;
}

}  // namespace

int main(int argc, char** argv) {
    auto shop = std::make_shared<RecordShop>();
    const std::string size = size_text(kBills);
    add_pair(
        "bill folder mirror, every bill missing", size,
        [shop] {
            if (mirror(*shop) != kBills) throw std::runtime_error("the mirror missed bills");
        },
        [shop] { write_floor(*shop); }, {}, {{}, {}, [shop] { shop->empty_folder(); }});
    add_pair(
        "bill folder mirror, nothing missing", size,
        [shop] {
            if (mirror(*shop) != 0) throw std::runtime_error("the mirror wrote bills");
        },
        [shop] { compare_floor(*shop); }, {},
        {[shop] {
             shop->empty_folder();
             mirror(*shop);
         },
         {},
         {}});
    return run_all(argc, argv);
}

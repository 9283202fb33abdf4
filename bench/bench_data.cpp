// The data store against its floors: the billing window's product queries through open_db and
// fetch_all against the bare SQLite C API, the login check against one bare libsodium verify,
// and the bill folder listing against bare readdir. Each pair runs in the same process, and
// the ratios are printed at the end, since the ratio is what counts on any machine.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sodium.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/bills.h"
#include "data/db.h"
#include "data/passwords.h"
#include "data/schema.h"
#include "fixture.h"

namespace fs = std::filesystem;

namespace {

using ims::bench::kActiveQuery;
using ims::bench::kSearchQuery;

constexpr int kBillFiles = 10000;
const char* const kPassword = "counter-top 7";

// One shop's worth of data, made once per run in a temporary folder and removed at exit.
struct Fixture {
    ims::bench::ShopData data{"data", " "};
    std::string db_path = data.db_path();
    fs::path bill_dir = data.bill_dir();
    std::string hash;

    Fixture() {
        for (int i = 0; i < kBillFiles; ++i)
            std::ofstream(bill_dir / ims::bill_file_name(5000000 + i)) << "\nTea House\n";

        ims::init_crypto();
        hash = ims::hash_password(kPassword);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

std::size_t read_through_ims(const std::string& path, const char* sql, bool search) {
    SQLite::Database db = ims::open_db(path);
    SQLite::Statement q(db, sql);
    q.bind(1, "Active");
    if (search) q.bind(2, "%e%");
    const std::vector<ims::Row> rows = ims::fetch_all(q);
    benchmark::DoNotOptimize(rows.data());
    return rows.size();
}

// The least a reader can do: open, prepare, bind, step and look at each cell's text once.
std::size_t read_bare(const std::string& path, const char* sql, bool search) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK)
        throw std::runtime_error("cannot open the bench database");
    sqlite3_busy_timeout(db, ims::kBusyTimeoutMs);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, "Active", -1, SQLITE_STATIC);
    if (search) sqlite3_bind_text(stmt, 2, "%e%", -1, SQLITE_STATIC);
    std::size_t rows = 0;
    std::size_t bytes = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int i = 0; i < 5; ++i) {
            const unsigned char* text = sqlite3_column_text(stmt, i);
            benchmark::DoNotOptimize(text);
            bytes += static_cast<std::size_t>(sqlite3_column_bytes(stmt, i));
        }
        ++rows;
    }
    benchmark::DoNotOptimize(bytes);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

void BM_ActiveProducts_ImsCore(benchmark::State& state) {
    const Fixture& f = fixture();
    std::size_t rows = 0;
    for (auto _ : state) rows = read_through_ims(f.db_path, kActiveQuery, false);
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_ActiveProducts_BareSqlite(benchmark::State& state) {
    const Fixture& f = fixture();
    std::size_t rows = 0;
    for (auto _ : state) rows = read_bare(f.db_path, kActiveQuery, false);
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_SearchProducts_ImsCore(benchmark::State& state) {
    const Fixture& f = fixture();
    std::size_t rows = 0;
    for (auto _ : state) rows = read_through_ims(f.db_path, kSearchQuery, true);
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_SearchProducts_BareSqlite(benchmark::State& state) {
    const Fixture& f = fixture();
    std::size_t rows = 0;
    for (auto _ : state) rows = read_bare(f.db_path, kSearchQuery, true);
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_CheckPassword_ImsCore(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        if (!ims::check_password(kPassword, f.hash)) state.SkipWithError("check failed");
    }
}

void BM_CheckPassword_BareSodium(benchmark::State& state) {
    const Fixture& f = fixture();
    const std::string typed = kPassword;
    for (auto _ : state) {
        if (crypto_pwhash_str_verify(f.hash.c_str(), typed.data(), typed.size()) != 0)
            state.SkipWithError("verify failed");
    }
}

void BM_ListBillFolder_ImsCore(benchmark::State& state) {
    const Fixture& f = fixture();
    std::size_t entries = 0;
    for (auto _ : state) {
        const std::vector<std::string> names = ims::list_folder(f.bill_dir);
        benchmark::DoNotOptimize(names.data());
        entries = names.size();
    }
    state.counters["entries"] = static_cast<double>(entries);
}

void BM_ListBillFolder_BareReaddir(benchmark::State& state) {
    const Fixture& f = fixture();
    std::size_t entries = 0;
    for (auto _ : state) {
        DIR* dir = ::opendir(f.bill_dir.c_str());
        if (dir == nullptr) {
            state.SkipWithError("opendir failed");
            break;
        }
        entries = 0;
        while (const dirent* e = ::readdir(dir)) {
            benchmark::DoNotOptimize(e->d_name);
            ++entries;
        }
        ::closedir(dir);
    }
    state.counters["entries"] = static_cast<double>(entries - 2);  // less "." and ".."
}

BENCHMARK(BM_ActiveProducts_ImsCore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActiveProducts_BareSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchProducts_ImsCore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchProducts_BareSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckPassword_ImsCore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckPassword_BareSodium)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListBillFolder_ImsCore)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListBillFolder_BareReaddir)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ims::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.print_ratios(
        "Ratio to the floor (1.00 = as fast as the bare call):",
        {
            {"100,000 active products", "BM_ActiveProducts_ImsCore",
             "BM_ActiveProducts_BareSqlite"},
            {"search LIKE '%e%'", "BM_SearchProducts_ImsCore", "BM_SearchProducts_BareSqlite"},
            {"password check", "BM_CheckPassword_ImsCore", "BM_CheckPassword_BareSodium"},
            {"10,000 bill files", "BM_ListBillFolder_ImsCore", "BM_ListBillFolder_BareReaddir"},
        });
    return 0;
}

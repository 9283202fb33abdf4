#pragma once
// What every benchmark program shares:
// - the shop data: a temporary shop folder per size, its product queries and search texts;
// - the floors, one per kind of work, the same in every program, each the least that shows the
//   same thing done at least as leanly as the program's own best way: the bare SQLite read with
//   every cell copied out as text, the bare readdir with every name copied out, the bare reading
//   of every file of a folder, one bare crypto_pwhash_str_verify, the bare statements of a bill's
//   stock writes, and a bare program's peak while it reads a listing anew over the one it holds
//   (window_fixture.h adds the bare paint of what a table or a list shows);
// - the report: every figure next to its floor, the two run by turns, printed as one table row
//   (figure, size, ours, floor, ratio, spread, target, met). With IMS_BENCH_TABLE set the rows
//   are also appended to that file, so that bench.sh prints the rows of every program as one
//   table.
// IMS_BENCH_SIZES (e.g. "1000,10000,100000,1000000") chooses the product sizes; the default
// leaves out the million, whose database alone takes a while to build.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sodium.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "data/db.h"
#include "data/records.h"
#include "data/schema.h"
#include "data/sqlite.h"
#include "memory.h"
#include "tests/core/temp_folder.h"

namespace ims::bench {

// ---- the shop data ------------------------------------------------------------------------

// The billing window's two product queries, for the floors (the window asks data/till.h).
inline const char* const kActiveQuery =
    "SELECT pid, name, price, qty, status FROM product WHERE status = ?";
inline const char* const kSearchQuery =
    "SELECT pid, name, price, qty, status FROM product WHERE status = ? AND name LIKE ?";
// Every product's name holds the first; about one in ninety holds the second.
inline const char* const kSearchAll = "pack";
inline const char* const kSearchNarrow = "pack 77";

inline std::vector<int> product_sizes() {
    std::vector<int> sizes;
    const char* env = std::getenv("IMS_BENCH_SIZES");
    std::stringstream in(env != nullptr && *env != '\0' ? env : "1000,10000,100000");
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty()) sizes.push_back(std::stoi(item));
    return sizes;
}

inline std::string size_text(long n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// A temporary folder holding an empty bill/ and ims.db with the five tables, one store row and
// `active` active products plus one inactive product in eleven, spread through the table; each
// product named "<word> pack <number>". Removed with everything in it at the end.
class ShopData {
public:
    ShopData(const std::string& tag, int active) : folder_("bench-" + tag), active_(active) {
        std::filesystem::create_directory(bill_dir());
        Connection shop = open_database(database_file(db_path()));
        create_tables(shop);
        insert_row(shop, Table::storeinfo,
                   in_column_order(Table::storeinfo,
                                   {"1", "Brelvane Mart", "LIC-001", "12 Market Street\n"}));
        // The products go in through one prepared statement: a million of them take a while.
        SQLite::Database& db = sqlite_database(shop);
        db.exec("PRAGMA journal_mode = DELETE");
        SQLite::Transaction tx(db);
        SQLite::Statement insert(db,
                                 "INSERT INTO product (Category, Supplier, name, price, qty, "
                                 "status) VALUES ('Groceries', 'Acme Wholesale', ?, ?, ?, ?)");
        const char* const words[] = {"Green Tea", "Basmati Rice", "Sugar",
                                     "Milk",      "Coffee",       "Flour"};
        const int all = active + active / 10;
        for (int i = 0; i < all; ++i) {
            insert.bind(1, std::string(words[i % 6]) + " pack " + std::to_string(i));
            insert.bind(2, std::to_string(1 + i % 97) + ".50");
            insert.bind(3, std::to_string(100 + i % 500));
            insert.bind(4, i % 11 == 10 ? "Inactive" : "Active");
            insert.exec();
            insert.reset();
        }
        tx.commit();
    }

    const std::filesystem::path& dir() const { return folder_.path; }
    std::filesystem::path bill_dir() const { return folder_.path / "bill"; }
    std::string db_path() const { return folder_.file(kDatabaseFile); }
    int active() const { return active_; }

private:
    test::TempFolder folder_;
    int active_;
};

// ---- the floors ---------------------------------------------------------------------------

// What a floor read keeps: every cell's text back to back and each cell's length in one byte
// (a longer cell's length is kept beside, by its index), grown the cheapest way there is
// (realloc, which moves a large block without copying it), never shrunk afterwards.
struct CopiedTexts {
    PlainArray<char> bytes;
    PlainArray<std::uint8_t> lengths;
    std::vector<std::pair<std::size_t, std::size_t>> long_cells;
    std::size_t rows = 0;
    std::size_t columns = 0;
};

// The least a reader can do: open, prepare, bind, step, and copy every cell out as text: a
// TEXT cell's bytes as SQLite holds them, an INTEGER's decimal digits by std::to_chars, any
// other value as SQLite's text of it; one call for a cell's value, then its type and its text.
// The connection has no mutex, as the program's own connections have none. The page cache is
// held to `cache_pages` pages first, as the program's listings hold theirs (a cache that only
// grows allocates a page for every page the read walks); with `peak` its resident size is
// noted once every row is read, before the connection closes.
inline CopiedTexts read_floor(const std::string& path, const char* sql,
                              const std::vector<std::string>& params,
                              int cache_pages = kListingCachePages, ResidentPeak* peak = nullptr) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open the bench database");
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    if (cache_pages > 0 &&
        sqlite3_exec(db, ("PRAGMA cache_size = " + std::to_string(cache_pages)).c_str(), nullptr,
                     nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot size the bench page cache");
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot prepare the bench query");
    }
    for (std::size_t i = 0; i < params.size(); ++i)
        sqlite3_bind_text(stmt, static_cast<int>(i + 1), params[i].data(),
                          static_cast<int>(params[i].size()), SQLITE_STATIC);
    CopiedTexts out;
    const int columns = sqlite3_column_count(stmt);
    out.columns = static_cast<std::size_t>(columns);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int i = 0; i < columns; ++i) {
            sqlite3_value* v = sqlite3_column_value(stmt, i);
            const std::size_t before = out.bytes.size();
            if (sqlite3_value_type(v) == SQLITE_INTEGER) {
                char digits[24];
                const char* end =
                    std::to_chars(digits, digits + sizeof digits, sqlite3_value_int64(v)).ptr;
                out.bytes.append(digits, static_cast<std::size_t>(end - digits));
            } else if (const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v))) {
                out.bytes.append(text, static_cast<std::size_t>(sqlite3_value_bytes(v)));
            }
            const std::size_t length = out.bytes.size() - before;
            if (length >= 255) out.long_cells.emplace_back(out.lengths.size(), length);
            out.lengths.push_back(static_cast<std::uint8_t>(length < 255 ? length : 255));
        }
        ++out.rows;
    }
    if (peak != nullptr) peak->note();
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    benchmark::DoNotOptimize(out.bytes.data());
    return out;
}

// The least a program showing the active products anew over those it shows can hold at the
// peak (a failed read must leave the old rows shown, so both sets meet): the old rows as the
// bare read keeps them, then, on a fresh connection, the bare read of the new ones, both with
// SQLite set up as the program sets it up and the page cache of the program's listings. The
// resident bytes at the peak of the second read above those before the first, measured as the
// program's are (ResidentPeak). Meant for a fresh process of its own (ims-window-probe
// table-peak bare). One read before, dropped, brings in the code every read runs (its pages
// count as resident once run, and the program has run them long before); the heap it leaves
// is trimmed, as the program's is before its base, so that no page it freed serves the reads
// measured.
inline std::size_t bare_peak(const std::string& path) {
    configure_sqlite();
    {
        ResidentPeak warm;
        read_floor(path, kActiveQuery, {"Active"}, kListingCachePages, &warm);
        benchmark::DoNotOptimize(warm.bytes());
    }
    malloc_trim(0);
    const std::size_t before = resident_bytes();
    const CopiedTexts old = read_floor(path, kActiveQuery, {"Active"});
    ResidentPeak peak;
    const CopiedTexts rows = read_floor(path, kActiveQuery, {"Active"}, kListingCachePages, &peak);
    const std::size_t at_peak = peak.bytes();
    benchmark::DoNotOptimize(old.bytes.data());
    benchmark::DoNotOptimize(rows.bytes.data());
    return at_peak - before;
}

// What a floor listing keeps: the names back to back with a one-byte length each.
struct ListedNames {
    PlainArray<char> names;
    PlainArray<std::uint8_t> lengths;
};

// The least a folder listing can do: readdir, every name copied out ("." and ".." left out).
inline ListedNames list_floor(const std::filesystem::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) throw std::runtime_error("cannot open the bench folder");
    ListedNames out;
    while (const dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        const std::size_t size = std::strlen(name);
        out.names.append(name, size);
        out.lengths.push_back(static_cast<std::uint8_t>(size));
    }
    ::closedir(dir);
    benchmark::DoNotOptimize(out.names.data());
    return out;
}

// The least a reading of every file of a folder can do: readdir, then each entry opened,
// read whole into one buffer and closed.
inline std::size_t read_files_floor(const std::filesystem::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) throw std::runtime_error("cannot open the bench folder");
    const int fd = ::dirfd(dir);
    std::string buffer(1 << 16, '\0');
    std::size_t bytes = 0;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        const int file = ::openat(fd, e->d_name, O_RDONLY | O_CLOEXEC);
        if (file < 0) continue;
        for (ssize_t n; (n = ::read(file, buffer.data(), buffer.size())) > 0;)
            bytes += static_cast<std::size_t>(n);
        ::close(file);
    }
    ::closedir(dir);
    benchmark::DoNotOptimize(buffer.data());
    return bytes;
}

// The same reading on `threads` threads, as the program's takings read its folder: the bare
// readdir of every name, then each thread opens, reads whole and closes every threads-th file,
// from its own first on, into a buffer of its own.
inline std::size_t read_files_floor(const std::filesystem::path& folder, std::size_t threads) {
    if (threads <= 1) return read_files_floor(folder);
    const ListedNames listed = list_floor(folder);
    std::vector<std::size_t> starts(listed.lengths.size() + 1, 0);
    for (std::size_t i = 0; i < listed.lengths.size(); ++i)
        starts[i + 1] = starts[i] + listed.lengths[i];
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open the bench folder");
    std::vector<std::size_t> bytes(threads, 0);
    const auto read_share = [&](std::size_t first) {
        std::string buffer(1 << 16, '\0');
        std::string name;
        std::size_t read = 0;
        for (std::size_t i = first; i < listed.lengths.size(); i += threads) {
            name.assign(listed.names.data() + starts[i], listed.lengths[i]);
            const int file = ::openat(fd, name.c_str(), O_RDONLY | O_CLOEXEC);
            if (file < 0) continue;
            for (ssize_t n; (n = ::read(file, buffer.data(), buffer.size())) > 0;)
                read += static_cast<std::size_t>(n);
            ::close(file);
        }
        bytes[first] = read;
        benchmark::DoNotOptimize(buffer.data());
    };
    std::vector<std::thread> others;
    for (std::size_t i = 1; i < threads; ++i) others.emplace_back(read_share, i);
    read_share(0);
    for (std::thread& t : others) t.join();
    ::close(fd);
    std::size_t all = 0;
    for (const std::size_t b : bytes) all += b;
    return all;
}

// One bare password check.
inline bool verify_floor(const std::string& hash, const std::string& typed) {
    return crypto_pwhash_str_verify(hash.c_str(), typed.data(), typed.size()) == 0;
}

// The statements of a bill's stock writes, each prepared once on one connection, in one
// transaction (begin, the writes, commit), as the bill writes them: for each line the read of
// its product's stored qty (the bill's check that no stock changed since the pick), then for
// each line its UPDATE.
class UpdateFloor {
public:
    explicit UpdateFloor(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db_, "SELECT qty FROM product WHERE pid = ?", -1, &check_,
                               nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db_, "UPDATE product SET qty = ?, status = ? WHERE pid = ?", -1,
                               &stmt_, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot prepare the bench update");
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    }
    ~UpdateFloor() {
        sqlite3_finalize(check_);
        sqlite3_finalize(stmt_);
        sqlite3_close(db_);
    }
    UpdateFloor(const UpdateFloor&) = delete;
    UpdateFloor& operator=(const UpdateFloor&) = delete;

    void begin() { exec("BEGIN IMMEDIATE"); }
    void commit() { exec("COMMIT"); }

    // The stored qty's length, read as text.
    int check(std::int64_t pid) {
        sqlite3_bind_int64(check_, 1, pid);
        int length = -1;
        if (sqlite3_step(check_) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(check_, 0));
            length = sqlite3_column_bytes(check_, 0);
        }
        sqlite3_reset(check_);
        return length;
    }

    void write(std::int64_t pid, std::int64_t qty) {
        sqlite3_bind_int64(stmt_, 1, qty);
        sqlite3_bind_text(stmt_, 2, "Active", -1, SQLITE_STATIC);
        sqlite3_bind_int64(stmt_, 3, pid);
        if (sqlite3_step(stmt_) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
        sqlite3_reset(stmt_);
    }

private:
    void exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* check_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

// The heap's bytes in use, with the blocks of rows held in pages of their own: what a shown
// table's memory is measured with.
inline std::size_t heap_in_use() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd + mapped_array_bytes.load();
}

// ---- the report ---------------------------------------------------------------------------

enum class Unit { Seconds, Bytes };

// What a figure must meet: a ratio to its floor, a limit on its own value, or a limit on how
// far above its floor it may be.
struct Target {
    enum Kind { None, Ratio, AtMost, AboveFloor } kind = None;
    double value = 0;
};
inline Target ratio_target(double r) {
    return {Target::Ratio, r};
}
inline Target at_most(double v) {
    return {Target::AtMost, v};
}
inline Target above_floor(double v) {
    return {Target::AboveFloor, v};
}

// One row of the table: samples of this system's work and of its floor, in seconds (or bytes),
// taken in pairs.
struct Figure {
    std::string what;
    std::string size;
    Unit unit = Unit::Seconds;
    double per = 1;  // each sample is divided by this (per cart line, say)
    std::vector<double> ours;
    std::vector<double> floor;
    Target target;
};

// Every figure, in the order first named; a deque keeps references to them valid.
inline std::deque<Figure>& figures() {
    static std::deque<Figure> all;
    return all;
}

inline Figure& figure(const std::string& what, const std::string& size, Unit unit = Unit::Seconds,
                      double per = 1, Target target = {}) {
    for (Figure& f : figures())
        if (f.what == what && f.size == size) return f;
    return figures().emplace_back(Figure{what, size, unit, per, {}, {}, target});
}

// A pair of values measured directly, such as bytes.
inline void measured(const std::string& what, const std::string& size, double ours, double floor,
                     Unit unit, Target target = {}) {
    Figure& f = figure(what, size, unit, 1, target);
    f.ours.push_back(ours);
    f.floor.push_back(floor);
}

// The repetitions asked for with IMS_BENCH_REPETITIONS (5 by default).
inline int repetitions() {
    const char* env = std::getenv("IMS_BENCH_REPETITIONS");
    return env != nullptr && *env != '\0' ? std::max(1, std::atoi(env)) : 5;
}

// Registers one benchmark with the repetitions and the unit every figure uses; each repetition
// runs for at least 0.2 s, unless `iterations` fixes its count.
template <typename Fn>
benchmark::internal::Benchmark* add(const std::string& name, Fn&& fn, int iterations = 0) {
    benchmark::internal::Benchmark* b =
        benchmark::RegisterBenchmark(name.c_str(), std::forward<Fn>(fn))
            ->Repetitions(repetitions())
            ->Unit(benchmark::kMillisecond);
    return iterations > 0 ? b->Iterations(iterations) : b->MinTime(0.2);
}

// The seconds a call takes; a call that measures itself returns its seconds.
template <typename Fn>
double seconds_of(Fn& fn) {
    if constexpr (std::is_same_v<std::invoke_result_t<Fn&>, double>) return fn();
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What a pair may need around its calls, untimed: once before the samples, after each call of
// ours, and before each call of either side.
struct Around {
    std::function<void()> before;
    std::function<void()> after_each;
    std::function<void()> before_each;
};

// One figure: this system's call and its floor, run by turns in the same benchmark (the floor
// first in one iteration, second in the next), so that both meet the same machine: a busy
// moment slows both sides of the ratio. The benchmark's own time is ours; the table takes the
// median of every sample of each side.
template <typename Ours, typename Floor>
benchmark::internal::Benchmark* add_pair(const std::string& what, const std::string& size,
                                         Ours ours, Floor floor, Target target = {},
                                         Around around = {}, int iterations = 0, double per = 1) {
    Figure* f = &figure(what, size, Unit::Seconds, per, target);
    return add(
               what + "/" + size,
               [f, ours, floor, around](benchmark::State& state) mutable {
                   try {
                       if (around.before) around.before();
                       bool floor_first = false;
                       for (auto _ : state) {
                           const auto bare_call = [&] {
                               if (around.before_each) around.before_each();
                               return seconds_of(floor);
                           };
                           double bare = 0;
                           if (floor_first) bare = bare_call();
                           if (around.before_each) around.before_each();
                           const double mine = seconds_of(ours);
                           if (around.after_each) around.after_each();
                           if (!floor_first) bare = bare_call();
                           floor_first = !floor_first;
                           f->ours.push_back(mine);
                           f->floor.push_back(bare);
                           // A difference can come out at or below zero; the benchmark's
                           // own time must stay positive (the table takes the samples).
                           state.SetIterationTime(std::max(mine, 1e-9));
                       }
                   } catch (const std::exception& e) {
                       state.SkipWithError(e.what());
                   }
               },
               iterations)
        ->UseManualTime();
}

inline double quantile_of(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    const double at = q * static_cast<double>(v.size() - 1);
    const auto low = static_cast<std::size_t>(at);
    const std::size_t high = std::min(low + 1, v.size() - 1);
    return v[low] + (v[high] - v[low]) * (at - static_cast<double>(low));
}

inline double median_of(std::vector<double> v) {
    return quantile_of(std::move(v), 0.5);
}

inline std::string time_text(double seconds) {
    char buf[32];
    if (seconds >= 1)
        std::snprintf(buf, sizeof buf, "%.2f s", seconds);
    else if (seconds >= 1e-3)
        std::snprintf(buf, sizeof buf, "%.2f ms", seconds * 1e3);
    else
        std::snprintf(buf, sizeof buf, "%.1f us", seconds * 1e6);
    return buf;
}

inline std::string bytes_text(double bytes) {
    char buf[32];
    if (std::abs(bytes) >= 1 << 20)
        std::snprintf(buf, sizeof buf, "%.1f MB", bytes / (1 << 20));
    else
        std::snprintf(buf, sizeof buf, "%.1f kB", bytes / 1024);
    return buf;
}

inline std::string number_text(double v, const char* format) {
    char buf[32];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// The table's heading, the same in every program and in bench.sh.
inline const char* const kTableHeading =
    "| figure | size | ours | floor | ratio | spread | target | met |\n"
    "|---|---|---|---|---|---|---|---|\n";

// Prints every figure with samples on both sides, and appends the rows to IMS_BENCH_TABLE if
// set. Ours and floor are the medians of their samples; the ratio is the median of the ratios of
// the pairs taken together, and the spread their middle half (25th to 75th percentile).
inline void print_table() {
    std::string rows;
    for (const Figure& f : figures()) {
        if (f.ours.empty() || f.floor.empty()) continue;
        const double ours = median_of(f.ours) / f.per;
        const double floor = median_of(f.floor) / f.per;
        if (floor <= 0) continue;
        std::vector<double> ratios;
        for (std::size_t i = 0; i < std::min(f.ours.size(), f.floor.size()); ++i)
            if (f.floor[i] > 0) ratios.push_back(f.ours[i] / f.floor[i]);
        const auto text = f.unit == Unit::Bytes ? bytes_text : time_text;
        // Each pair met the same moment of the machine: their ratios drift less than either side.
        const double ratio = ratios.empty() ? ours / floor : median_of(ratios);
        std::string spread = "-";
        if (ratios.size() > 1)
            spread = number_text(quantile_of(ratios, 0.25), "%.2f") + " to " +
                     number_text(quantile_of(ratios, 0.75), "%.2f");
        std::string target = "-";
        std::string met = "-";
        // A difference of two times (each more cart line) can come out at or below zero when
        // the machine is busier for one side: a figure with a quarter of its samples there was
        // not measured, whatever its target.
        const bool measured_at_all =
            ours > 0 && ratio > 0 && (ratios.size() < 2 || quantile_of(ratios, 0.25) > 0);
        switch (measured_at_all ? f.target.kind : Target::None) {
            case Target::None:
                break;
            case Target::Ratio:
                target = number_text(f.target.value, "%.2fx");
                met = ratio <= f.target.value ? "yes" : "no";
                break;
            case Target::AtMost:
                target = "at most " + text(f.target.value);
                met = ours <= f.target.value ? "yes" : "no";
                break;
            case Target::AboveFloor:
                target = "floor + " + text(f.target.value);
                met = ours - floor <= f.target.value ? "yes" : "no";
                break;
        }
        if (!measured_at_all && f.target.kind != Target::None) {
            target = f.target.kind == Target::Ratio ? number_text(f.target.value, "%.2fx")
                                                    : text(f.target.value);
            met = "not measured";
        }
        rows += "| " + f.what + " | " + f.size + " | " + text(ours) + " | " + text(floor) + " | " +
                number_text(ratio, "%.2f") + " | " + spread + " | " + target + " | " + met + " |\n";
    }
    std::printf("\n%s%s", kTableHeading, rows.c_str());
    if (const char* path = std::getenv("IMS_BENCH_TABLE"); path != nullptr && *path != '\0') {
        if (std::FILE* out = std::fopen(path, "a")) {
            std::fputs(rows.c_str(), out);
            std::fclose(out);
        }
    }
}

// Runs every registered benchmark and prints the table.
inline int run_all(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::ClearRegisteredBenchmarks();  // drops what they hold: the shop folders go
    benchmark::Shutdown();
    print_table();
    return 0;
}

}  // namespace ims::bench

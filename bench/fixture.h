#pragma once
// What the benchmarks share: a shop's worth of products in a temporary folder, the billing
// window's two product queries, and the report that ends each run with the ratio of every
// measured call to its floor.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "data/db.h"
#include "data/schema.h"
#include "tests/core/temp_folder.h"

namespace ims::bench {

constexpr int kActiveProducts = 100000;
constexpr int kInactiveProducts = 10000;

// The two queries exactly as the billing window runs them.
inline const char* const kActiveQuery =
    "SELECT pid, name, price, qty, status FROM product WHERE status = ?";
inline const char* const kSearchQuery =
    "SELECT pid, name, price, qty, status FROM product WHERE status = ? AND name LIKE ?";

// A temporary folder holding an empty bill/ and ims.db with the five tables; product holds
// kActiveProducts active products and kInactiveProducts inactive ones spread through the
// table, each named "<word><infix><number>". Removed with everything in it at the end.
class ShopData {
public:
    ShopData(const std::string& tag, const std::string& infix) : folder_("bench-" + tag) {
        std::filesystem::create_directory(bill_dir());
        SQLite::Database db = open_db(db_path());
        create_tables(db);
        SQLite::Transaction tx(db);
        const char* const words[] = {"Green Tea", "Basmati Rice", "Sugar",
                                     "Milk",      "Coffee",       "Flour"};
        for (int i = 0; i < kActiveProducts + kInactiveProducts; ++i) {
            const bool active = i % 11 != 10;
            insert_product(db, {"Groceries", "Acme Wholesale",
                                std::string(words[i % 6]) + infix + std::to_string(i),
                                std::to_string(1 + i % 97) + ".50", std::to_string(i % 500),
                                active ? "Active" : "Inactive"});
        }
        tx.commit();
    }

    const std::filesystem::path& dir() const { return folder_.path; }
    std::filesystem::path bill_dir() const { return folder_.path / "bill"; }
    std::string db_path() const { return folder_.file(kDatabaseFile); }

private:
    test::TempFolder folder_;
};

// The console report, plus the time of each benchmark kept for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    struct Pair {
        const char* what;
        const char* ours;   // the benchmark of this system's call
        const char* floor;  // the benchmark of the bare call it is measured against
    };

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Iteration && !r.error_occurred && r.iterations > 0)
                seconds_per_iteration_[r.benchmark_name()] =
                    r.real_accumulated_time / static_cast<double>(r.iterations);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Prints the heading and a ratio per pair whose two benchmarks both ran.
    void print_ratios(const char* heading, std::initializer_list<Pair> pairs) const {
        std::printf("\n%s\n", heading);
        for (const Pair& p : pairs) {
            const auto ours = seconds_per_iteration_.find(p.ours);
            const auto floor = seconds_per_iteration_.find(p.floor);
            if (ours == seconds_per_iteration_.end() || floor == seconds_per_iteration_.end() ||
                floor->second <= 0)
                continue;
            std::printf("  %-26s %6.2f\n", p.what, ours->second / floor->second);
        }
    }

private:
    std::map<std::string, double> seconds_per_iteration_;
};

}  // namespace ims::bench

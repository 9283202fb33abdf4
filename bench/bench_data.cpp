// The data store against its floors, with no window: the product reads the till runs, at every
// size; the login check; the bill folder listing; the takings of a folder of bills.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/bills.h"
#include "data/db.h"
#include "data/numbers.h"
#include "data/passwords.h"
#include "data/takings.h"
#include "data/till.h"
#include "fixture.h"

using namespace ims::bench;

namespace {

const std::string kPassword = "counter-top 7";

// The rows through this system's own read, as the till runs it: the active products, or those
// whose name contains the search text.
void read_ours(const std::string& path, const std::optional<std::string>& search) {
    ims::Connection db = ims::open_database(ims::database_file(path));
    const ims::TextRows rows =
        search ? ims::find_active_products(db, *search) : ims::active_products(db);
    benchmark::DoNotOptimize(&rows);
}

// The active-product read and the two searches at one size, each against its floor.
void add_reads(const std::shared_ptr<ShopData>& shop) {
    struct Read {
        std::string what;
        std::optional<std::string> search;
        const char* sql;
        std::vector<std::string> params;
    };
    const std::vector<Read> reads = {
        {"product read (fetch_texts)", std::nullopt, kActiveQuery, {"Active"}},
        {"search read, matching all",
         kSearchAll,
         kSearchQuery,
         {"Active", std::string("%") + kSearchAll + "%"}},
        {"search read, narrowing",
         kSearchNarrow,
         kSearchQuery,
         {"Active", std::string("%") + kSearchNarrow + "%"}},
    };
    for (const Read& r : reads)
        add_pair(
            r.what, size_text(shop->active()), [shop, r] { read_ours(shop->db_path(), r.search); },
            [shop, r] { read_floor(shop->db_path(), r.sql, r.params); }, ratio_target(1.3));
}

void add_password_check() {
    ims::init_crypto();
    const std::string hash = ims::hash_password(kPassword);
    add_pair(
        "login password check", "1",
        [hash] {
            if (!ims::check_password(kPassword, hash)) throw std::runtime_error("check failed");
        },
        [hash] {
            if (!verify_floor(hash, kPassword)) throw std::runtime_error("verify failed");
        },
        ratio_target(1.1));
}

void add_folder_listing(int files) {
    auto folder = std::make_shared<ims::test::TempFolder>("bench-bills");
    for (int i = 0; i < files; ++i)
        std::ofstream(folder->path / ims::bill_file_name(5000000 + i)) << "\nTea House\n";
    add_pair(
        "bill folder listing (list_folder)", size_text(files),
        [folder] { benchmark::DoNotOptimize(ims::list_folder(folder->path).size()); },
        [folder] { list_floor(folder->path); }, ratio_target(1.3));
}

// A shop's bills: a year of days, one to five item lines each from two hundred products,
// amounts in the till's own form, some of them 0.1 multiples that doubles do not hold.
void add_takings(int bills) {
    auto folder = std::make_shared<ims::test::TempFolder>("bench-takings");
    const std::string rule(38, '=');
    for (int i = 0; i < bills; ++i) {
        const int day = 1 + i % 28, month = 1 + i / 28 % 12;
        const ims::BillDate date{2024, month, day};
        const std::int64_t number = 5000000 + i;
        std::string text = "\nBrelvane Mart\n12 Market Street\n" + rule +
                           "\nCustomer Name: Alice\nPh No. : 0123456789\nBill No. " +
                           std::to_string(number) + "\t\tDate: " + ims::bill_date_text(date) +
                           "\n" + rule + "\nProduct Name\t\tQty\tPrice\n" + rule + "\n        ";
        double amount = 0;
        for (int line = 0; line <= i % 5; ++line) {
            const int product = (i * 7 + line * 13) % 200;
            const int qty = 1 + (i + line) % 4;
            const double line_amount = (product % 3 == 0 ? 0.1 : 12.5 + product) * qty;
            amount += line_amount;
            text += "\n" + std::string(product % 2 ? "Green Tea pack " : "Basmati Rice ") +
                    std::to_string(product) + "\t\t" + std::to_string(qty) + "\tRm." +
                    ims::shortest_real_text(line_amount);
        }
        text += "\n" + rule + "\nBill Amount\t\t\tRm." + ims::shortest_real_text(amount) + "\n" +
                rule + "\n\n";
        std::ofstream(folder->path / ims::bill_file_name(number), std::ios::binary) << text;
    }
    const std::size_t threads = ims::takings_threads(static_cast<std::size_t>(bills));
    add_pair(
        "takings of every bill (read_takings; floor on as many threads, " +
            std::to_string(threads) + ")",
        size_text(bills),
        [folder] {
            const ims::Takings t = ims::read_takings(folder->path, {});
            if (t.bills == 0 || !t.left_out.empty()) throw std::runtime_error("bills left out");
            benchmark::DoNotOptimize(t.bills);
        },
        [folder, threads] { read_files_floor(folder->path, threads); });

    // The dashboard's home on activation: today's takings again after one more bill, put in
    // under one name with a new inode each time, against reading the whole folder again.
    const ims::BillDate today{2024, 1, 1};
    const std::string new_bill = "9000000.txt";
    auto memo = std::make_shared<ims::TakingsMemo>();
    const std::string placed =
        "\nBrelvane Mart\n12 Market Street\n" + rule +
        "\nCustomer Name: Alice\nPh No. : 0123456789\nBill No. 9000000\t\tDate: " +
        ims::bill_date_text(today) + "\n" + rule + "\nProduct Name\t\tQty\tPrice\n" + rule +
        "\n        \nTea\t\t1\tRm.2.5\n" + rule + "\nBill Amount\t\t\tRm.2.5\n" + rule + "\n\n";
    add_pair(
        "today's takings again after one new bill (TakingsMemo; floor the full read_takings)",
        size_text(bills),
        [folder, memo, placed, new_bill, today] {
            std::ofstream(folder->path / ".placing", std::ios::binary) << placed;
            std::filesystem::rename(folder->path / ".placing", folder->path / new_bill);
            const ims::Takings t = memo->read(folder->path, {today, today});
            if (t.bills == 0 || !t.left_out.empty()) throw std::runtime_error("bills left out");
            benchmark::DoNotOptimize(t.bills);
        },
        [folder, today] {
            const ims::Takings t = ims::read_takings(folder->path, {today, today});
            benchmark::DoNotOptimize(t.bills);
        });
}

}  // namespace

int main(int argc, char** argv) {
    for (int n : product_sizes()) add_reads(std::make_shared<ShopData>("data", n));
    add_password_check();
    add_folder_listing(10000);
    add_folder_listing(100000);
    add_takings(100000);
    return run_all(argc, argv);
}

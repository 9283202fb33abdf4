// The data store against its floors, with no window: the product reads the till runs, at every
// size; the login check; the bill folder listing.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/bills.h"
#include "data/db.h"
#include "data/passwords.h"
#include "data/till.h"
#include "fixture.h"

using namespace ims::bench;

namespace {

const std::string kPassword = "counter-top 7";

// The rows through this system's own read, as the till runs it: the active products, or those
// whose name contains the search text.
void read_ours(const std::string& path, const std::optional<std::string>& search) {
    ims::Connection db = ims::connect(ims::database_file(path));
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

}  // namespace

int main(int argc, char** argv) {
    for (int n : product_sizes()) add_reads(std::make_shared<ShopData>("data", n));
    add_password_check();
    add_folder_listing(10000);
    add_folder_listing(100000);
    return run_all(argc, argv);
}

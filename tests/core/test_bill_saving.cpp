// Saving a bill with its stock so that a stop loses no sale: the text waits under its hidden
// name until the stock committed, and the next till settles what a stopped one left; on
// ims.db and on a server alike.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bill_content.h"
#include "data/bills.h"
#include "data/schema.h"
#include "data/sqlite.h"
#include "engines.h"
#include "pos/sale.h"
#include "rows.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

using ims::BillStep;
using ims::test::Engine;
using ims::test::read_file;

using ims::test::bill_file;
using ims::test::kBill;

// A shop on one engine: its tables (the record of committed bills or not), one product of
// stock 10, and a bill folder.
struct Shop {
    ims::test::EngineShop engine;
    ims::test::TempFolder dir{"bill-saving"};
    fs::path bills = dir.path / "bill";
    std::string pid;

    Shop(Engine e, bool records) : engine(e) {
        fs::create_directory(bills);
        if (!records) engine.exec(R"(DROP TABLE "committed_bill")");
        pid = std::to_string(ims::test::add_row(engine.db(), ims::Table::product,
                                                {"Grocery", "Acme", "Rice", "2", "10", "Active"}));
    }
    // Another program's connection, as each till opens its own.
    ims::Connection open() const { return ims::open_database(engine.place()); }
    std::string stock() const {
        ims::Connection db = open();
        return std::string(db.query(R"(SELECT "qty" FROM "product")").cell(0, 0));
    }
    std::vector<std::string> records() const {
        ims::Connection db = open();
        std::vector<std::string> files;
        if (!ims::keeps_bill_records(db)) return files;
        for (const ims::WaitingBill& w : ims::recorded_bills(db)) files.push_back(w.file);
        return files;
    }
    // The folder's bills and hidden bills, sorted.
    std::vector<std::string> entries() const {
        std::vector<std::string> names = ims::list_folder(bills);
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> hidden() const {
        std::vector<std::string> names = ims::list_hidden_bills(bills);
        std::sort(names.begin(), names.end());
        return names;
    }
    // Selling three of the product, the bill's text naming its number; step is told each step.
    ims::SoldBill sell(std::function<void(BillStep)> step = {}) {
        ims::Connection db = open();
        ims::WrittenStock written;
        const ims::Sale sale{kBill, {{pid, "Rice", "10", "7", "Active"}}, written, std::move(step)};
        return ims::sell_bill(db, bills, sale);
    }
    // The text of a bill another till left behind.
    static std::string text_for(std::int64_t number) { return "bill " + std::to_string(number); }
};

// A hidden bill as a till that stopped leaves it: written, its lock gone with its process.
std::string left_behind(const Shop& shop, std::int64_t number) {
    return ims::HiddenBill::write(shop.bills, number, Shop::text_for(number)).name();
}

void record(const Shop& shop, const std::string& file, std::int64_t number) {
    ims::Connection db = shop.open();
    db.run(R"(INSERT INTO "committed_bill" ("file", "number") VALUES (?, ?))",
           {file, std::to_string(number)});
}

class SellBill : public ::testing::TestWithParam<Engine> {};
INSTANTIATE_TEST_SUITE_P(Engines, SellBill, ims::test::kBothEngines, ims::test::engine_name);
class SettleHiddenBills : public ::testing::TestWithParam<Engine> {};
INSTANTIATE_TEST_SUITE_P(Engines, SettleHiddenBills, ims::test::kBothEngines,
                         ims::test::engine_name);

}  // namespace

TEST_P(SellBill, TheTextIsOnDiskBeforeTheStockAndLinkedInAfterTheCommit) {
    for (const bool records : {true, false}) {
        SCOPED_TRACE(records ? "with the record" : "without the record");
        Shop shop(GetParam(), records);
        // What another program sees at each step: the stock, the bill files, the record.
        std::map<BillStep, std::string> seen;
        const ims::SoldBill sold = shop.sell([&](BillStep step) {
            const std::vector<std::string> hidden = shop.hidden();
            std::string what = "stock " + shop.stock() + ", hidden " +
                               std::to_string(hidden.size()) + ", bill " +
                               (fs::exists(shop.bills / "5172733.txt") ? "yes" : "no") +
                               ", recorded " + std::to_string(shop.records().size());
            if (step == BillStep::text_written)
                what += ", text " + read_file(shop.bills / hidden.at(0));
            seen[step] = what;
        });
        const std::string r = records ? "1" : "0";
        EXPECT_EQ(seen[BillStep::text_written],
                  "stock 10, hidden 1, bill no, recorded 0, text " + bill_file(5172733));
        EXPECT_EQ(seen[BillStep::before_commit], "stock 10, hidden 1, bill no, recorded 0");
        EXPECT_EQ(seen[BillStep::committed], "stock 7, hidden 1, bill no, recorded " + r);
        EXPECT_EQ(seen[BillStep::linked], "stock 7, hidden 0, bill yes, recorded " + r);
        EXPECT_EQ(sold.outcome, ims::SoldBill::saved);
        EXPECT_EQ(sold.number, 5172733);
        EXPECT_EQ(sold.text + "\n", bill_file(5172733));
        EXPECT_EQ(shop.entries(), std::vector<std::string>{"5172733.txt"});
        EXPECT_EQ(read_file(shop.bills / "5172733.txt"), bill_file(5172733));
        EXPECT_TRUE(shop.records().empty());
    }
}

TEST_P(SellBill, NothingIsWrittenWhenTheTextCannotBe) {
    Shop shop(GetParam(), true);
    fs::remove(shop.bills);
    EXPECT_THROW(shop.sell(), std::runtime_error);
    EXPECT_EQ(shop.stock(), "10");
    EXPECT_TRUE(shop.records().empty());
}

TEST_P(SellBill, ANumberAnotherTillClaimedIsSkipped) {
    Shop shop(GetParam(), true);
    // A till that committed bill 5172733 and has yet to link it in.
    record(shop, left_behind(shop, 5172733), 5172733);
    const ims::SoldBill sold = shop.sell();
    EXPECT_EQ(sold.outcome, ims::SoldBill::saved);
    EXPECT_EQ(sold.number, 5172734);
    EXPECT_EQ(sold.text + "\n", bill_file(5172734));
    EXPECT_EQ(read_file(shop.bills / "5172734.txt"), bill_file(5172734));
    EXPECT_EQ(shop.stock(), "7");
}

TEST_P(SettleHiddenBills, TheRecordSaysWhichStockCommitted) {
    Shop shop(GetParam(), true);
    // Committed before its till stopped: linked in now.
    const std::string committed = left_behind(shop, 100);
    record(shop, committed, 100);
    // Stopped before its commit: its stock was never written.
    const std::string uncommitted = left_behind(shop, 200);
    // Linked in before its till stopped, its hidden name still there.
    const std::string linked = left_behind(shop, 300);
    record(shop, linked, 300);
    fs::create_hard_link(shop.bills / linked, shop.bills / "300.txt");
    // Linked in and its hidden name gone: only the record was left.
    record(shop, ".400.txt.ABCDEF", 400);
    std::ofstream(shop.bills / "400.txt") << "bill 400\n";
    // Committed, but another program put a file under its name since.
    const std::string taken = left_behind(shop, 500);
    record(shop, taken, 500);
    std::ofstream(shop.bills / "500.txt") << "not a bill\n";
    // Being saved by a till that is still at it.
    const ims::HiddenBill living = ims::HiddenBill::write(shop.bills, 600, "bill 600");

    ims::Connection db = shop.open();
    const ims::SettledBills settled = ims::settle_hidden_bills(db, shop.bills);

    std::vector<std::int64_t> linked_now = settled.linked;
    std::sort(linked_now.begin(), linked_now.end());
    EXPECT_EQ(linked_now, (std::vector<std::int64_t>{100, 300}));
    EXPECT_EQ(settled.removed, std::vector<std::string>{uncommitted});
    ASSERT_EQ(settled.kept.size(), 1u);
    EXPECT_EQ(settled.kept[0].file, taken);
    EXPECT_TRUE(settled.kept[0].committed);
    EXPECT_EQ(settled.kept[0].text, "bill 500\n");

    EXPECT_EQ(read_file(shop.bills / "100.txt"), "bill 100\n");
    EXPECT_EQ(read_file(shop.bills / "300.txt"), "bill 300\n");
    EXPECT_EQ(read_file(shop.bills / "500.txt"), "not a bill\n");
    std::vector<std::string> hidden = {taken, living.name()};
    std::sort(hidden.begin(), hidden.end());
    EXPECT_EQ(shop.hidden(), hidden);
    EXPECT_EQ(shop.records(), std::vector<std::string>{taken});
}

TEST_P(SettleHiddenBills, WithoutTheRecordEveryBillIsKeptForTheAdministrator) {
    Shop shop(GetParam(), false);
    const std::string first = left_behind(shop, 100);
    const std::string second = left_behind(shop, 200);
    const ims::HiddenBill living = ims::HiddenBill::write(shop.bills, 300, "bill 300");
    ims::Connection db = shop.open();
    for (int round = 0; round < 2; ++round) {  // never dropped, never made a bill
        const ims::SettledBills settled = ims::settle_hidden_bills(db, shop.bills);
        EXPECT_TRUE(settled.linked.empty());
        EXPECT_TRUE(settled.removed.empty());
        std::map<std::string, std::string> kept;
        for (const ims::KeptBill& k : settled.kept) {
            EXPECT_FALSE(k.committed);
            kept[k.file] = k.text;
        }
        EXPECT_EQ(kept, (std::map<std::string, std::string>{{first, "bill 100\n"},
                                                            {second, "bill 200\n"}}));
    }
    EXPECT_EQ(shop.entries().size(), 3u);
    EXPECT_FALSE(fs::exists(shop.bills / "100.txt"));
}

TEST(HiddenBillName, TellsTheNumber) {
    EXPECT_EQ(ims::hidden_bill_number(".5172733.txt.Ab12Cd"), 5172733);
    for (const char* other : {"5172733.txt", ".5172733.txt", ".5172733.txt.Ab12C", ".05.txt.Ab12Cd",
                              ".-5.txt.Ab12Cd", "..txt.Ab12Cd", ".5.text.Ab12Cd", ".txt.Ab12Cd",
                              // A user's own copies: no leading dot, no hidden bill.
                              "5172733.txt.backup", "15172733.txt.Ab12Cd"})
        EXPECT_FALSE(ims::hidden_bill_number(other)) << other;
    // No reader of the folder takes a hidden bill for a bill.
    EXPECT_FALSE(ims::is_bill_entry(".5172733.txt.Ab12Cd"));
}

// Placing the bill under its own name fails after its stock committed (here its folder is gone
// for the moment): the sale is made, so the outcome says the bill is kept, with the failure,
// never a plain "saved"; the bill waits under its hidden name and the record settles it.
TEST_P(SellBill, ABillThatCannotBePlacedAfterTheCommitIsKeptWithItsFailure) {
    for (const bool records : {true, false}) {
        SCOPED_TRACE(records ? "with the record" : "without the record");
        Shop shop(GetParam(), records);
        const fs::path away = shop.dir.path / "bill-away";
        const ims::SoldBill sold = shop.sell([&](BillStep step) {
            if (step == BillStep::committed) fs::rename(shop.bills, away);
        });
        ASSERT_TRUE(fs::exists(away));
        fs::rename(away, shop.bills);

        EXPECT_EQ(sold.outcome, ims::SoldBill::kept);
        EXPECT_EQ(sold.number, 5172733);
        EXPECT_EQ(sold.text + "\n", bill_file(5172733));
        EXPECT_EQ(shop.stock(), "7");
        const std::vector<std::string> hidden = shop.hidden();
        ASSERT_EQ(hidden.size(), 1u);
        EXPECT_EQ(shop.entries(), hidden);
        EXPECT_EQ(read_file(shop.bills / hidden[0]), bill_file(5172733));
        EXPECT_NE(sold.failure.find("cannot create " + (shop.bills / "5172733.txt").string()),
                  std::string::npos)
            << sold.failure;
        if (records) {
            EXPECT_NE(sold.failure.find("; the bill is saved when a till next opens"),
                      std::string::npos)
                << sold.failure;
            EXPECT_EQ(shop.records(), hidden);
            // The next till to open puts it in place.
            ims::Connection db = shop.open();
            const ims::SettledBills settled = ims::settle_hidden_bills(db, shop.bills);
            EXPECT_EQ(settled.linked, std::vector<std::int64_t>{5172733});
            EXPECT_EQ(shop.entries(), std::vector<std::string>{"5172733.txt"});
        } else {
            EXPECT_NE(
                sold.failure.find("; the bill is kept for the administrator as bill/" + hidden[0]),
                std::string::npos)
                << sold.failure;
        }
    }
}

// A sale refused because a product's stock changed since it was picked leaves nothing in the
// folder: no bill and no hidden bill for a till to settle.
TEST_P(SellBill, AStockRefusalLeavesNoHiddenBill) {
    for (const bool records : {true, false}) {
        SCOPED_TRACE(records ? "with the record" : "without the record");
        Shop shop(GetParam(), records);
        shop.engine.exec(R"(UPDATE "product" SET "qty" = '9')");
        std::vector<std::string> hidden_written;
        const ims::SoldBill sold = shop.sell([&](BillStep step) {
            if (step == BillStep::text_written) hidden_written = shop.hidden();
        });
        EXPECT_EQ(sold.outcome, ims::SoldBill::stock_changed);
        ASSERT_TRUE(sold.changed.has_value());
        EXPECT_EQ(sold.changed->stored, "9");
        EXPECT_EQ(hidden_written.size(), 1u);  // it was there before the stock was read
        EXPECT_EQ(shop.entries(), std::vector<std::string>{});
        EXPECT_EQ(shop.stock(), "9");
        EXPECT_TRUE(shop.records().empty());
    }
}

// Moving a bill's record to another hidden name adds the new record and removes the old one in
// one transaction: when the second fails, the first is undone and the record is as it was.
TEST_P(SellBill, AMovedRecordIsMovedWholeOrNotAtAll) {
    Shop shop(GetParam(), true);
    record(shop, ".5172733.txt.AbCdEf", 5172733);
    if (shop.engine.on_server()) {
        shop.engine.exec(
            "CREATE FUNCTION no_delete() RETURNS trigger LANGUAGE plpgsql AS"
            " $$ BEGIN RAISE EXCEPTION 'refused'; END $$");
        shop.engine.exec(
            R"(CREATE TRIGGER no_delete BEFORE DELETE ON "committed_bill" FOR EACH ROW)"
            " EXECUTE FUNCTION no_delete()");
    } else {
        shop.engine.exec(R"(CREATE TRIGGER no_delete BEFORE DELETE ON "committed_bill")"
                         " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    ims::Connection db = shop.open();
    EXPECT_EQ(ims::test::failure_of([&] {
                  ims::move_bill_record(db, ".5172733.txt.AbCdEf",
                                        {".5172734.txt.GhIjKl", 5172734, true});
              }),
              "refused");
    EXPECT_EQ(shop.records(), std::vector<std::string>{".5172733.txt.AbCdEf"});
}

// A server shop's record of every bill (bill_record): each bill's number and text committed with
// its stock, a number unique across the shop whichever till and folder made it, the row moving
// with a bill whose own name was taken after the commit, and every till's bill folder filled
// from the record before anything reads it. An ims.db shop has no such table: its folder is
// the one record of its bills.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bill_content.h"
#include "data/bill_mirror.h"
#include "data/bills.h"
#include "data/schema.h"
#include "data/shop.h"
#include "data/takings.h"
#include "engines.h"
#include "pos/sale.h"
#include "rows.h"
#include "server/commit_relay.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

using ims::BillStep;
using ims::SoldBill;
using ims::test::bill_file;
using ims::test::Engine;
using ims::test::kBill;
using ims::test::read_file;
using ims::test::write_file;

// A shop on one engine with one product of the given stock, and a till's bill folder.
struct Shop {
    ims::test::EngineShop engine;
    ims::test::TempFolder dir{"bill-record"};
    fs::path bills = dir.path / "bill";
    std::string pid;

    explicit Shop(Engine e, const std::string& stock = "10") : engine(e) {
        fs::create_directory(bills);
        pid = std::to_string(ims::test::add_row(engine.db(), ims::Table::product,
                                                {"Grocery", "Acme", "Rice", "2", stock, "Active"}));
    }
    ims::Connection open() const { return ims::open_database(engine.place()); }
    std::string stock() const {
        ims::Connection db = open();
        return std::string(db.query(R"(SELECT "qty" FROM "product")").cell(0, 0));
    }
    // Every row of bill_record, number to text.
    std::map<std::string, std::string> record() const {
        ims::Connection db = open();
        std::map<std::string, std::string> rows;
        const ims::TextRows found = db.query(R"(SELECT "number", "text" FROM "bill_record")");
        for (std::size_t i = 0; i < found.size(); ++i)
            rows[std::string(found.cell(i, 0))] = std::string(found.cell(i, 1));
        return rows;
    }
    void add_record(const std::string& number, const std::string& text) const {
        ims::Connection db = open();
        db.run(R"(INSERT INTO "bill_record" ("number", "text") VALUES (?, ?))", {number, text});
    }
    // Three of the product, captured at `captured`, into the folder given (this till's own by
    // default).
    SoldBill sell(std::function<void(BillStep)> step = {}, const std::string& captured = "10",
                  const fs::path& folder = {}) const {
        ims::Connection db = open();
        ims::WrittenStock written;
        const std::string left = std::to_string(std::stoll(captured) - 3);
        const ims::Sale sale{
            kBill, {{pid, "Rice", captured, left, "Active"}}, written, std::move(step)};
        return ims::sell_bill(db, folder.empty() ? bills : folder, sale);
    }
};

// The folder's entries, each name with its bytes.
std::map<std::string, std::string> files_of(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const std::string& name : ims::list_folder(folder)) files[name] = read_file(folder / name);
    return files;
}

class BillRecord : public ::testing::TestWithParam<Engine> {};
INSTANTIATE_TEST_SUITE_P(Engines, BillRecord, ims::test::kBothEngines, ims::test::engine_name);

}  // namespace

// A server shop's tables have bill_record, its number a key the server keeps unique; ims.db's
// do not, and its sales go on as they always did.
TEST_P(BillRecord, OnlyAServerShopKeepsEveryBill) {
    Shop shop(GetParam());
    ims::Connection db = shop.open();
    EXPECT_EQ(ims::keeps_bill_texts(db), shop.engine.on_server());
    EXPECT_TRUE(ims::keeps_bill_records(db));
    EXPECT_EQ(ims::columns_of(ims::Table::bill_record),
              (std::vector<std::string>{"number", "text"}));
    EXPECT_EQ(ims::table_def(ims::Table::bill_record).name, "bill_record");
    const std::vector<ims::TableDef> tables = ims::catalogue_tables(ims::on_server(db));
    EXPECT_EQ(tables.size(), shop.engine.on_server() ? 9u : 6u);

    const SoldBill sold = shop.sell();
    ASSERT_EQ(sold.outcome, SoldBill::saved);
    EXPECT_EQ(sold.number, 5172733);
    EXPECT_EQ(read_file(shop.bills / "5172733.txt"), bill_file(5172733));
    EXPECT_EQ(shop.stock(), "7");
    if (!shop.engine.on_server()) return;
    // The record holds the file's bytes exactly, its final line break too.
    EXPECT_EQ(shop.record(), (std::map<std::string, std::string>{{"5172733", bill_file(5172733)}}));
    EXPECT_EQ(ims::recorded_bills(db).size(), 0u);
    EXPECT_THROW(shop.add_record("5172733", "again"), std::runtime_error);
}

// The server decides which till's bill a number is: one another till recorded (its file in
// another folder) is taken, and the sale takes the next, its text naming it.
TEST(BillRecordServer, ANumberAnotherTillRecordedIsTaken) {
    Shop shop(Engine::server);
    shop.add_record("5172733", "another till's bill\n");
    shop.add_record("5172734", "and another\n");
    const SoldBill sold = shop.sell();
    ASSERT_EQ(sold.outcome, SoldBill::saved);
    EXPECT_EQ(sold.number, 5172735);
    EXPECT_EQ(files_of(shop.bills),
              (std::map<std::string, std::string>{{"5172735.txt", bill_file(5172735)}}));
    EXPECT_EQ(shop.record().at("5172735"), bill_file(5172735));
    EXPECT_EQ(shop.record().at("5172733"), "another till's bill\n");
    EXPECT_EQ(shop.stock(), "7");
}

// Of two tills recording the same number at once, the second waits for the first one's
// transaction: the number is taken when it commits, and free when it rolls back.
TEST(BillRecordServer, ASecondRecordOfANumberWaitsForTheFirstTransaction) {
    Shop shop(Engine::server);
    for (const bool commits : {true, false}) {
        SCOPED_TRACE(commits ? "the first commits" : "the first rolls back");
        const std::string number = commits ? "41" : "42";
        ims::Connection first = shop.open();
        std::optional<ims::WriteTransaction> t1(first);
        ASSERT_TRUE(ims::record_bill(first, number, "first\n"));
        std::future<bool> second = std::async(std::launch::async, [&] {
            ims::Connection db = shop.open();
            ims::WriteTransaction t2(db);
            const bool inserted = ims::record_bill(db, number, "second\n");
            t2.commit();
            return inserted;
        });
        EXPECT_EQ(second.wait_for(std::chrono::milliseconds(400)), std::future_status::timeout);
        if (commits) t1->commit();
        t1.reset();
        EXPECT_EQ(second.get(), !commits);
        EXPECT_EQ(shop.record().at(number), commits ? "first\n" : "second\n");
    }
}

// Two tills on one server, each with a bill folder of its own, their clocks at the same
// second, selling the same product at once: every number is distinct, the stock falls by
// exactly what was sold, and once mirrored each folder holds every bill byte for byte.
TEST(BillRecordServer, TwoTillsWithTheirOwnFoldersSellingAtOnce) {
    constexpr int kBillsEach = 15;
    Shop shop(Engine::server, "1000");
    ims::test::TempFolder other{"bill-record-other"};
    const fs::path folders[] = {shop.bills, other.path};
    std::atomic<bool> go{false};
    auto till = [&](const fs::path& folder) {
        while (!go) std::this_thread::yield();
        std::vector<std::int64_t> numbers;
        ims::WrittenStock written;
        std::string captured = "1000";
        while (numbers.size() < kBillsEach) {
            ims::Connection db = shop.open();
            const std::string left = std::to_string(std::stoll(captured) - 1);
            const ims::Sale sale{
                kBill, {{shop.pid, "Rice", captured, left, "Active"}}, written, {}};
            const SoldBill sold = ims::sell_bill(db, folder, sale);
            if (sold.outcome == SoldBill::stock_changed) {
                captured = sold.changed->stored;  // the cart picked again
                continue;
            }
            EXPECT_EQ(sold.outcome, SoldBill::saved) << sold.failure;
            numbers.push_back(sold.number);
            captured = left;
        }
        return numbers;
    };
    auto a = std::async(std::launch::async, till, folders[0]);
    auto b = std::async(std::launch::async, till, folders[1]);
    go = true;
    std::vector<std::int64_t> numbers = a.get();
    const std::vector<std::int64_t> theirs = b.get();
    numbers.insert(numbers.end(), theirs.begin(), theirs.end());
    const std::set<std::int64_t> distinct(numbers.begin(), numbers.end());
    EXPECT_EQ(distinct.size(), 2u * kBillsEach);
    EXPECT_EQ(shop.stock(), std::to_string(1000 - 2 * kBillsEach));

    const std::map<std::string, std::string> record = shop.record();
    ASSERT_EQ(record.size(), 2u * kBillsEach);
    std::map<std::string, std::string> expected;
    for (const auto& [number, text] : record) {
        EXPECT_TRUE(distinct.count(std::stoll(number))) << number;
        EXPECT_EQ(text, bill_file(std::stoll(number)));
        expected[number + ".txt"] = text;
    }
    for (const fs::path& folder : folders) {
        ims::Connection db = shop.open();
        const ims::MirroredBills mirrored = ims::mirror_bill_records(db, folder);
        EXPECT_EQ(mirrored.written, std::size_t{kBillsEach});
        EXPECT_TRUE(mirrored.taken.empty());
        EXPECT_EQ(files_of(folder), expected);
        // Mirrored again: nothing is missing.
        EXPECT_EQ(ims::mirror_bill_records(db, folder).written, 0u);
    }
}

// A bill whose own name a stray file took after the commit moves to the next free number, and
// its row in the record moves with it, number and text, in the same transaction; a number the
// record holds meanwhile is passed over.
TEST(BillRecordServer, TheRecordMovesWithABillWhoseNameWasTaken) {
    Shop shop(Engine::server);
    shop.add_record("5172734", "another till's bill\n");
    const SoldBill sold = shop.sell([&](BillStep step) {
        if (step == BillStep::committed) write_file(shop.bills / "5172733.txt", "stray\n");
    });
    ASSERT_EQ(sold.outcome, SoldBill::saved) << sold.failure;
    EXPECT_EQ(sold.number, 5172735);
    EXPECT_EQ(sold.text + "\n", bill_file(5172735));
    EXPECT_EQ(files_of(shop.bills), (std::map<std::string, std::string>{
                                        {"5172733.txt", "stray\n"},
                                        {"5172735.txt", bill_file(5172735)},
                                    }));
    EXPECT_EQ(shop.record(), (std::map<std::string, std::string>{
                                 {"5172734", "another till's bill\n"},
                                 {"5172735", bill_file(5172735)},
                             }));
    ims::Connection db = shop.open();
    EXPECT_TRUE(ims::recorded_bills(db).empty());
    EXPECT_EQ(shop.stock(), "7");
}

// The bill's own name holding exactly its bytes is this very bill, put there from the record:
// it is in place, and nothing moves.
TEST(BillRecordServer, ItsOwnNameHoldingItsBytesIsThisBillInPlace) {
    Shop shop(Engine::server);
    const SoldBill sold = shop.sell([&](BillStep step) {
        if (step == BillStep::committed) write_file(shop.bills / "5172733.txt", bill_file(5172733));
    });
    ASSERT_EQ(sold.outcome, SoldBill::saved) << sold.failure;
    EXPECT_EQ(sold.number, 5172733);
    EXPECT_EQ(files_of(shop.bills),
              (std::map<std::string, std::string>{{"5172733.txt", bill_file(5172733)}}));
    EXPECT_EQ(shop.record(), (std::map<std::string, std::string>{{"5172733", bill_file(5172733)}}));
    ims::Connection db = shop.open();
    EXPECT_TRUE(ims::recorded_bills(db).empty());
}

// The mirror writes every bill the folder lacks with the record's bytes exactly (whatever
// they end in), never replaces a file there, leaves out a bill its own till is still placing,
// and writes nothing but {number}.txt of a bill number's own digits.
TEST(BillRecordServer, TheMirrorWritesWhatIsMissingAndNothingElse) {
    Shop shop(Engine::server);
    shop.add_record("100", "bill 100\n");
    shop.add_record("101", "bill 101, no line break at the end");
    shop.add_record("102", "Caf\xc3\xa9 \xe2\x82\xac 3\n\n");
    shop.add_record("103", "the record's 103\n");  // the folder has another 103
    shop.add_record("104", "still being placed\n");
    shop.add_record("../escape", "never\n");
    shop.add_record("0105", "never\n");
    shop.add_record("-106", "never\n");
    write_file(shop.bills / "103.txt", "the folder's 103\n");
    write_file(shop.bills / "notes", "not a bill\n");
    {
        ims::Connection db = shop.open();
        db.run(
            R"(INSERT INTO "committed_bill" ("file", "number") VALUES ('.104.txt.AbCdEf', '104'))");
    }

    ims::Connection db = shop.open();
    const ims::MirroredBills mirrored = ims::mirror_bill_records(db, shop.bills);
    EXPECT_EQ(mirrored.written, 3u);
    EXPECT_TRUE(mirrored.taken.empty());
    EXPECT_EQ(files_of(shop.bills), (std::map<std::string, std::string>{
                                        {"100.txt", "bill 100\n"},
                                        {"101.txt", "bill 101, no line break at the end"},
                                        {"102.txt", "Caf\xc3\xa9 \xe2\x82\xac 3\n\n"},
                                        {"103.txt", "the folder's 103\n"},
                                        {"notes", "not a bill\n"},
                                    }));
    EXPECT_FALSE(fs::exists(shop.dir.path / "escape.txt"));

    // Placed by its till, the bill reaches the other folders too.
    db.run(R"(DELETE FROM "committed_bill")");
    EXPECT_EQ(ims::mirror_bill_records(db, shop.bills).written, 1u);
    EXPECT_EQ(read_file(shop.bills / "104.txt"), "still being placed\n");
}

// More bills missing than one fetch takes: every one arrives, each whole.
TEST(BillRecordServer, TheMirrorFetchesManyBillsInBatches) {
    Shop shop(Engine::server);
    {
        ims::Connection db = shop.open();
        ims::WriteTransaction t(db);
        for (int n = 1; n <= 1203; ++n)
            ims::record_bill(db, std::to_string(n), "bill " + std::to_string(n) + "\n");
        t.commit();
    }
    write_file(shop.bills / "7.txt", "bill 7\n");
    ims::Connection db = shop.open();
    EXPECT_EQ(ims::mirror_bill_records(db, shop.bills).written, 1202u);
    const std::map<std::string, std::string> files = files_of(shop.bills);
    ASSERT_EQ(files.size(), 1203u);
    for (int n = 1; n <= 1203; ++n)
        EXPECT_EQ(files.at(std::to_string(n) + ".txt"), "bill " + std::to_string(n) + "\n");
}

// ims.db keeps no bill_record: the mirror has nothing to do, and the folder stays as it is.
TEST(BillRecordFile, TheMirrorLeavesAnImsDbShopsFolderAlone) {
    Shop shop(Engine::file);
    write_file(shop.bills / "5.txt", "bill 5\n");
    ims::Connection db = shop.open();
    const ims::MirroredBills mirrored = ims::mirror_bill_records(db, shop.bills);
    EXPECT_EQ(mirrored.written, 0u);
    EXPECT_EQ(files_of(shop.bills), (std::map<std::string, std::string>{{"5.txt", "bill 5\n"}}));
}

// A server away stops neither the window nor the tool that reads the folder: one line on
// standard error, and the folder's own bills are read.
TEST(BillRecordServer, AServerAwayLeavesTheFolderToBeRead) {
    ims::test::TempFolder dir{"bill-record-away"};
    fs::create_directory(dir.path / "bill");
    write_file(dir.path / "bill" / "5172733.txt", bill_file(5172733));
    ims::ShopSettings settings;
    settings.database_server = "host=" + (dir.path / "no-server").string() + " dbname=shop";
    const ims::Shop shop(dir.path, settings);
    ASSERT_TRUE(shop.on_server());
    ::testing::internal::CaptureStderr();
    ims::mirror_shop_bills(shop, "ims-takings");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(
        err.starts_with("ims-takings: the bill folder is read without the server's "
                        "newer bills: Cannot reach the database server"))
        << err;
    const ims::Takings takings = ims::read_takings(shop.bill_folder(), {});
    EXPECT_EQ(takings.bills, 1u);
}

// A sale whose COMMIT's answer was lost: its row in bill_record committed with its stock, and
// the other tills' folders get the bill only once its own till settled it; a COMMIT lost on
// the way leaves no row, and the number is free for the next sale.
TEST(BillRecordServer, ALostCommitsRowCommitsOrNotWithItsStock) {
    for (const auto lose :
         {ims::test::CommitRelay::Lose::answer, ims::test::CommitRelay::Lose::commit}) {
        const bool answer = lose == ims::test::CommitRelay::Lose::answer;
        SCOPED_TRACE(answer ? "the answer lost" : "the commit lost");
        Shop shop(Engine::server);
        ims::test::TempFolder other{"bill-record-other"};
        ims::test::PrivateServer& server = ims::test::PrivateServer::shared();
        ims::test::CommitRelay relay{server.folder()};
        const std::string through = relay.conninfo(shop.engine.place().server);
        ims::WrittenStock written;
        const ims::Sale sale{kBill, {{shop.pid, "Rice", "10", "7", "Active"}}, written, {}};
        relay.arm(lose);
        SoldBill sold;
        {
            ims::Connection till = ims::open_database(ims::database_server(through));
            sold = ims::sell_bill(till, shop.bills, sale);
        }
        ASSERT_EQ(sold.outcome, SoldBill::unknown) << sold.failure;
        EXPECT_EQ(shop.record().size(), answer ? 1u : 0u);
        if (answer) {
            EXPECT_EQ(shop.record().at("5172733"), bill_file(5172733));
        }
        {
            // Not yet placed by its till: no other folder gets it.
            ims::Connection db = shop.open();
            EXPECT_EQ(ims::mirror_bill_records(db, other.path).written, 0u);
        }

        ims::Connection db = shop.open();
        const ims::PendingBill pending{sold.file, sold.number, sold.text, sale.writes};
        EXPECT_EQ(ims::settle_pending_bill(db, shop.bills, pending, written),
                  answer ? ims::PendingSettled::saved : ims::PendingSettled::not_sold);
        EXPECT_EQ(shop.stock(), answer ? "7" : "10");
        EXPECT_EQ(ims::mirror_bill_records(db, other.path).written, answer ? 1u : 0u);
        EXPECT_EQ(files_of(other.path), files_of(shop.bills));
        if (!answer) {
            // The number was never taken: the cart, billed again, has it.
            const SoldBill again = shop.sell();
            EXPECT_EQ(again.outcome, SoldBill::saved);
            EXPECT_EQ(again.number, 5172733);
            EXPECT_EQ(shop.record().at("5172733"), bill_file(5172733));
        }
    }
}

// A server shop made before bill_record came sells as it did, each till's folder its own
// record, and the mirror has nothing to do.
TEST(BillRecordServer, AServerShopWithoutTheRecordSellsAsItDid) {
    Shop shop(Engine::server);
    shop.engine.exec(R"(DROP TABLE "bill_record")");
    ims::Connection db = shop.open();
    EXPECT_FALSE(ims::keeps_bill_texts(db));
    const SoldBill sold = shop.sell([&](BillStep step) {
        if (step == BillStep::committed) write_file(shop.bills / "5172733.txt", "stray\n");
    });
    ASSERT_EQ(sold.outcome, SoldBill::saved) << sold.failure;
    EXPECT_EQ(sold.number, 5172734);
    EXPECT_EQ(files_of(shop.bills), (std::map<std::string, std::string>{
                                        {"5172733.txt", "stray\n"},
                                        {"5172734.txt", bill_file(5172734)},
                                    }));
    EXPECT_TRUE(ims::recorded_bills(db).empty());
    EXPECT_EQ(shop.stock(), "7");
    ims::test::TempFolder other{"bill-record-other"};
    EXPECT_EQ(ims::mirror_bill_records(db, other.path).written, 0u);
    EXPECT_TRUE(ims::list_folder(other.path).empty());
}

// A shop's bill folder put into the record, as --copy-to does: through a link to a shared
// folder too, each bill byte for byte, a committed bill still under its hidden name by its
// number, and nothing else.
TEST(BillRecordServer, ABillFolderGoesIntoTheRecord) {
    Shop shop(Engine::server);
    const fs::path real = shop.dir.path / "shared";
    fs::create_directory(real);
    write_file(real / "5.txt", "bill 5\r\n");
    write_file(real / "6.txt", "bill 6, no line break");
    write_file(real / ".7.txt.AbCdEf", "bill 7, waiting\n");
    write_file(real / ".8.txt.AbCdEf", "bill 8, never committed\n");
    write_file(real / "06.txt", "not a bill number's own digits\n");
    const fs::path linked = shop.dir.path / "linked";
    fs::create_directory_symlink(real, linked);
    ims::Connection db = shop.open();
    {
        ims::WriteTransaction t(db);
        EXPECT_EQ(ims::record_bill_folder(db, linked,
                                          {{".7.txt.AbCdEf", 7, true}, {".6.txt.GhIjKl", 6, true}}),
                  3u);
        t.commit();
    }
    EXPECT_EQ(shop.record(), (std::map<std::string, std::string>{
                                 {"5", "bill 5\r\n"},
                                 {"6", "bill 6, no line break"},
                                 {"7", "bill 7, waiting\n"},
                             }));
    EXPECT_EQ(ims::record_bill_folder(db, shop.dir.path / "none"), 0u);
}

// A shop of more bills than one statement inserts: every bill file goes into the record
// whole, and a folder or a dangling link under a bill's name (nothing a till wrote) stops
// neither the record nor the mirror that fills another till's folder from it.
TEST(BillRecordServer, ManyBillFilesGoIntoTheRecordAndBackWhole) {
    Shop shop(Engine::server);
    constexpr int kBills = 1203;
    std::map<std::string, std::string> expected;
    for (int n = 1; n <= kBills; ++n) {
        const std::string name = std::to_string(n) + ".txt";
        expected[name] = "bill " + std::to_string(n) + "\n";
        write_file(shop.bills / name, expected[name]);
    }
    fs::create_directory(shop.bills / "2000.txt");
    fs::create_symlink(shop.dir.path / "gone", shop.bills / "2001.txt");
    ims::Connection db = shop.open();
    {
        ims::WriteTransaction t(db);
        EXPECT_EQ(ims::record_bill_folder(db, shop.bills), std::size_t{kBills});
        t.commit();
    }
    const std::map<std::string, std::string> record = shop.record();
    EXPECT_EQ(record.size(), std::size_t{kBills});
    for (const auto& [name, text] : expected)
        EXPECT_EQ(record.at(name.substr(0, name.size() - 4)), text) << name;

    ims::test::TempFolder other{"bill-record-other"};
    EXPECT_EQ(ims::mirror_bill_records(db, other.path).written, std::size_t{kBills});
    EXPECT_EQ(files_of(other.path), expected);
}

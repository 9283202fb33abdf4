// A sale whose COMMIT reaches the server while its answer is lost, or is lost itself before it
// gets there: the outcome is unknown, never "nothing happened". The bill stays under its
// hidden name, and settling it once the server answers links it in exactly once or removes
// it, as the server's record says; the stock falls once for each bill, never for one the
// server did not take. On the private server, through a relay that loses the COMMIT.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "bill_content.h"
#include "data/bills.h"
#include "data/schema.h"
#include "data/server.h"
#include "engines.h"
#include "pos/sale.h"
#include "rows.h"
#include "server/commit_relay.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

using ims::PendingSettled;
using ims::SoldBill;
using ims::test::CommitRelay;
using ims::test::read_file;

using ims::test::bill_file;
using ims::test::kBill;

// A shop on a fresh database of the private server, one product of stock 10, a bill folder,
// and a relay to the server that the till's connections go through.
struct Shop {
    ims::test::PrivateServer& server = ims::test::PrivateServer::shared();
    std::string direct = server.fresh_database();
    CommitRelay relay{server.folder()};
    std::string through_relay = relay.conninfo(direct);
    ims::test::TempFolder dir{"lost-commit"};
    fs::path bills = dir.path / "bill";
    std::string pid;
    ims::WrittenStock written;  // the till window's memory

    Shop() {
        fs::create_directory(bills);
        ims::Connection db = open();
        ims::create_tables(db);
        pid = std::to_string(ims::test::add_row(db, ims::Table::product,
                                                {"Grocery", "Acme", "Rice", "2", "10", "Active"}));
    }
    ims::Connection open() const { return ims::open_database(ims::database_server(direct)); }
    ims::Connection till() const { return ims::open_database(ims::database_server(through_relay)); }
    std::string stock() const {
        ims::Connection db = open();
        return std::string(db.query(R"(SELECT "qty" FROM "product")").cell(0, 0));
    }
    std::size_t records() const {
        ims::Connection db = open();
        return ims::recorded_bills(db).size();
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> names = ims::list_folder(bills);
        std::sort(names.begin(), names.end());
        return names;
    }
    // Three of the product sold from a cart line that captured `captured`.
    SoldBill sell(const std::string& captured = "10") {
        ims::Connection db = till();
        const std::string left = std::to_string(std::stoll(captured) - 3);
        const ims::Sale sale{kBill, {{pid, "Rice", captured, left, "Active"}}, written, {}};
        return ims::sell_bill(db, bills, sale);
    }
    ims::PendingBill pending(const SoldBill& sold, const std::string& captured = "10") const {
        const std::string left = std::to_string(std::stoll(captured) - 3);
        return {sold.file, sold.number, sold.text, {{pid, "Rice", captured, left, "Active"}}};
    }
    PendingSettled settle(const ims::PendingBill& bill) {
        ims::Connection db = till();
        return ims::settle_pending_bill(db, bills, bill, written);
    }
};

}  // namespace

TEST(LostCommit, ACommitWhoseAnswerIsLostIsUnknownAndARefusedOneIsAFailure) {
    Shop shop;
    {
        ims::Connection db = shop.till();
        shop.relay.arm(CommitRelay::Lose::answer);
        ims::WriteTransaction t(db);
        db.run(R"(UPDATE "product" SET "qty" = '9')");
        EXPECT_THROW(t.commit(), ims::CommitUnknown);
    }
    EXPECT_EQ(shop.relay.lost(), 1);
    EXPECT_EQ(shop.stock(), "9");  // it committed all the same

    ims::Connection db = shop.till();
    db.run("CREATE TABLE once (n int UNIQUE DEFERRABLE INITIALLY DEFERRED)");
    {
        // The server refuses the commit itself: a plain failure, nothing written.
        ims::WriteTransaction t(db);
        db.run("INSERT INTO once VALUES (1), (1)");
        db.run(R"(UPDATE "product" SET "qty" = '8')");
        try {
            t.commit();
            ADD_FAILURE() << "the commit went through";
        } catch (const ims::CommitUnknown&) {
            ADD_FAILURE() << "a refused commit is not an unknown one";
        } catch (const ims::ServerError& e) {
            EXPECT_EQ(e.sqlstate, "23505");
        }
    }
    {
        // A transaction that failed before its commit: the commit answers ROLLBACK.
        ims::WriteTransaction t(db);
        EXPECT_THROW(db.run("SELECT nothing_here"), ims::ServerError);
        EXPECT_EQ(ims::test::failure_of([&] { t.commit(); }), "the transaction was rolled back");
    }
    EXPECT_EQ(shop.stock(), "9");
}

TEST(LostCommit, TheAnswerLostTheBillIsKeptAndSavedOnceWhenSettled) {
    Shop shop;
    shop.relay.arm(CommitRelay::Lose::answer);
    const SoldBill sold = shop.sell();
    ASSERT_EQ(sold.outcome, SoldBill::unknown) << sold.failure;
    EXPECT_EQ(sold.number, 5172733);
    EXPECT_EQ(sold.text + "\n", bill_file(5172733));
    EXPECT_FALSE(sold.failure.empty());
    // The stock fell once, the bill waits under its hidden name, its record is on the server.
    EXPECT_EQ(shop.stock(), "7");
    EXPECT_EQ(shop.entries(), std::vector<std::string>{sold.file});
    EXPECT_EQ(ims::hidden_bill_number(sold.file), 5172733);
    EXPECT_EQ(read_file(shop.bills / sold.file), bill_file(5172733));
    EXPECT_EQ(shop.records(), 1u);
    EXPECT_TRUE(shop.written.empty());  // nothing learned from an unanswered sale

    // The same cart billed again before settling finds the stock changed: never sold twice.
    const SoldBill again = shop.sell();
    EXPECT_EQ(again.outcome, SoldBill::stock_changed);
    EXPECT_EQ(shop.stock(), "7");

    EXPECT_EQ(shop.settle(shop.pending(sold)), PendingSettled::saved);
    EXPECT_EQ(shop.entries(), std::vector<std::string>{"5172733.txt"});
    EXPECT_EQ(read_file(shop.bills / "5172733.txt"), bill_file(5172733));
    EXPECT_EQ(shop.records(), 0u);
    EXPECT_EQ(shop.stock(), "7");
    EXPECT_EQ(shop.written, (ims::WrittenStock{{shop.pid, "7"}}));
    // Settled once: asked again, it is the same bill, linked in once.
    EXPECT_EQ(shop.settle(shop.pending(sold)), PendingSettled::saved);
    EXPECT_EQ(shop.entries(), std::vector<std::string>{"5172733.txt"});

    // The cart billed again deliberately is a sale of its own: unchanged, it writes the same
    // stock as the settled sale did (as after any saved bill); picked again, it sells three
    // more. Two more bills, and the stock fell once for each sale.
    const SoldBill same = shop.sell();
    EXPECT_EQ(same.outcome, SoldBill::saved);
    EXPECT_EQ(same.number, 5172734);
    EXPECT_EQ(shop.stock(), "7");
    const SoldBill picked_again = shop.sell("7");
    EXPECT_EQ(picked_again.outcome, SoldBill::saved);
    EXPECT_EQ(picked_again.number, 5172735);
    EXPECT_EQ(shop.stock(), "4");
    EXPECT_EQ(shop.entries(),
              (std::vector<std::string>{"5172733.txt", "5172734.txt", "5172735.txt"}));
    EXPECT_EQ(shop.records(), 0u);
}

TEST(LostCommit, TheCommitLostOnTheWayTheBillIsRemovedAndNothingSold) {
    Shop shop;
    shop.relay.arm(CommitRelay::Lose::commit);
    const SoldBill sold = shop.sell();
    ASSERT_EQ(sold.outcome, SoldBill::unknown) << sold.failure;
    EXPECT_EQ(shop.relay.lost(), 1);
    EXPECT_EQ(shop.entries(), std::vector<std::string>{sold.file});
    EXPECT_EQ(shop.stock(), "10");

    EXPECT_EQ(shop.settle(shop.pending(sold)), PendingSettled::not_sold);
    EXPECT_TRUE(shop.entries().empty());
    EXPECT_EQ(shop.records(), 0u);
    EXPECT_EQ(shop.stock(), "10");
    EXPECT_TRUE(shop.written.empty());

    // The cart, billed again, sells once.
    const SoldBill again = shop.sell();
    EXPECT_EQ(again.outcome, SoldBill::saved);
    EXPECT_EQ(again.number, 5172733);
    EXPECT_EQ(shop.stock(), "7");
    EXPECT_EQ(shop.entries(), std::vector<std::string>{"5172733.txt"});
}

TEST(LostCommit, ATillOpeningLaterSettlesTheBillOnce) {
    for (const CommitRelay::Lose lose : {CommitRelay::Lose::answer, CommitRelay::Lose::commit}) {
        const bool answer = lose == CommitRelay::Lose::answer;
        SCOPED_TRACE(answer ? "the answer lost" : "the commit lost");
        Shop shop;
        shop.relay.arm(lose);
        const SoldBill sold = shop.sell();
        ASSERT_EQ(sold.outcome, SoldBill::unknown);
        {
            ims::Connection db = shop.open();
            const ims::SettledBills settled = ims::settle_hidden_bills(db, shop.bills);
            EXPECT_EQ(settled.linked,
                      answer ? std::vector<std::int64_t>{5172733} : std::vector<std::int64_t>{});
            EXPECT_EQ(settled.removed,
                      answer ? std::vector<std::string>{} : std::vector<std::string>{sold.file});
            EXPECT_TRUE(settled.kept.empty());
            const ims::SettledBills again = ims::settle_hidden_bills(db, shop.bills);
            EXPECT_TRUE(again.linked.empty() && again.removed.empty() && again.kept.empty());
        }
        EXPECT_EQ(shop.entries(),
                  answer ? std::vector<std::string>{"5172733.txt"} : std::vector<std::string>{});
        EXPECT_EQ(shop.stock(), answer ? "7" : "10");
        EXPECT_EQ(shop.records(), 0u);
        // The window that sold it, settling after the other till, is told the same.
        EXPECT_EQ(shop.settle(shop.pending(sold)),
                  answer ? PendingSettled::saved : PendingSettled::not_sold);
        EXPECT_EQ(shop.written.empty(), !answer);
    }
}

// Settling while the server or the bill folder is out of reach decides nothing: the bill waits.
TEST(LostCommit, OutOfReachTheBillWaits) {
    Shop shop;
    shop.relay.arm(CommitRelay::Lose::answer);
    const SoldBill sold = shop.sell();
    ASSERT_EQ(sold.outcome, SoldBill::unknown);
    const fs::path away = shop.dir.path / "away";
    fs::rename(shop.bills, away);
    EXPECT_THROW(shop.settle(shop.pending(sold)), std::runtime_error);
    fs::rename(away, shop.bills);
    EXPECT_EQ(shop.entries(), std::vector<std::string>{sold.file});
    EXPECT_TRUE(shop.written.empty());
    EXPECT_EQ(shop.settle(shop.pending(sold)), PendingSettled::saved);
    EXPECT_EQ(shop.entries(), std::vector<std::string>{"5172733.txt"});
}

// A record still being committed elsewhere is read once that commit has ended, not before.
TEST(LostCommit, TheRecordIsReadOnceACommitUnderWayHasEnded) {
    Shop shop;
    ims::Connection seller = shop.open();
    ims::WriteTransaction sale(seller);
    seller.run(R"(INSERT INTO "committed_bill" ("file", "number") VALUES ('.7.txt.AbCdEf', '7'))");
    auto recorded = std::async(std::launch::async, [&] {
        ims::Connection db = shop.open();
        return ims::bill_recorded(db, ".7.txt.AbCdEf");
    });
    EXPECT_EQ(recorded.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    sale.commit();
    EXPECT_TRUE(recorded.get());
}

namespace {

// ims.db: the default file system of SQLite with one failure, armed: the next removal of a
// journal fails, as a disk that stops answering in the middle of a commit would make it.
std::atomic<bool> fail_journal_removal{false};
sqlite3_vfs* plain_vfs = nullptr;

int failing_delete(sqlite3_vfs*, const char* name, int sync_dir) {
    const std::string_view file(name);
    if (file.ends_with("-journal") && fail_journal_removal.exchange(false))
        return SQLITE_IOERR_DELETE;
    return plain_vfs->xDelete(plain_vfs, name, sync_dir);
}

struct FailingVfs {
    sqlite3_vfs vfs{};
    FailingVfs() {
        plain_vfs = sqlite3_vfs_find(nullptr);
        vfs = *plain_vfs;
        vfs.zName = "ims-failing";
        vfs.xDelete = failing_delete;
        sqlite3_vfs_register(&vfs, 1);
    }
    ~FailingVfs() {
        sqlite3_vfs_register(plain_vfs, 1);
        sqlite3_vfs_unregister(&vfs);
    }
};

}  // namespace

TEST(LostCommit, OnImsDbAFailureInTheMiddleOfTheCommitIsUnknownToo) {
    const FailingVfs failing;
    ims::test::EngineShop engine(ims::test::Engine::file);
    ims::test::TempFolder dir{"lost-commit-file"};
    const fs::path bills = dir.path / "bill";
    fs::create_directory(bills);
    const std::string pid = std::to_string(ims::test::add_row(
        engine.db(), ims::Table::product, {"Grocery", "Acme", "Rice", "2", "10", "Active"}));
    const auto stock = [&] {
        ims::Connection db = ims::open_database(engine.place());
        return std::string(db.query(R"(SELECT "qty" FROM "product")").cell(0, 0));
    };
    ims::WrittenStock written;
    const std::vector<ims::StockWrite> writes = {{pid, "Rice", "10", "7", "Active"}};
    SoldBill sold;
    {
        ims::Connection db = ims::open_database(engine.place());
        fail_journal_removal = true;
        sold = ims::sell_bill(db, bills, {kBill, writes, written, {}});
    }
    ASSERT_EQ(sold.outcome, SoldBill::unknown) << sold.failure;
    EXPECT_FALSE(fail_journal_removal);
    EXPECT_EQ(ims::list_folder(bills), std::vector<std::string>{sold.file});

    // The journal left behind rolls the commit back at the next reading: nothing was sold.
    ims::Connection db = ims::open_database(engine.place());
    EXPECT_EQ(
        ims::settle_pending_bill(db, bills, {sold.file, sold.number, sold.text, writes}, written),
        PendingSettled::not_sold);
    EXPECT_TRUE(ims::list_folder(bills).empty());
    EXPECT_EQ(stock(), "10");
    EXPECT_TRUE(written.empty());
}

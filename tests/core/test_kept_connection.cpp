// A server shop's kept connection (data/server.h, ServerKeeper): one session serves every action
// of a till, each action still sees what every other till committed, and a connection that
// failed in any way, or that still holds a transaction, is never lent again; a server
// restarted between actions is reached again by the next action, and a frozen one ends the
// next action within the reach limit. On the private test server; the sessions are counted
// there (pg_stat_activity, pg_backend_pid).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bill_content.h"
#include "data/bills.h"
#include "data/records.h"
#include "data/schema.h"
#include "data/server.h"
#include "data/shop.h"
#include "engines.h"
#include "pos/sale.h"
#include "rows.h"
#include "server/commit_relay.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

using ims::Row;
using ims::Table;
using ims::test::failure_of;
using ims::test::PrivateServer;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string database_of(const std::string& conninfo) {
    const std::size_t at = conninfo.find("dbname=") + 7;
    return conninfo.substr(at, conninfo.find(' ', at) - at);
}

ims::Shop server_shop(const std::string& conninfo) {
    ims::ShopSettings settings;
    settings.database_server = conninfo;
    return ims::Shop({}, settings);
}

// The backend that serves the connection.
std::string backend_of(ims::Connection& db) {
    return *db.query_value("SELECT pg_backend_pid()");
}

// One action of the shop: a connection lent, the backend that serves it, the connection let go.
std::string backend_of_an_action(const ims::Shop& shop) {
    ims::Connection db = shop.open();
    return backend_of(db);
}

// A shop on a fresh database of a server, with the tables, and a connection of its own (as
// another till's) that counts the shop's sessions there.
struct ServerShop {
    explicit ServerShop(PrivateServer& server = PrivateServer::shared(), std::string extra = {})
        : conninfo(server.fresh_database() + extra), shop(server_shop(conninfo)) {
        ims::Connection db = ims::server_connection(conninfo);
        ims::create_tables(db);
    }
    // The sessions on the shop's database but the one asking, once those that were closed
    // have ended on the server's side (at most 5 s later).
    int sessions(int expected) const {
        ims::Connection db = ims::server_connection(conninfo);
        int n = 0;
        for (int i = 0; i < 250; ++i) {
            n =
                std::stoi(*db.query_value("SELECT count(*) FROM pg_stat_activity WHERE datname = "
                                          "? AND pid <> pg_backend_pid()",
                                          {database_of(conninfo)}));
            if (n == expected) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return n;
    }
    std::string conninfo;
    ims::Shop shop;
};

}  // namespace

TEST(KeptConnection, OneSessionServesEveryActionOfATill) {
    ServerShop s;
    const std::string first = backend_of_an_action(s.shop);
    for (int i = 0; i < 10; ++i) {
        ims::Connection db = s.shop.open();
        EXPECT_EQ(backend_of(db), first);
        ims::insert_row(db, Table::category, {{"name", "Tea " + std::to_string(i)}});
    }
    EXPECT_EQ(s.shop.server_connections_opened(), 1);
    EXPECT_EQ(s.sessions(1), 1);
    // Copies of the shop (the windows hold the one the program made) share it.
    const ims::Shop copy = s.shop;
    EXPECT_EQ(backend_of_an_action(copy), first);
    EXPECT_EQ(s.shop.server_connections_opened(), 1);
}

// Between actions the kept session holds no transaction and reads nothing ahead: the next
// action sees what another till committed meanwhile, its stock included.
TEST(KeptConnection, EachActionSeesWhatAnotherTillCommitted) {
    ServerShop s;
    std::string pid;
    {
        ims::Connection db = s.shop.open();
        pid = std::to_string(ims::test::add_row(db, Table::product,
                                                {"Grocery", "Acme", "Rice", "2", "10", "Active"}));
    }
    const std::string kept = backend_of_an_action(s.shop);
    {
        ims::Connection other = ims::server_connection(s.conninfo);
        EXPECT_EQ(other.query_value("SELECT state FROM pg_stat_activity WHERE pid = ?",
                                    {std::int64_t{std::stoll(kept)}}),
                  "idle");
        EXPECT_EQ(other.query_value("SELECT count(*) FROM pg_stat_activity WHERE pid = ? AND "
                                    "xact_start IS NOT NULL",
                                    {std::int64_t{std::stoll(kept)}}),
                  "0");
        other.run(R"(UPDATE "product" SET "qty" = '4' WHERE "pid" = ?)",
                  {std::int64_t{std::stoll(pid)}});
        ims::insert_row(other, Table::category, {{"name", "Coffee"}});
    }
    ims::Connection db = s.shop.open();
    EXPECT_EQ(backend_of(db), kept);
    EXPECT_EQ(db.query_value(R"(SELECT "qty" FROM "product" WHERE "pid" = ?)",
                             {std::int64_t{std::stoll(pid)}}),
              "4");
    EXPECT_EQ(ims::fetch_rows(db, Table::category, {"name"}), (std::vector<Row>{{"Coffee"}}));
}

// Two tills, each with its kept connection: the stock one of them picked and the other sold
// from meanwhile is refused to the first (the stale-stock rule), and its cart sells once it
// picked again.
TEST(KeptConnection, TheStaleStockRuleHoldsBetweenTwoTillsKeepingTheirConnections) {
    ServerShop first;
    const ims::Shop second = server_shop(first.conninfo);
    ims::test::TempFolder dir("kept-stale");
    const fs::path bills = dir.path / "bill";
    fs::create_directory(bills);
    std::string pid;
    {
        ims::Connection db = first.shop.open();
        pid = std::to_string(ims::test::add_row(db, Table::product,
                                                {"Grocery", "Acme", "Rice", "2", "10", "Active"}));
    }
    ims::WrittenStock first_written, second_written;
    const auto sell = [&](const ims::Shop& till, ims::WrittenStock& written,
                          const std::string& captured, std::int64_t number) {
        ims::BillContent bill = ims::test::kBill;
        bill.number = number;
        const std::string left = std::to_string(std::stoll(captured) - 3);
        const ims::Sale sale{bill, {{pid, "Rice", captured, left, "Active"}}, written, {}};
        ims::Connection db = till.open();
        return ims::sell_bill(db, bills, sale).outcome;
    };
    EXPECT_EQ(sell(second, second_written, "10", 100), ims::SoldBill::saved);
    EXPECT_EQ(sell(first.shop, first_written, "10", 200), ims::SoldBill::stock_changed);
    EXPECT_EQ(sell(first.shop, first_written, "7", 200), ims::SoldBill::saved);
    ims::Connection db = first.shop.open();
    EXPECT_EQ(db.query_value(R"(SELECT "qty" FROM "product")"), "4");
    EXPECT_EQ(first.shop.server_connections_opened(), 1);
    EXPECT_EQ(second.server_connections_opened(), 1);
}

// The server restarted between two actions (a fast shutdown ends every session): the next
// action is served by a new session at once, and fails nothing.
TEST(KeptConnection, AServerRestartedBetweenActionsIsReachedAgainByTheNextAction) {
    ServerShop s;
    const std::string before = backend_of_an_action(s.shop);
    PrivateServer::shared().stop();
    PrivateServer::shared().start();
    ims::Connection db = s.shop.open();
    EXPECT_NE(backend_of(db), before);
    EXPECT_EQ(ims::fetch_rows(db, Table::category), std::vector<Row>{});
    EXPECT_EQ(s.shop.server_connections_opened(), 2);
}

// The kept session ended by the server (an administrator's pg_terminate_backend, a server
// closing idle sessions): the next action gets a new one.
TEST(KeptConnection, ASessionTheServerEndedIsReplacedByTheNextAction) {
    ServerShop s;
    const std::string before = backend_of_an_action(s.shop);
    {
        ims::Connection admin = ims::server_connection(s.conninfo);
        admin.query("SELECT pg_terminate_backend(CAST(? AS integer))",
                    {std::int64_t{std::stoll(before)}});
    }
    EXPECT_EQ(s.sessions(0), 0);
    const std::string after = backend_of_an_action(s.shop);
    EXPECT_NE(after, before);
    EXPECT_EQ(backend_of_an_action(s.shop), after);
}

// A server away: the next action fails as a new connection does, naming the server, and the
// action after the server came back works. server_answers() tells the same without throwing.
TEST(KeptConnection, AStoppedServerIsTheNextActionsOpenErrorAndAnswersNoMore) {
    ServerShop s;
    backend_of_an_action(s.shop);
    EXPECT_TRUE(s.shop.server_answers());
    PrivateServer::shared().stop();
    const std::string failure = failure_of([&] { s.shop.open(); });
    EXPECT_TRUE(failure.starts_with("Cannot reach the database server (socket folder " +
                                    PrivateServer::shared().folder()))
        << failure;
    EXPECT_THROW(s.shop.open(), ims::OpenError);
    EXPECT_FALSE(s.shop.server_answers());
    PrivateServer::shared().start();
    EXPECT_TRUE(s.shop.server_answers());
    ims::Connection db = s.shop.open();
    EXPECT_EQ(db.query_value("SELECT 1"), "1");
}

TEST(KeptConnection, AConnectionOnWhichAStatementFailedIsNotLentAgain) {
    ServerShop s;
    std::string failed;
    {
        ims::Connection db = s.shop.open();
        failed = backend_of(db);
        EXPECT_NE(failure_of([&] { db.run(R"(SELECT * FROM "no_such_table")"); }), "");
    }
    const std::string next = backend_of_an_action(s.shop);
    EXPECT_NE(next, failed);
    EXPECT_EQ(backend_of_an_action(s.shop), next);
}

// A transaction left open when the action let its connection go (rolled back or not): the
// session is closed, which ends the transaction on the server too, and is never lent again.
TEST(KeptConnection, AConnectionLeftInATransactionIsNotLentAgain) {
    ServerShop s;
    std::string open_one;
    {
        ims::Connection db = s.shop.open();
        open_one = backend_of(db);
        db.run("BEGIN");
        ims::insert_row(db, Table::category, {{"name", "Tea"}});
    }
    // Closed at once, not kept until the next action: its locks go with it, and no other
    // till waits on them meanwhile.
    EXPECT_EQ(s.sessions(0), 0);
    ims::Connection db = s.shop.open();
    EXPECT_NE(backend_of(db), open_one);
    EXPECT_EQ(ims::fetch_rows(db, Table::category), std::vector<Row>{});
}

// A commit whose answer was lost (CommitUnknown): the connection is dropped, and the next
// action, the settling of the sale, opens a new one that reads what the server holds.
TEST(KeptConnection, AfterACommitOfUnknownOutcomeTheNextActionOpensANewConnection) {
    PrivateServer& server = PrivateServer::shared();
    const std::string direct = server.fresh_database();
    ims::test::CommitRelay relay(server.folder());
    const ims::Shop shop = server_shop(relay.conninfo(direct));
    ims::test::TempFolder dir("kept-unknown");
    const fs::path bills = dir.path / "bill";
    fs::create_directory(bills);
    std::string pid;
    {
        ims::Connection db = shop.open();
        ims::create_tables(db);
        pid = std::to_string(ims::test::add_row(db, Table::product,
                                                {"Grocery", "Acme", "Rice", "2", "10", "Active"}));
    }
    EXPECT_EQ(shop.server_connections_opened(), 1);
    ims::WrittenStock written;
    const ims::Sale sale{ims::test::kBill, {{pid, "Rice", "10", "7", "Active"}}, written, {}};
    relay.arm(ims::test::CommitRelay::Lose::answer);
    ims::SoldBill sold;
    {
        ims::Connection db = shop.open();
        sold = ims::sell_bill(db, bills, sale);
    }
    ASSERT_EQ(sold.outcome, ims::SoldBill::unknown);
    EXPECT_EQ(relay.lost(), 1);
    const ims::PendingBill pending{sold.file, sold.number, sold.text, sale.writes};
    ims::Connection db = shop.open();
    EXPECT_EQ(shop.server_connections_opened(), 2);
    EXPECT_EQ(ims::settle_pending_bill(db, bills, pending, written), ims::PendingSettled::saved);
    EXPECT_EQ(db.query_value(R"(SELECT "qty" FROM "product")"), "7");
}

// An action inside the one that has the kept connection, on its thread (a screen's refresh
// after its write, a dialog's event loop): it shares the connection while no transaction is
// open on it, and inside the outer action's transaction it gets one of its own, which never
// sees that transaction's writes. Once both let go, one is kept.
TEST(KeptConnection, AnActionInsideAnotherSharesItsConnectionButNeverItsTransaction) {
    ServerShop s;
    ims::Connection outer = s.shop.open();
    const std::string outer_backend = backend_of(outer);
    {
        ims::Connection inner = s.shop.open();
        EXPECT_EQ(backend_of(inner), outer_backend);
        ims::WriteTransaction tx(inner);
        ims::insert_row(inner, Table::category, {{"name", "Coffee"}});
        tx.commit();
    }
    EXPECT_EQ(s.shop.server_connections_opened(), 1);
    {
        ims::WriteTransaction tx(outer);
        ims::insert_row(outer, Table::category, {{"name", "Tea"}});
        {
            ims::Connection inner = s.shop.open();
            EXPECT_NE(backend_of(inner), outer_backend);
            EXPECT_EQ(ims::fetch_rows(inner, Table::category, {"name"}),
                      (std::vector<Row>{{"Coffee"}}));
        }
        tx.commit();
    }
    EXPECT_EQ(ims::fetch_rows(outer, Table::category, {"name"}),
              (std::vector<Row>{{"Coffee"}, {"Tea"}}));
    outer = ims::Connection(nullptr);  // let go
    EXPECT_EQ(s.shop.server_connections_opened(), 2);
    const std::string kept = backend_of_an_action(s.shop);
    EXPECT_EQ(backend_of_an_action(s.shop), kept);
    EXPECT_EQ(s.shop.server_connections_opened(), 2);
    EXPECT_EQ(s.sessions(1), 1);
}

// A failure in the inner action spoils the shared connection for keeping, not for the outer
// action, which goes on with it; the next action after both gets a new one.
TEST(KeptConnection, AFailureInsideAnActionThatSharedTheConnectionIsNotKept) {
    ServerShop s;
    std::string shared;
    {
        ims::Connection outer = s.shop.open();
        shared = backend_of(outer);
        {
            ims::Connection inner = s.shop.open();
            EXPECT_NE(failure_of([&] { inner.run(R"(SELECT * FROM "no_such_table")"); }), "");
        }
        EXPECT_EQ(backend_of(outer), shared);
    }
    EXPECT_NE(backend_of_an_action(s.shop), shared);
}

// Another thread while one has the kept connection gets one of its own.
TEST(KeptConnection, AnotherThreadNeverSharesTheConnection) {
    ServerShop s;
    ims::Connection held = s.shop.open();
    const std::string backend = backend_of(held);
    std::string other;
    std::thread([&] { other = backend_of_an_action(s.shop); }).join();
    EXPECT_NE(other, backend);
}

// Lending is thread-safe: threads that act at the same time each get a connection no other
// thread holds, and none is lost.
TEST(KeptConnection, ThreadsActingAtOnceEachHaveAConnectionOfTheirOwn) {
    ServerShop s;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                try {
                    ims::Connection db = s.shop.open();
                    ims::WriteTransaction tx(db);
                    ims::insert_row(db, Table::category,
                                    {{"name", std::to_string(t) + "-" + std::to_string(i)}});
                    tx.commit();
                } catch (...) {
                    ++failures;
                }
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    ims::Connection db = s.shop.open();
    EXPECT_EQ(db.query_value(R"(SELECT count(*) FROM "category")"), "80");
    EXPECT_LE(s.shop.server_connections_opened(), 80);
    EXPECT_EQ(s.sessions(1), 1);
}

// A change of the answer limit reaches the kept session's statement_timeout at its next
// action.
TEST(KeptConnection, TheAnswerLimitSetBetweenActionsIsTheKeptSessionsStatementTimeout) {
    ServerShop s;
    const std::string kept = backend_of_an_action(s.shop);
    ims::set_server_answer_limit_ms(3000);
    struct Reset {
        ~Reset() { ims::set_server_answer_limit_ms(0); }
    } reset;
    ims::Connection db = s.shop.open();
    EXPECT_EQ(backend_of(db), kept);
    EXPECT_EQ(db.query_value("SHOW statement_timeout"), "3s");
}

// A server frozen between two actions (SIGSTOP): the next action's check waits no longer
// than reaching a server does, at most the answer limit, and fails as a server not reached,
// naming it and nothing of the password; once the server goes on, the next action works.
TEST(KeptConnection, AServerFrozenBetweenActionsEndsTheNextActionWithinTheReachLimit) {
    PrivateServer own;
    ServerShop s(own, " password=Secr3t");
    ims::set_server_answer_limit_ms(2000);
    struct Reset {
        ~Reset() { ims::set_server_answer_limit_ms(0); }
    } reset;
    backend_of_an_action(s.shop);
    own.freeze();
    auto start = Clock::now();
    const std::string failure = failure_of([&] { s.shop.open(); });
    double waited = seconds_since(start);
    EXPECT_EQ(failure, "Cannot reach the database server (socket folder " + own.folder() +
                           " port 5432, database " + database_of(s.conninfo) +
                           "): it did not answer within 2 s");
    EXPECT_GE(waited, 1.9);
    EXPECT_LT(waited, 4.0);

    // With a longer answer limit the check still waits as long as reaching a server, 5 s; the
    // kept connection was given up, so this is a new connection's connect_timeout.
    ims::set_server_answer_limit_ms(8000);
    start = Clock::now();
    EXPECT_THROW(s.shop.open(), ims::OpenError);
    waited = seconds_since(start);
    EXPECT_LT(waited, 7.0);
    own.thaw();
    ims::Connection db = s.shop.open();
    EXPECT_EQ(db.query_value("SELECT 1"), "1");
    db = ims::Connection(nullptr);

    // Frozen with a kept connection and the longer limit: the check's own 5 s.
    own.freeze();
    start = Clock::now();
    const std::string again = failure_of([&] { s.shop.open(); });
    waited = seconds_since(start);
    own.thaw();
    EXPECT_TRUE(again.ends_with("): it did not answer within 5 s")) << again;
    EXPECT_EQ(again.find("Secr3t"), std::string::npos);
    EXPECT_GE(waited, 4.9);
    EXPECT_LT(waited, 7.0);
}

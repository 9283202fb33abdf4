// Offline sales of a server shop's till: their numbers, the durable queue on the till's disk,
// and sending it once the server answers, exactly once across kills and lost answers. On the
// private server; a kill is a child process that kills itself at a step.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bill_content.h"
#include "data/bills.h"
#include "data/offline.h"
#include "data/schema.h"
#include "data/server.h"
#include "pos/offline_sale.h"
#include "pos/sale.h"
#include "rows.h"
#include "server/commit_relay.h"
#include "server/private_server.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

using ims::OfflineStep;
using ims::QueuedLine;
using ims::QueuedSale;
using ims::SendStep;
using ims::test::kBill;
using ims::test::read_file;

constexpr std::int64_t kBlock = ims::kOfflineNumbersPerTill;

// A till's folder (its queue and bill folder) on a shop of the private server with two
// products, Rice (stock 10) and Salt (stock 2).
struct OfflineShop {
    ims::test::PrivateServer& server = ims::test::PrivateServer::shared();
    std::string conninfo = server.fresh_database();
    ims::test::TempFolder dir{"offline"};
    fs::path bills = dir.path / "bill";
    ims::OfflineQueue queue = ims::offline_queue_of(dir.path);
    std::string rice, salt;

    OfflineShop() {
        fs::create_directory(bills);
        ims::Connection db = open();
        ims::create_tables(db);
        rice = std::to_string(ims::test::add_row(db, ims::Table::product,
                                                 {"Grocery", "Acme", "Rice", "2", "10", "Active"}));
        salt = std::to_string(ims::test::add_row(db, ims::Table::product,
                                                 {"Grocery", "Acme", "Salt", "1", "2", "Active"}));
        queue.keep_till_number(ims::new_till_number(db));
    }
    ims::Connection open() const { return ims::open_database(ims::database_server(conninfo)); }
    ims::Row stock(const std::string& pid) const {
        ims::Connection db = open();
        return db
            .query(R"(SELECT "qty", "status" FROM "product" WHERE "pid" = ?)", {std::stoll(pid)})
            .at(0);
    }
    std::vector<ims::Row> records() const {
        ims::Connection db = open();
        return db.query(R"(SELECT "number", "text" FROM "bill_record" ORDER BY "row_order")");
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> names = ims::list_folder(bills);
        std::sort(names.begin(), names.end());
        return names;
    }
    ims::OfflineSold sell(const std::string& pid, const std::string& qty,
                          const std::function<void(OfflineStep)>& step = {}) const {
        return ims::sell_offline(queue, bills, kBill, {{pid, "Rice", qty}}, step);
    }
    ims::SendRound send(const std::function<void(SendStep)>& step = {}) const {
        ims::Connection db = open();
        return ims::send_offline_sales(db, queue, step);
    }
    std::int64_t till() const { return *queue.till_number(); }
};

// Runs f in a child process, which kills itself when `die` says so; whether it was killed.
template <class F>
bool killed_in_child(F&& f) {
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            f();
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

void die() {
    ::kill(::getpid(), SIGKILL);
}

}  // namespace

TEST(OfflineQueue, ASaleReadsBackByteForByte) {
    QueuedSale sale{12 * kBlock + 7,
                    std::string("\nShop\nCustomer: a\tb\r\n\0z", 24) + "\nend\n",
                    {{"3", "Rice 5 kg:\nsack", "007"}, {"12", "", "-2"}}};
    const std::string text = ims::queued_sale_text(sale);
    const std::optional<QueuedSale> back = ims::read_queued_sale(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->number, sale.number);
    EXPECT_EQ(back->text, sale.text);
    ASSERT_EQ(back->lines.size(), 2u);
    EXPECT_EQ(back->lines[0].name, "Rice 5 kg:\nsack");
    EXPECT_EQ(back->lines[0].qty, "007");
    EXPECT_EQ(back->lines[1].pid, "12");
    // Cut anywhere, it does not read.
    for (std::size_t n = 0; n < text.size(); ++n)
        EXPECT_FALSE(ims::read_queued_sale(std::string_view(text).substr(0, n))) << n;
}

TEST(OfflineQueue, NumbersAreTheTillsOwnRangeNeverGivenTwice) {
    ims::test::TempFolder dir{"offline-numbers"};
    fs::create_directory(dir.path / "bill");
    const ims::OfflineQueue queue = ims::offline_queue_of(dir.path);
    EXPECT_FALSE(queue.till_number());
    EXPECT_THROW(queue.take_number(dir.path / "bill"), std::runtime_error);

    queue.keep_till_number(4);
    EXPECT_EQ(queue.till_number(), 4);
    EXPECT_EQ(queue.take_number(dir.path / "bill"), 4 * kBlock + 1);
    // A bill file already there takes its number.
    std::ofstream(dir.path / "bill" / ims::bill_file_name(4 * kBlock + 2)) << "x";
    EXPECT_EQ(queue.take_number(dir.path / "bill"), 4 * kBlock + 3);
    // The counter is on the disk: a queue object made anew (a till started again) goes on.
    EXPECT_EQ(ims::offline_queue_of(dir.path).take_number(dir.path / "bill"), 4 * kBlock + 4);

    // Several processes taking numbers at once get each its own.
    std::vector<pid_t> children;
    const fs::path out = dir.path / "taken";
    fs::create_directory(out);
    for (int c = 0; c < 4; ++c) {
        const pid_t child = ::fork();
        if (child == 0) {
            std::string taken;
            for (int i = 0; i < 25; ++i)
                taken += std::to_string(queue.take_number(dir.path / "bill")) + "\n";
            std::ofstream(out / std::to_string(c)) << taken;
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) ::waitpid(child, nullptr, 0);
    std::set<std::string> numbers;
    for (int c = 0; c < 4; ++c) {
        std::istringstream in(read_file(out / std::to_string(c)));
        for (std::string line; std::getline(in, line);) numbers.insert(line);
    }
    EXPECT_EQ(numbers.size(), 100u);
    EXPECT_EQ(*numbers.begin(), std::to_string(4 * kBlock + 5));

    // A copy of the till's folder, made to be another till, has no till number until it is
    // given one of its own.
    ims::test::TempFolder copy{"offline-copy"};
    fs::copy(dir.path, copy.path / "till2", fs::copy_options::recursive);
    EXPECT_FALSE(ims::offline_queue_of(copy.path / "till2").till_number());
    EXPECT_EQ(queue.till_number(), 4);

    // No folder name and no file of the queue is taken for a bill or a hidden bill.
    for (const std::string& name : ims::list_folder(queue.folder())) {
        EXPECT_FALSE(ims::is_bill_entry(name)) << name;
        EXPECT_FALSE(ims::hidden_bill_number(name)) << name;
    }
    EXPECT_FALSE(ims::is_bill_entry(ims::kOfflineFolderName));
}

TEST(OfflineQueue, ServerAwayIsToldFromARefusalAndFromALostCommit) {
    EXPECT_TRUE(ims::server_away(ims::OpenError("gone")));
    EXPECT_TRUE(ims::server_away(ims::ServerError("server closed the connection")));
    EXPECT_TRUE(ims::server_away(ims::ServerError("terminating connection", "57P01")));
    EXPECT_FALSE(ims::server_away(ims::ServerError("duplicate key", "23505")));
    EXPECT_FALSE(ims::server_away(ims::CommitUnknown("lost")));
    EXPECT_FALSE(ims::server_away(std::runtime_error("disk full")));
}

TEST(OfflineSale, TheBillFileIsTheUsualOneAndTheSaleWaits) {
    OfflineShop shop;
    const ims::OfflineSold sold = shop.sell(shop.rice, "3");
    EXPECT_EQ(sold.number, shop.till() * kBlock + 1);
    EXPECT_TRUE(sold.failure.empty()) << sold.failure;
    EXPECT_EQ(shop.entries(), std::vector<std::string>{ims::bill_file_name(sold.number)});
    EXPECT_EQ(read_file(shop.bills / ims::bill_file_name(sold.number)),
              ims::test::bill_file(sold.number));
    const std::vector<QueuedSale> waiting = shop.queue.waiting();
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].text, sold.text);
    EXPECT_EQ(waiting[0].lines.size(), 1u);
    EXPECT_EQ(shop.stock(shop.rice), (ims::Row{"10", "Active"}));
}

TEST(OfflineSale, SentOldestFirstStockExactRecordExactQueueEmpty) {
    OfflineShop shop;
    std::vector<ims::OfflineSold> sold;
    sold.push_back(shop.sell(shop.rice, "3"));
    sold.push_back(shop.sell(shop.rice, "2"));
    sold.push_back(ims::sell_offline(shop.queue, shop.bills, kBill,
                                     {{shop.rice, "Rice", "1"}, {shop.salt, "Salt", "2"}}));
    EXPECT_EQ(shop.queue.waiting_count(), 3u);

    const ims::SendRound round = shop.send();
    EXPECT_EQ(round.sent, 3);
    EXPECT_EQ(round.already, 0);
    EXPECT_EQ(shop.queue.waiting_count(), 0u);
    EXPECT_EQ(shop.stock(shop.rice), (ims::Row{"4", "Active"}));
    EXPECT_EQ(shop.stock(shop.salt), (ims::Row{"0", "Inactive"}));
    std::vector<ims::Row> expected;
    // The record holds each bill file's bytes: the text and its final line break.
    for (const ims::OfflineSold& s : sold)
        expected.push_back({std::to_string(s.number), s.text + "\n"});
    EXPECT_EQ(shop.records(), expected);
    // Nothing is sent twice.
    EXPECT_EQ(shop.send().sent, 0);
    EXPECT_EQ(shop.stock(shop.rice), (ims::Row{"4", "Active"}));
    EXPECT_EQ(shop.records().size(), 3u);
    // The bill files stay as they were.
    EXPECT_EQ(shop.entries().size(), 3u);
    ims::Connection db = shop.open();
    EXPECT_TRUE(ims::unshown_oversold_lines(db).empty());
}

TEST(OfflineSale, StockBelowZeroIsRecordedAndListed) {
    OfflineShop shop;
    const ims::OfflineSold sold =
        ims::sell_offline(shop.queue, shop.bills, kBill, {{shop.salt, "Salt", "5"}});
    EXPECT_EQ(shop.send().sent, 1);
    EXPECT_EQ(shop.stock(shop.salt), (ims::Row{"-3", "Inactive"}));
    EXPECT_EQ(shop.records().size(), 1u);
    ims::Connection db = shop.open();
    const std::vector<ims::OversoldLine> lines = ims::unshown_oversold_lines(db);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].number, std::to_string(sold.number));
    EXPECT_EQ(lines[0].pid, shop.salt);
    EXPECT_EQ(lines[0].name, "Salt");
    EXPECT_EQ(lines[0].stock, "-3");
    ims::mark_oversold_lines_shown(db, lines[0].order);
    EXPECT_TRUE(ims::unshown_oversold_lines(db).empty());
    EXPECT_EQ(db.query(R"(SELECT count(*) FROM "oversold_line")").cell(0, 0), "1");
}

class KilledWhileSaving : public testing::TestWithParam<OfflineStep> {};

// A till killed at each step of an offline sale: after the next start (hidden bills settled,
// the queue's bill files put back, the queue sent) the sale is there exactly once, or not at
// all when it was killed before it was queued.
TEST_P(KilledWhileSaving, TheSaleIsThereOnceOrNotAtAll) {
    OfflineShop shop;
    const OfflineStep at = GetParam();
    ASSERT_TRUE(killed_in_child([&] {
        shop.sell(shop.rice, "3", [at](OfflineStep step) {
            if (step == at) die();
        });
    }));
    const bool made = at == OfflineStep::queued || at == OfflineStep::linked;
    {
        ims::Connection db = shop.open();
        ims::settle_hidden_bills(db, shop.bills);
    }
    ims::restore_offline_bills(shop.queue, shop.bills);
    shop.send();
    const std::int64_t number = shop.till() * kBlock + 1;
    if (made) {
        EXPECT_EQ(shop.entries(), std::vector<std::string>{ims::bill_file_name(number)});
        EXPECT_EQ(read_file(shop.bills / ims::bill_file_name(number)),
                  ims::test::bill_file(number));
        EXPECT_EQ(shop.records().size(), 1u);
        EXPECT_EQ(shop.stock(shop.rice), (ims::Row{"7", "Active"}));
    } else {
        EXPECT_TRUE(shop.entries().empty());
        EXPECT_TRUE(shop.records().empty());
        EXPECT_EQ(shop.stock(shop.rice), (ims::Row{"10", "Active"}));
    }
    EXPECT_EQ(shop.queue.waiting_count(), 0u);
    // The next sale takes the next number: none is given twice.
    EXPECT_EQ(shop.sell(shop.rice, "1").number, number + 1);
}

INSTANTIATE_TEST_SUITE_P(EachStep, KilledWhileSaving,
                         testing::Values(OfflineStep::number_taken, OfflineStep::text_written,
                                         OfflineStep::queued, OfflineStep::linked));

class KilledWhileSending : public testing::TestWithParam<SendStep> {};

TEST_P(KilledWhileSending, EverySaleIsRecordedOnce) {
    OfflineShop shop;
    shop.sell(shop.rice, "3");
    shop.sell(shop.rice, "2");
    const SendStep at = GetParam();
    int seen = 0;
    // Killed at the step of the second sale: the first is sent and gone.
    ASSERT_TRUE(killed_in_child([&] {
        shop.send([&](SendStep step) {
            if (step == at && ++seen == 2) die();
        });
    }));
    EXPECT_EQ(shop.queue.waiting_count(), 1u);
    const ims::SendRound round = shop.send();
    EXPECT_EQ(round.sent + round.already, 1);
    EXPECT_EQ(round.already, at == SendStep::committed ? 1 : 0);
    EXPECT_EQ(shop.queue.waiting_count(), 0u);
    EXPECT_EQ(shop.records().size(), 2u);
    EXPECT_EQ(shop.stock(shop.rice), (ims::Row{"5", "Active"}));
}

INSTANTIATE_TEST_SUITE_P(EachStep, KilledWhileSending,
                         testing::Values(SendStep::before_commit, SendStep::committed));

TEST(OfflineSale, ALostCommitAnswerWhileSendingIsSettledOnce) {
    for (const auto lose :
         {ims::test::CommitRelay::Lose::answer, ims::test::CommitRelay::Lose::commit}) {
        OfflineShop shop;
        shop.sell(shop.rice, "3");
        ims::test::CommitRelay relay(shop.server.folder());
        {
            ims::Connection db =
                ims::open_database(ims::database_server(relay.conninfo(shop.conninfo)));
            relay.arm(lose);
            EXPECT_THROW(ims::send_offline_sales(db, shop.queue), ims::CommitUnknown);
        }
        EXPECT_EQ(shop.queue.waiting_count(), 1u);
        const ims::SendRound round = shop.send();
        EXPECT_EQ(round.already, lose == ims::test::CommitRelay::Lose::answer ? 1 : 0);
        EXPECT_EQ(round.sent + round.already, 1);
        EXPECT_EQ(shop.queue.waiting_count(), 0u);
        EXPECT_EQ(shop.records().size(), 1u);
        EXPECT_EQ(shop.stock(shop.rice), (ims::Row{"7", "Active"}));
    }
}

TEST(OfflineSale, TwoTillsOfflineAtOnceTakeDistinctNumbersAndBothAreSent) {
    OfflineShop shop;
    // A second till: its own folder, its own till number, the same server.
    ims::test::TempFolder other{"offline-other"};
    fs::create_directory(other.path / "bill");
    const ims::OfflineQueue second = ims::offline_queue_of(other.path);
    {
        ims::Connection db = shop.open();
        second.keep_till_number(ims::new_till_number(db));
    }
    EXPECT_NE(*second.till_number(), shop.till());
    const ims::OfflineSold a = shop.sell(shop.rice, "3");
    const ims::OfflineSold b =
        ims::sell_offline(second, other.path / "bill", kBill, {{shop.rice, "Rice", "4"}});
    EXPECT_NE(a.number, b.number);
    ims::Connection db = shop.open();
    EXPECT_EQ(ims::send_offline_sales(db, second).sent, 1);
    EXPECT_EQ(ims::send_offline_sales(db, shop.queue).sent, 1);
    EXPECT_EQ(shop.stock(shop.rice), (ims::Row{"3", "Active"}));
    EXPECT_EQ(shop.records().size(), 2u);
}

TEST(OfflineSale, TwoSendersOfOneQueueSendEachSaleOnce) {
    OfflineShop shop;
    for (int i = 0; i < 5; ++i) shop.sell(shop.rice, "1");
    std::vector<pid_t> children;
    for (int c = 0; c < 3; ++c) {
        const pid_t child = ::fork();
        if (child == 0) {
            try {
                shop.send();
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) ::waitpid(child, nullptr, 0);
    shop.send();
    EXPECT_EQ(shop.queue.waiting_count(), 0u);
    EXPECT_EQ(shop.records().size(), 5u);
    EXPECT_EQ(shop.stock(shop.rice), (ims::Row{"5", "Active"}));
}

// A product deleted meanwhile, or one whose stock does not read as a whole number: the sale is
// recorded all the same, nothing else is changed, and each line is listed for the
// administrator.
TEST(OfflineSale, AProductGoneOrAStockThatDoesNotReadIsListedNotDropped) {
    OfflineShop shop;
    const ims::OfflineSold sold = ims::sell_offline(
        shop.queue, shop.bills, kBill, {{shop.rice, "Rice", "3"}, {shop.salt, "Salt", "1"}});
    {
        ims::Connection db = shop.open();
        db.run(R"(DELETE FROM "product" WHERE "pid" = ?)", {std::stoll(shop.rice)});
        db.run(R"(UPDATE "product" SET "qty" = 'many' WHERE "pid" = ?)", {std::stoll(shop.salt)});
    }
    EXPECT_EQ(shop.send().sent, 1);
    EXPECT_EQ(shop.records().size(), 1u);
    EXPECT_EQ(shop.stock(shop.salt), (ims::Row{"many", "Active"}));
    ims::Connection db = shop.open();
    const std::vector<ims::OversoldLine> lines = ims::unshown_oversold_lines(db);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].pid, shop.rice);
    EXPECT_EQ(lines[0].name, "Rice");
    EXPECT_EQ(lines[0].stock, "");
    EXPECT_EQ(lines[1].pid, shop.salt);
    EXPECT_EQ(lines[1].stock, "many");
    EXPECT_EQ(lines[1].number, std::to_string(sold.number));
}

// A waiting sale whose number the server holds with another text (a bill no till of this
// queue made) is a clash: it stays in the queue for the administrator, round after round, and
// the sales before and after it are sent all the same; its stock is never taken.
TEST(OfflineSale, AClashStaysQueuedAndTheOtherSalesAreSent) {
    OfflineShop shop;
    const ims::OfflineSold first = shop.sell(shop.rice, "1");
    const ims::OfflineSold clash = shop.sell(shop.rice, "2");
    const ims::OfflineSold last = shop.sell(shop.rice, "3");
    {
        ims::Connection db = shop.open();
        ims::record_bill(db, std::to_string(clash.number), "another bill\n");
    }
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const ims::SendRound sent = shop.send();
        EXPECT_EQ(sent.sent, round == 0 ? 2 : 0);
        EXPECT_EQ(sent.clashes, std::vector<std::int64_t>{clash.number});
        const std::vector<QueuedSale> waiting = shop.queue.waiting();
        ASSERT_EQ(waiting.size(), 1u);
        EXPECT_EQ(waiting[0].number, clash.number);
        EXPECT_EQ(waiting[0].text, clash.text);
        EXPECT_EQ(shop.stock(shop.rice), (ims::Row{"6", "Active"}));
        EXPECT_EQ(shop.records(),
                  (std::vector<ims::Row>{{std::to_string(clash.number), "another bill\n"},
                                         {std::to_string(first.number), first.text + "\n"},
                                         {std::to_string(last.number), last.text + "\n"}}));
    }
}

// A line whose product id no product can have (not a whole number) is recorded with its sale
// and listed, like a product gone; the other lines lower their stock as ever.
TEST(OfflineSale, ALineNoProductCanHaveIsListedWithItsSale) {
    OfflineShop shop;
    const ims::OfflineSold sold = ims::sell_offline(shop.queue, shop.bills, kBill,
                                                    {{"x7", "Tea", "2"}, {shop.rice, "Rice", "4"}});
    EXPECT_EQ(shop.send().sent, 1);
    EXPECT_EQ(shop.records().size(), 1u);
    EXPECT_EQ(shop.stock(shop.rice), (ims::Row{"6", "Active"}));
    ims::Connection db = shop.open();
    const std::vector<ims::OversoldLine> lines = ims::unshown_oversold_lines(db);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].number, std::to_string(sold.number));
    EXPECT_EQ(lines[0].pid, "x7");
    EXPECT_EQ(lines[0].name, "Tea");
    EXPECT_EQ(lines[0].stock, "");
}

// What the queue cannot trust stops it, never guessed past: the end of the till's own range,
// a counter that does not read, and a waiting sale under another number's name.
TEST(OfflineQueue, ItStopsAtWhatItCannotTrust) {
    ims::test::TempFolder dir{"offline-trust"};
    const fs::path bills = dir.path / "bill";
    fs::create_directory(bills);
    const ims::OfflineQueue queue = ims::offline_queue_of(dir.path);
    queue.keep_till_number(4);
    const fs::path counter = queue.folder() / "counter";

    std::ofstream(counter) << kBlock - 2 << "\n";
    EXPECT_EQ(queue.take_number(bills), 4 * kBlock + kBlock - 1);  // the range's last
    EXPECT_THROW(queue.take_number(bills), std::runtime_error);
    for (const std::string bad : {"", "x\n", "-3\n", "07\n"}) {
        std::ofstream(counter, std::ios::trunc) << bad;
        EXPECT_THROW(queue.take_number(bills), std::runtime_error) << bad;
    }

    const QueuedSale sale{4 * kBlock + 1, "bill text", {{"3", "Rice", "1"}}};
    queue.queue(sale);
    ASSERT_EQ(queue.waiting().size(), 1u);
    fs::rename(queue.folder() / (std::to_string(sale.number) + ".sale"),
               queue.folder() / (std::to_string(sale.number + 1) + ".sale"));
    EXPECT_THROW(queue.waiting(), std::runtime_error);
}

// The next start puts back the bill file of a waiting sale from the queue's own text: a hidden
// bill of its number holding anything else (cut short by a kill while it was written) is
// removed, never linked in.
TEST(OfflineSale, ABillFileIsPutBackFromTheQueuesTextOnly) {
    OfflineShop shop;
    const std::int64_t number = shop.till() * kBlock + 1;
    const QueuedSale sale{
        number, ims::compose_bill_text(kBill, number), {{shop.rice, "Rice", "3"}}};
    shop.queue.queue(sale);
    const std::string hidden = "." + ims::bill_file_name(number) + ".AbCdEf";
    ims::test::write_file(shop.bills / hidden, sale.text.substr(0, sale.text.size() / 2));
    EXPECT_EQ(ims::restore_offline_bills(shop.queue, shop.bills), 1);
    EXPECT_EQ(shop.entries(), std::vector<std::string>{ims::bill_file_name(number)});
    EXPECT_EQ(read_file(shop.bills / ims::bill_file_name(number)), sale.text + "\n");
}

// A sale the queue could not take (the disk refused it) is no sale: its bill file is removed
// with it, and nothing waits.
TEST(OfflineSale, ASaleTheQueueRefusedLeavesNoBill) {
    OfflineShop shop;
    EXPECT_THROW(shop.sell(shop.rice, "3",
                           [&](OfflineStep step) {
                               if (step != OfflineStep::text_written) return;
                               // The queue's file for this number cannot be written.
                               for (const std::string& name : ims::list_hidden_bills(shop.bills))
                                   fs::create_directory(
                                       shop.queue.folder() /
                                       (std::to_string(*ims::hidden_bill_number(name)) + ".sale"));
                           }),
                 std::runtime_error);
    EXPECT_TRUE(shop.entries().empty());
    EXPECT_EQ(shop.stock(shop.rice), (ims::Row{"10", "Active"}));
}

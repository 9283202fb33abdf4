// Selling a cart: the stock each line writes, and writing a bill's stock all or nothing after
// checking that nobody changed it since it was picked and that the bill's number is still
// free; on ims.db and on a server alike, also while another till sells the same products.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "data/schema.h"
#include "data/sqlite.h"
#include "engines.h"
#include "pos/sale.h"
#include "rows.h"
#include "temp_folder.h"

namespace {

using ims::BillStock;
using ims::CartLine;
using ims::StockWrite;
using ims::WrittenStock;
using ims::test::Engine;

CartLine line(const std::string& pid, const std::string& qty, const std::string& stock) {
    return {pid, "Product " + pid, "2", qty, stock};
}

// A shop database on one engine with the given products (name "Product {pid}"), pids 1, 2, ...,
// and its bill folder.
struct Shop {
    ims::test::EngineShop engine;
    ims::Connection& connection = engine.db();
    ims::test::TempFolder bills{"sale-bills"};
    Shop(Engine e, const std::vector<std::string>& stocks) : engine(e) {
        for (std::size_t i = 0; i < stocks.size(); ++i)
            ims::test::add_row(
                connection, ims::Table::product,
                {"Grocery", "Acme", "Product " + std::to_string(i + 1), "2", stocks[i], "Active"});
    }
    // qty and status of one product.
    std::vector<std::string> stock(const std::string& pid) {
        const std::vector<ims::Row> rows = connection.query(
            "SELECT qty, status FROM product WHERE pid = ?", {std::int64_t{std::stoll(pid)}});
        if (rows.empty()) return {"<gone>"};
        return rows[0];
    }
    void exec(const std::string& sql) { connection.run(sql); }
};

// The stock write of a bill as the till makes it: the bill waits in the shop's bill folder
// under a number no other call takes, and goes into the record when the shop keeps one.
BillStock write_bill(ims::Connection& db, const Shop& shop, const std::vector<StockWrite>& writes,
                     WrittenStock& written, std::function<void(ims::BillStep)> step = {}) {
    static std::atomic<std::int64_t> numbers{1000};
    const std::int64_t number = numbers++;
    const ims::WaitingBill bill{"." + std::to_string(number) + ".txt.Test00", number,
                                ims::keeps_bill_records(db)};
    const std::string text = "bill " + std::to_string(number) + "\n";
    return ims::write_bill_stock(db, {writes, written, bill, shop.bills.path, std::move(step),
                                      ims::keeps_bill_texts(db), text});
}
BillStock write_bill(Shop& shop, const std::vector<StockWrite>& writes, WrittenStock& written) {
    return write_bill(shop.connection, shop, writes, written);
}

bool is_written(const BillStock& result) {
    return std::holds_alternative<ims::StockWritten>(result);
}

class WriteStock : public ::testing::TestWithParam<Engine> {};
INSTANTIATE_TEST_SUITE_P(Engines, WriteStock, ims::test::kBothEngines, ims::test::engine_name);

std::vector<StockWrite> writes_of(const std::vector<CartLine>& lines) {
    std::vector<StockWrite> writes;
    for (const CartLine& l : lines) writes.push_back(ims::stock_write(l));
    return writes;
}

}  // namespace

TEST(StockWrite, CapturedStockMinusQuantity) {
    struct Case {
        std::string qty, stock, left, status;
    };
    const Case cases[] = {
        {"2", "10", "8", "Active"},
        {"10", "10", "0", "Inactive"},
        {" 007 ", "7", "0", "Inactive"},
        {"-2", "5", "7", "Active"},
        {"0", "0", "0", "Inactive"},
        {"3", " 0010", "7", "Active"},
        // Beyond 64 bits the figure stays exact.
        {"-99999999999999999999", "10", "100000000000000000009", "Active"},
        {"-1", "9223372036854775807", "9223372036854775808", "Active"},
        {"99999999999999999999", "99999999999999999999", "0", "Inactive"},
        // At the ends of 64 bits, inside and just past them.
        {"9223372036854775807", "-1", "-9223372036854775808", "Active"},
        {"1", "-9223372036854775808", "-9223372036854775809", "Active"},
        {"-9223372036854775808", "0", "9223372036854775808", "Active"},
        {"+9223372036854775807", "9223372036854775807", "0", "Inactive"},
    };
    for (const Case& c : cases) {
        const StockWrite w = ims::stock_write(line("4", c.qty, c.stock));
        EXPECT_EQ(w.qty, c.left) << c.qty << " of " << c.stock;
        EXPECT_EQ(w.status, c.status) << c.qty << " of " << c.stock;
        EXPECT_EQ(w.captured, c.stock);
        EXPECT_EQ(w.pid, "4");
    }
    EXPECT_THROW(ims::stock_write(line("4", "abc", "10")), std::runtime_error);
    EXPECT_THROW(ims::stock_write(line("4", "1", "4.0")), std::runtime_error);
}

TEST_P(WriteStock, UnchangedStockIsWrittenAndRemembered) {
    Shop shop(GetParam(), {"10", "5", "3"});
    WrittenStock written;
    const auto writes =
        writes_of({line("1", "2", "10"), line("2", "-2", "5"), line("3", "3", "3")});

    EXPECT_TRUE(is_written(write_bill(shop, writes, written)));

    EXPECT_EQ(shop.stock("1"), (std::vector<std::string>{"8", "Active"}));
    EXPECT_EQ(shop.stock("2"), (std::vector<std::string>{"7", "Active"}));
    EXPECT_EQ(shop.stock("3"), (std::vector<std::string>{"0", "Inactive"}));
    EXPECT_EQ(written, (WrittenStock{{"1", "8"}, {"2", "7"}, {"3", "0"}}));

    // The same cart again finds what it wrote itself and writes the same values.
    EXPECT_TRUE(is_written(write_bill(shop, writes, written)));
    EXPECT_EQ(shop.stock("1"), (std::vector<std::string>{"8", "Active"}));
    EXPECT_EQ(shop.stock("3"), (std::vector<std::string>{"0", "Inactive"}));
}

TEST_P(WriteStock, ChangedStockWritesNothingAndNamesTheFirstChange) {
    Shop shop(GetParam(), {"10", "10", "10"});
    shop.exec("UPDATE product SET qty = '50' WHERE pid = 2");
    shop.exec("UPDATE product SET qty = '0' WHERE pid = 3");
    WrittenStock written{{"1", "4"}};
    const auto writes =
        writes_of({line("1", "1", "10"), line("2", "1", "10"), line("3", "1", "10")});

    const BillStock result = write_bill(shop, writes, written);

    const auto* changed = std::get_if<ims::StockChanged>(&result);
    ASSERT_TRUE(changed != nullptr);
    EXPECT_EQ(changed->name, "Product 2");
    EXPECT_EQ(changed->stored, "50");
    EXPECT_EQ(shop.stock("1")[0], "10");
    EXPECT_EQ(shop.stock("2")[0], "50");
    EXPECT_EQ(shop.stock("3")[0], "0");
    EXPECT_EQ(written, (WrittenStock{{"1", "4"}}));
}

TEST_P(WriteStock, OnlyTheLastValueThisWindowWroteCounts) {
    Shop shop(GetParam(), {"10"});
    WrittenStock written;
    ASSERT_TRUE(is_written(write_bill(shop, writes_of({line("1", "2", "10")}), written)));
    ASSERT_TRUE(is_written(write_bill(shop, writes_of({line("1", "3", "10")}), written)));
    EXPECT_EQ(shop.stock("1")[0], "7");
    // Someone else puts back the figure this window wrote first: that is a change too.
    shop.exec("UPDATE product SET qty = '8' WHERE pid = 1");
    const BillStock result = write_bill(shop, writes_of({line("1", "3", "10")}), written);
    const auto* changed = std::get_if<ims::StockChanged>(&result);
    ASSERT_TRUE(changed != nullptr);
    EXPECT_EQ(changed->stored, "8");
}

TEST_P(WriteStock, AFailingLineWritesNoneOfTheOthers) {
    Shop shop(GetParam(), {"10", "10", "10"});
    if (shop.engine.on_server()) {
        shop.exec(
            "CREATE FUNCTION no_second() RETURNS trigger LANGUAGE plpgsql AS"
            " $$ BEGIN IF OLD.pid = 2 THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$");
        shop.exec(
            "CREATE TRIGGER no_second BEFORE UPDATE ON product FOR EACH ROW"
            " EXECUTE FUNCTION no_second()");
    } else {
        shop.exec(
            "CREATE TRIGGER no_second BEFORE UPDATE ON product WHEN OLD.pid = 2"
            " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    WrittenStock written;
    const auto writes =
        writes_of({line("1", "1", "10"), line("2", "1", "10"), line("3", "1", "10")});

    EXPECT_EQ(ims::test::failure_of([&] { write_bill(shop, writes, written); }), "refused");

    for (const char* pid : {"1", "2", "3"}) EXPECT_EQ(shop.stock(pid)[0], "10") << pid;
    EXPECT_TRUE(written.empty());
    EXPECT_TRUE(ims::recorded_bills(shop.connection).empty());
    // No transaction is left open: another till writes at once.
    ims::Connection other = ims::open_database(shop.engine.place());
    EXPECT_EQ(other.run("UPDATE product SET qty = '9' WHERE pid = 1"), 1);
}

TEST_P(WriteStock, GoneProductIsLeftGone) {
    Shop shop(GetParam(), {"10", "10"});
    shop.exec("DELETE FROM product WHERE pid = 1");
    WrittenStock written;
    EXPECT_TRUE(is_written(
        write_bill(shop, writes_of({line("1", "1", "10"), line("2", "4", "10")}), written)));
    EXPECT_EQ(shop.stock("1"), std::vector<std::string>{"<gone>"});
    EXPECT_EQ(shop.stock("2")[0], "6");
}

TEST_P(WriteStock, FigureBeyond64BitsIsStoredExactly) {
    Shop shop(GetParam(), {"10"});
    WrittenStock written;
    const auto writes = writes_of({line("1", "-99999999999999999999", "10")});
    ASSERT_TRUE(is_written(write_bill(shop, writes, written)));
    EXPECT_EQ(shop.stock("1"), (std::vector<std::string>{"100000000000000000009", "Active"}));
    // And a repeated bill recognises it.
    EXPECT_TRUE(is_written(write_bill(shop, writes, written)));
}

// The bill goes into the record with its stock, in the same transaction: just before the
// commit another program sees neither; after it, both.
TEST_P(WriteStock, TheRecordCommitsWithTheStock) {
    Shop shop(GetParam(), {"10"});
    WrittenStock written;
    std::vector<std::string> seen;
    const BillStock result = write_bill(
        shop.connection, shop, writes_of({line("1", "3", "10")}), written, [&](ims::BillStep step) {
            ims::Connection other = ims::open_database(shop.engine.place());
            seen.push_back(std::to_string(static_cast<int>(step)) + " " +
                           other.query("SELECT qty FROM product").at(0).at(0) + " " +
                           std::to_string(ims::recorded_bills(other).size()));
        });
    EXPECT_TRUE(is_written(result));
    EXPECT_EQ(seen, std::vector<std::string>{"1 10 0"});  // told before_commit only
    EXPECT_EQ(shop.stock("1")[0], "7");
    const std::vector<ims::WaitingBill> recorded = ims::recorded_bills(shop.connection);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].file, "." + std::to_string(recorded[0].number) + ".txt.Test00");
}

// A number that a file in the folder or another till's committed bill holds writes nothing.
TEST_P(WriteStock, ATakenNumberWritesNothing) {
    Shop shop(GetParam(), {"10"});
    WrittenStock written;
    const auto writes = writes_of({line("1", "3", "10")});
    auto sell_as = [&](std::int64_t number) {
        return ims::write_bill_stock(
            shop.connection,
            {writes, written, {".x", number, true}, shop.bills.path, {}, false, {}});
    };
    std::ofstream(shop.bills.path / "7.txt") << "an earlier bill\n";
    shop.exec(R"(INSERT INTO "committed_bill" ("file", "number") VALUES ('.8.txt.AbCdEf', '8'))");

    EXPECT_TRUE(std::holds_alternative<ims::NumberTaken>(sell_as(7)));
    EXPECT_TRUE(std::holds_alternative<ims::NumberTaken>(sell_as(8)));
    EXPECT_EQ(shop.stock("1")[0], "10");
    EXPECT_TRUE(written.empty());
    EXPECT_EQ(ims::recorded_bills(shop.connection).size(), 1u);

    EXPECT_TRUE(is_written(sell_as(9)));
    EXPECT_EQ(shop.stock("1")[0], "7");
    EXPECT_EQ(ims::recorded_bills(shop.connection).size(), 2u);
}

// Two tills sell the same product at once: the second waits for the first one's transaction,
// then finds the stock its cart captured gone stale and writes nothing; a cart picked afresh
// sells. No unit is lost or sold twice.
TEST_P(WriteStock, ASaleAtAnotherTillMeanwhileMakesTheStockStale) {
    Shop shop(GetParam(), {"10", "10"});
    ims::Connection other = ims::open_database(shop.engine.place());
    // The other till is in the middle of its bill: it holds what its write needs.
    if (shop.engine.on_server()) {
        other.run("BEGIN");
        other.run("SELECT qty FROM product WHERE pid IN (1, 2) ORDER BY pid FOR UPDATE");
    } else {
        other.run("BEGIN IMMEDIATE");
    }
    // Ours, from the same stock of 10, waits meanwhile.
    std::future<BillStock> ours = std::async(std::launch::async, [&] {
        ims::Connection till = ims::open_database(shop.engine.place());
        WrittenStock written;
        return write_bill(till, shop, writes_of({line("2", "1", "10"), line("1", "4", "10")}),
                          written);
    });
    EXPECT_EQ(ours.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
    other.run("UPDATE product SET qty = '7', status = 'Active' WHERE pid = 1");
    other.run("COMMIT");

    const BillStock result = ours.get();
    const auto* changed = std::get_if<ims::StockChanged>(&result);
    ASSERT_TRUE(changed != nullptr);
    EXPECT_EQ(changed->name, "Product 1");
    EXPECT_EQ(changed->stored, "7");
    EXPECT_EQ(shop.stock("1")[0], "7");
    EXPECT_EQ(shop.stock("2")[0], "10");

    // Picked again at 7, the line sells.
    WrittenStock written;
    EXPECT_TRUE(is_written(
        write_bill(shop, writes_of({line("2", "1", "10"), line("1", "4", "7")}), written)));
    EXPECT_EQ(shop.stock("1"), (std::vector<std::string>{"3", "Active"}));
    EXPECT_EQ(shop.stock("2"), (std::vector<std::string>{"9", "Active"}));
}

// Carts that hold the same products in opposite orders: each till waits for the other's whole
// bill instead of the two holding what the other needs.
TEST_P(WriteStock, OppositeCartsAtTwoTillsBothComeThrough) {
    Shop shop(GetParam(), {"100", "100"});
    for (int round = 0; round < 20; ++round) {
        const std::string before = shop.stock("1")[0];
        const std::string before2 = shop.stock("2")[0];
        auto sell = [&](const std::vector<CartLine>& cart) {
            ims::Connection till = ims::open_database(shop.engine.place());
            WrittenStock written;
            return write_bill(till, shop, writes_of(cart), written);
        };
        const long long a = std::stoll(before);
        const long long b = std::stoll(before2);
        auto first =
            std::async(std::launch::async, sell,
                       std::vector<CartLine>{line("1", "1", before), line("2", "1", before2)});
        auto second =
            std::async(std::launch::async, sell,
                       std::vector<CartLine>{line("2", "1", before2), line("1", "1", before)});
        const BillStock r1 = first.get();
        const BillStock r2 = second.get();
        // Exactly one sells; the other finds its stock stale. Nothing fails.
        EXPECT_NE(is_written(r1), is_written(r2)) << "round " << round;
        EXPECT_TRUE(is_written(r1) || std::holds_alternative<ims::StockChanged>(r1));
        EXPECT_TRUE(is_written(r2) || std::holds_alternative<ims::StockChanged>(r2));
        EXPECT_EQ(shop.stock("1")[0], std::to_string(a - 1));
        EXPECT_EQ(shop.stock("2")[0], std::to_string(b - 1));
    }
}

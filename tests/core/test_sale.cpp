// Selling a cart: the stock each line writes, and writing a bill's stock all or nothing after
// checking that nobody changed it since it was picked; on ims.db and on a server alike, also
// while another till sells the same products.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "data/schema.h"
#include "data/sqlite.h"
#include "engines.h"
#include "pos/sale.h"
#include "rows.h"

namespace {

using ims::CartLine;
using ims::StockWrite;
using ims::WrittenStock;
using ims::test::Engine;

CartLine line(const std::string& pid, const std::string& qty, const std::string& stock) {
    return {pid, "Product " + pid, "2", qty, stock};
}

// A shop database on one engine with the given products (name "Product {pid}"), pids 1, 2, ...
struct Shop {
    ims::test::EngineShop engine;
    ims::Connection& connection = engine.db();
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

    EXPECT_FALSE(ims::write_stock(shop.connection, writes, written).has_value());

    EXPECT_EQ(shop.stock("1"), (std::vector<std::string>{"8", "Active"}));
    EXPECT_EQ(shop.stock("2"), (std::vector<std::string>{"7", "Active"}));
    EXPECT_EQ(shop.stock("3"), (std::vector<std::string>{"0", "Inactive"}));
    EXPECT_EQ(written, (WrittenStock{{"1", "8"}, {"2", "7"}, {"3", "0"}}));

    // The same cart again finds what it wrote itself and writes the same values.
    EXPECT_FALSE(ims::write_stock(shop.connection, writes, written).has_value());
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

    const auto changed = ims::write_stock(shop.connection, writes, written);

    ASSERT_TRUE(changed.has_value());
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
    ASSERT_FALSE(ims::write_stock(shop.connection, writes_of({line("1", "2", "10")}), written));
    ASSERT_FALSE(ims::write_stock(shop.connection, writes_of({line("1", "3", "10")}), written));
    EXPECT_EQ(shop.stock("1")[0], "7");
    // Someone else puts back the figure this window wrote first: that is a change too.
    shop.exec("UPDATE product SET qty = '8' WHERE pid = 1");
    const auto changed =
        ims::write_stock(shop.connection, writes_of({line("1", "3", "10")}), written);
    ASSERT_TRUE(changed.has_value());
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

    EXPECT_EQ(ims::test::failure_of([&] { ims::write_stock(shop.connection, writes, written); }),
              "refused");

    for (const char* pid : {"1", "2", "3"}) EXPECT_EQ(shop.stock(pid)[0], "10") << pid;
    EXPECT_TRUE(written.empty());
    // No transaction is left open: another till writes at once.
    ims::Connection other = ims::open_database(shop.engine.place());
    EXPECT_EQ(other.run("UPDATE product SET qty = '9' WHERE pid = 1"), 1);
}

TEST_P(WriteStock, GoneProductIsLeftGone) {
    Shop shop(GetParam(), {"10", "10"});
    shop.exec("DELETE FROM product WHERE pid = 1");
    WrittenStock written;
    EXPECT_FALSE(ims::write_stock(
        shop.connection, writes_of({line("1", "1", "10"), line("2", "4", "10")}), written));
    EXPECT_EQ(shop.stock("1"), std::vector<std::string>{"<gone>"});
    EXPECT_EQ(shop.stock("2")[0], "6");
}

TEST_P(WriteStock, FigureBeyond64BitsIsStoredExactly) {
    Shop shop(GetParam(), {"10"});
    WrittenStock written;
    const auto writes = writes_of({line("1", "-99999999999999999999", "10")});
    ASSERT_FALSE(ims::write_stock(shop.connection, writes, written));
    EXPECT_EQ(shop.stock("1"), (std::vector<std::string>{"100000000000000000009", "Active"}));
    // And a repeated bill recognises it.
    EXPECT_FALSE(ims::write_stock(shop.connection, writes, written));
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
    std::future<std::optional<ims::StockChanged>> ours = std::async(std::launch::async, [&] {
        ims::Connection till = ims::open_database(shop.engine.place());
        WrittenStock written;
        return ims::write_stock(till, writes_of({line("2", "1", "10"), line("1", "4", "10")}),
                                written);
    });
    EXPECT_EQ(ours.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
    other.run("UPDATE product SET qty = '7', status = 'Active' WHERE pid = 1");
    other.run("COMMIT");

    const std::optional<ims::StockChanged> changed = ours.get();
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(changed->name, "Product 1");
    EXPECT_EQ(changed->stored, "7");
    EXPECT_EQ(shop.stock("1")[0], "7");
    EXPECT_EQ(shop.stock("2")[0], "10");

    // Picked again at 7, the line sells.
    WrittenStock written;
    EXPECT_FALSE(ims::write_stock(shop.connection,
                                  writes_of({line("2", "1", "10"), line("1", "4", "7")}), written));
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
            return ims::write_stock(till, writes_of(cart), written);
        };
        const long long a = std::stoll(before);
        const long long b = std::stoll(before2);
        auto first =
            std::async(std::launch::async, sell,
                       std::vector<CartLine>{line("1", "1", before), line("2", "1", before2)});
        auto second =
            std::async(std::launch::async, sell,
                       std::vector<CartLine>{line("2", "1", before2), line("1", "1", before)});
        const auto r1 = first.get();
        const auto r2 = second.get();
        // Exactly one sells; the other finds its stock stale. Nothing fails.
        EXPECT_NE(r1.has_value(), r2.has_value()) << "round " << round;
        EXPECT_EQ(shop.stock("1")[0], std::to_string(a - 1));
        EXPECT_EQ(shop.stock("2")[0], std::to_string(b - 1));
    }
}

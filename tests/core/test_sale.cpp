// Selling a cart: the stock each line writes, and writing a bill's stock all or nothing after
// checking that nobody changed it since it was picked.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/schema.h"
#include "data/sqlite.h"
#include "pos/sale.h"
#include "rows.h"

namespace {

using ims::CartLine;
using ims::StockWrite;
using ims::WrittenStock;

CartLine line(const std::string& pid, const std::string& qty, const std::string& stock) {
    return {pid, "Product " + pid, "2", qty, stock};
}

// A shop database in memory with the given products (name "Product {pid}"), pids 1, 2, ...
struct Shop {
    ims::Connection connection{ims::sqlite_connection(
        SQLite::Database{":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE})};
    SQLite::Database& db = ims::sqlite_database(connection);
    explicit Shop(const std::vector<std::string>& stocks) {
        ims::quoted_names_only(db);
        ims::create_tables(connection);
        for (std::size_t i = 0; i < stocks.size(); ++i)
            ims::test::add_row(
                connection, ims::Table::product,
                {"Grocery", "Acme", "Product " + std::to_string(i + 1), "2", stocks[i], "Active"});
    }
    // qty and status of one product.
    std::vector<std::string> stock(const std::string& pid) {
        SQLite::Statement q(db, "SELECT qty, status FROM product WHERE pid = ?");
        q.bind(1, pid);
        if (!q.executeStep()) return {"<gone>"};
        return {q.getColumn(0).getString(), q.getColumn(1).getString()};
    }
};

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

TEST(WriteStock, UnchangedStockIsWrittenAndRemembered) {
    Shop shop({"10", "5", "3"});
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

TEST(WriteStock, ChangedStockWritesNothingAndNamesTheFirstChange) {
    Shop shop({"10", "10", "10"});
    shop.db.exec("UPDATE product SET qty = '50' WHERE pid = 2");
    shop.db.exec("UPDATE product SET qty = '0' WHERE pid = 3");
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

TEST(WriteStock, OnlyTheLastValueThisWindowWroteCounts) {
    Shop shop({"10"});
    WrittenStock written;
    ASSERT_FALSE(ims::write_stock(shop.connection, writes_of({line("1", "2", "10")}), written));
    ASSERT_FALSE(ims::write_stock(shop.connection, writes_of({line("1", "3", "10")}), written));
    EXPECT_EQ(shop.stock("1")[0], "7");
    // Someone else puts back the figure this window wrote first: that is a change too.
    shop.db.exec("UPDATE product SET qty = '8' WHERE pid = 1");
    const auto changed =
        ims::write_stock(shop.connection, writes_of({line("1", "3", "10")}), written);
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(changed->stored, "8");
}

TEST(WriteStock, AFailingLineWritesNoneOfTheOthers) {
    Shop shop({"10", "10", "10"});
    shop.db.exec(
        "CREATE TRIGGER no_second BEFORE UPDATE ON product WHEN OLD.pid = 2"
        " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    WrittenStock written;
    const auto writes =
        writes_of({line("1", "1", "10"), line("2", "1", "10"), line("3", "1", "10")});

    EXPECT_THROW(ims::write_stock(shop.connection, writes, written), SQLite::Exception);

    for (const char* pid : {"1", "2", "3"}) EXPECT_EQ(shop.stock(pid)[0], "10") << pid;
    EXPECT_TRUE(written.empty());
    EXPECT_NE(sqlite3_get_autocommit(shop.db.getHandle()), 0);  // no transaction left open
}

TEST(WriteStock, GoneProductIsLeftGone) {
    Shop shop({"10", "10"});
    shop.db.exec("DELETE FROM product WHERE pid = 1");
    WrittenStock written;
    EXPECT_FALSE(ims::write_stock(
        shop.connection, writes_of({line("1", "1", "10"), line("2", "4", "10")}), written));
    EXPECT_EQ(shop.stock("1"), std::vector<std::string>{"<gone>"});
    EXPECT_EQ(shop.stock("2")[0], "6");
}

TEST(WriteStock, FigureBeyond64BitsIsStoredExactly) {
    Shop shop({"10"});
    WrittenStock written;
    const auto writes = writes_of({line("1", "-99999999999999999999", "10")});
    ASSERT_FALSE(ims::write_stock(shop.connection, writes, written));
    EXPECT_EQ(shop.stock("1"), (std::vector<std::string>{"100000000000000000009", "Active"}));
    // And a repeated bill recognises it.
    EXPECT_FALSE(ims::write_stock(shop.connection, writes, written));
}

// Opening ims.db, cell texts, bound searches and the "desc" column.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/db.h"
#include "data/records.h"
#include "data/schema.h"
#include "data/sqlite.h"
#include "data/till.h"
#include "rows.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

using ims::Table;
using ims::test::add_row;
using ims::test::TempFolder;

// The message a statement fails with, or "" when it runs.
std::string statement_error(SQLite::Database& db, const std::string& sql) {
    try {
        SQLite::Statement q(db, sql);
        while (q.executeStep()) {
        }
    } catch (const SQLite::Exception& e) {
        return e.what();
    }
    return "";
}

std::vector<std::string> column_of(const std::vector<ims::Row>& rows, std::size_t i) {
    std::vector<std::string> out;
    for (const ims::Row& r : rows) out.push_back(r.at(i));
    return out;
}

}  // namespace

TEST(OpenDb, MissingFileIsCreatedEmptyAndTablesAreMissing) {
    TempFolder dir;
    const std::string path = dir.file("ims.db");
    {
        SQLite::Database db = ims::open_db(path);
        ASSERT_TRUE(fs::exists(path));
        EXPECT_EQ(fs::file_size(path), 0u);
        EXPECT_EQ(statement_error(db, "SELECT pass, utype FROM employee WHERE eid = 'x'"),
                  "no such table: employee");
    }
    // The failed read leaves the empty file behind, still without tables.
    ASSERT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(fs::file_size(path), 0u);
}

TEST(OpenDb, FolderInPlaceOfTheFileCannotBeOpened) {
    TempFolder dir;
    fs::create_directory(dir.path / "ims.db");
    EXPECT_THROW(ims::open_db(dir.file("ims.db")), ims::OpenError);
    EXPECT_TRUE(fs::is_directory(dir.path / "ims.db"));
}

TEST(OpenDb, LocationThatCannotBeCreatedCannotBeOpened) {
    // A regular file as the parent stops even root from creating the database there.
    TempFolder dir;
    std::ofstream(dir.path / "plain") << "x";
    EXPECT_THROW(ims::open_db(dir.file("plain/ims.db")), ims::OpenError);
    EXPECT_THROW(ims::open_db(dir.file("missing/ims.db")), ims::OpenError);
    EXPECT_FALSE(fs::exists(dir.path / "missing"));
}

TEST(OpenDb, OpenErrorIsNotAnSqliteException) {
    // The caller tells a failed opening (silent abandon) from a failed statement (report).
    TempFolder dir;
    fs::create_directory(dir.path / "ims.db");
    try {
        ims::open_db(dir.file("ims.db"));
        FAIL() << "opened a folder";
    } catch (const SQLite::Exception&) {
        FAIL() << "an opening failure must not look like a statement failure";
    } catch (const ims::OpenError& e) {
        EXPECT_NE(std::string(e.what()).find("ims.db"), std::string::npos) << e.what();
    }
}

TEST(OpenDb, FileThatIsNotADatabaseFailsAtTheFirstStatement) {
    TempFolder dir;
    const std::string path = dir.file("ims.db");
    std::ofstream(path) << "Shopping list: tea, sugar, milk\n";
    SQLite::Database db = ims::open_db(path);  // must not throw
    EXPECT_EQ(statement_error(db, "SELECT * FROM employee"), "file is not a database");
    // Nothing was written over the file.
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "Shopping list: tea, sugar, milk");
}

TEST(OpenDb, DoubleQuotedWordIsOnlyEverAColumnName) {
    // A column missing from the file fails the statement; it never reads as its own name.
    TempFolder dir;
    ims::Connection shop = ims::open_database(ims::database_file(dir.file("ims.db")));
    SQLite::Database& db = ims::sqlite_database(shop);
    ims::create_tables(shop);
    add_row(shop, Table::employee,
            {"E1", "Ann", "a@x", "Femal", "1", "", "", "", "Admin", "\n", ""});
    db.exec("ALTER TABLE employee DROP COLUMN email");
    EXPECT_EQ(statement_error(db, "SELECT \"email\" FROM employee"), "no such column: email");
    EXPECT_EQ(statement_error(db, "DELETE FROM employee WHERE \"email\" = 'email'"),
              "no such column: email");
    EXPECT_EQ(statement_error(db, "CREATE INDEX i ON employee (\"email\")"),
              "no such column: email");
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM employee").getInt(), 1);  // nothing went
}

TEST(OpenDb, ReservedLockOfAnotherProgramStillLetsReadsThrough) {
    TempFolder dir;
    const std::string path = dir.file("ims.db");
    {
        ims::Connection db = ims::open_database(ims::database_file(path));
        ims::create_tables(db);
        add_row(db, Table::product, {"Tea", "S1", "Green Tea", "2.5", "10", "Active"});
    }
    SQLite::Database other(path, SQLite::OPEN_READWRITE);
    other.exec("BEGIN IMMEDIATE");
    other.exec("UPDATE product SET qty = '0'");

    SQLite::Database db = ims::open_db(path);
    SQLite::Statement q(db, "SELECT qty FROM product");
    const auto rows = ims::fetch_all(q);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "10");  // the other program's change is not committed
    other.exec("ROLLBACK");
}

TEST(OpenDb, ExclusiveLockOfAnotherProgramFailsAfterTheBusyTimeout) {
    TempFolder dir;
    const std::string path = dir.file("ims.db");
    {
        ims::Connection db = ims::open_database(ims::database_file(path));
        ims::create_tables(db);
    }
    SQLite::Database other(path, SQLite::OPEN_READWRITE);
    other.exec("BEGIN EXCLUSIVE");
    other.exec("INSERT INTO category (name) VALUES ('Tea')");

    SQLite::Database db = ims::open_db(path);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(statement_error(db, "SELECT * FROM category"), "database is locked");
    // It waited for the lock instead of failing at once.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    other.exec("ROLLBACK");
}

TEST(OpenDb, ConnectionHoldsNoLockBetweenItsStatementsAndRunsThemAgainAnew) {
    TempFolder dir;
    const std::string path = dir.file("ims.db");
    ims::Connection db = ims::open_database(ims::database_file(path));
    ims::create_tables(db);
    add_row(db, Table::category, {"[1]"});
    add_row(db, Table::category, {"not json"});
    const std::string read = R"(SELECT json("name") FROM "category" WHERE "cid" >= ?)";
    // Stopped half-way by the second row, and run to its end from the second row on.
    EXPECT_THROW(db.query(read, {std::int64_t{1}}), SQLite::Exception);
    EXPECT_THROW(db.query(read, {std::int64_t{2}}), SQLite::Exception);
    EXPECT_EQ(db.query(read, {std::int64_t{3}}).size(), 0u);
    EXPECT_EQ(db.query(R"(SELECT "name" FROM "category" WHERE "cid" = ?)", {std::int64_t{1}}),
              (std::vector<ims::Row>{{"[1]"}}));
    // The connection is still open, and another program takes the whole file at once.
    SQLite::Database other(path, SQLite::OPEN_READWRITE);
    other.exec("PRAGMA busy_timeout = 0");
    other.exec("BEGIN EXCLUSIVE");
    other.exec(R"(UPDATE "category" SET "name" = '[2]' WHERE "cid" = 1)");
    other.exec("COMMIT");
    EXPECT_EQ(db.query(R"(SELECT "name" FROM "category" WHERE "cid" = ?)", {std::int64_t{1}}),
              (std::vector<ims::Row>{{"[2]"}}));
}

TEST(OpenDb, AListingReadsWithAFewPagesAndAWriteGetsTheWholeCacheBack) {
    TempFolder dir;
    ims::Connection db = ims::open_database(ims::database_file(dir.file("ims.db")));
    ims::create_tables(db);
    {
        ims::WriteTransaction tx(db);
        for (int i = 0; i < 2000; ++i)
            add_row(db, Table::category, {"a category named at some length " + std::to_string(i)});
        tx.commit();
    }
    SQLite::Database& file = ims::sqlite_database(db);
    const auto cache = [&] { return file.execAndGet("PRAGMA cache_size").getInt64(); };
    const std::int64_t whole = cache();
    EXPECT_EQ(ims::fetch_rows(db, Table::category).size(), 2000u);
    // A count of pages (a negative size counts kilobytes): a few.
    EXPECT_TRUE(cache() > 0 && cache() < 20) << cache();
    // A write's pages stay cached until its commit, and a listing inside it changes nothing.
    {
        ims::WriteTransaction tx(db);
        EXPECT_EQ(cache(), whole);
        EXPECT_EQ(ims::fetch_rows(db, Table::category).size(), 2000u);
        EXPECT_EQ(cache(), whole);
        db.run(R"(UPDATE "category" SET "name" = "name" || '.')");
        tx.commit();
    }
    const ims::TextRows after = ims::fetch_rows(db, Table::category);
    ASSERT_EQ(after.size(), 2000u);
    EXPECT_EQ(after.cell(1999, 1), "a category named at some length 1999.");
}

class CellText : public ::testing::Test {
protected:
    TempFolder dir;
    ims::Connection shop = ims::open_database(ims::database_file(dir.file("ims.db")));
    SQLite::Database& db = ims::sqlite_database(shop);

    // A column without a declared type keeps each value's own storage class.
    std::string stored_as(const std::string& literal) {
        db.exec("DELETE FROM t");
        db.exec("INSERT INTO t (v) VALUES (" + literal + ")");  // fixed literals of this test
        SQLite::Statement q(db, "SELECT v FROM t");
        const auto rows = ims::fetch_all(q);
        EXPECT_EQ(rows.size(), 1u);
        const std::string text = rows.empty() ? "<no row>" : rows[0].at(0);
        // The compact reads give every value the same text.
        SQLite::Statement again(db, "SELECT v FROM t");
        EXPECT_EQ(ims::fetch_texts(again), rows) << literal;
        EXPECT_EQ(ims::fetch_texts(db, "SELECT v FROM t", {}), rows) << literal;
        return text;
    }
    void SetUp() override { db.exec("CREATE TABLE t (v)"); }
};

TEST_F(CellText, EachStorageClassHasItsText) {
    EXPECT_EQ(stored_as("'007'"), "007");
    EXPECT_EQ(stored_as("''"), "");
    EXPECT_EQ(stored_as("5"), "5");
    EXPECT_EQ(stored_as("-9223372036854775808"), "-9223372036854775808");
    EXPECT_EQ(stored_as("NULL"), "");
    EXPECT_EQ(stored_as("25.0"), "25.0");
    EXPECT_EQ(stored_as("0.1 + 0.2"), "0.30000000000000004");
    EXPECT_EQ(stored_as("1e16"), "1e+16");
    EXPECT_EQ(stored_as("x'41004200'"), std::string("A\0B\0", 4));
    EXPECT_EQ(stored_as("CAST(x'610062' AS TEXT)"), std::string("a\0b", 3));
    EXPECT_EQ(stored_as("'Café'"), "Café");
}

TEST_F(CellText, TextColumnsOfTheShopKeepWhatWasBound) {
    ims::create_tables(shop);
    add_row(shop, Table::product, {"Tea", "S1", "Green Tea", "02.50", "007", "Active"});
    {
        // The till writes its stock figure as an integer; TEXT affinity keeps its digits.
        SQLite::Statement u(db, "UPDATE product SET qty = ? WHERE pid = ?");
        u.bind(1, std::int64_t{5});
        u.bind(2, "1");  // a key loaded from a cell arrives as text and still matches
        EXPECT_EQ(u.exec(), 1);
    }
    SQLite::Statement q(db,
                        "SELECT pid, Category, Supplier, name, price, qty, status FROM product");
    const auto rows = ims::fetch_all(q);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (ims::Row{"1", "Tea", "S1", "Green Tea", "02.50", "5", "Active"}));
}

TEST_F(CellText, FetchAllKeepsTheOrderTheDatabaseReturns) {
    ims::create_tables(shop);
    for (const char* name : {"Zeta", "Alpha", "Mid"})
        add_row(shop, Table::product, {"C", "S", name, "1", "1", "Active"});
    SQLite::Statement q(db, "SELECT name, status FROM product");
    const auto rows = ims::fetch_all(q);
    EXPECT_EQ(column_of(rows, 0), (std::vector<std::string>{"Zeta", "Alpha", "Mid"}));
    EXPECT_EQ(rows.at(2).size(), 2u);

    SQLite::Statement none(db, "SELECT name FROM product WHERE name = ?");
    none.bind(1, "Nothing");
    EXPECT_TRUE(ims::fetch_all(none).empty());
}

TEST_F(CellText, CompactReadBindsItsParametersAndReportsSqliteOwnMessage) {
    ims::create_tables(shop);
    for (const char* name : {"Green Tea", "Milk", "Tea Cake"})
        add_row(shop, Table::product, {"C", "S", name, "1.50", "3", "Active"});
    const ims::TextRows rows = ims::fetch_texts(
        db, "SELECT pid, name FROM product WHERE status = ? AND name LIKE ?", {"Active", "%tea%"});
    EXPECT_EQ(rows, (std::vector<ims::Row>{{"1", "Green Tea"}, {"3", "Tea Cake"}}));
    EXPECT_TRUE(ims::fetch_texts(db, "SELECT name FROM product WHERE name = ?", {"x"}).empty());

    db.exec("DROP TABLE product");
    try {
        ims::fetch_texts(db, "SELECT name FROM product", {});
        ADD_FAILURE() << "no failure";
    } catch (const SQLite::Exception& e) {
        EXPECT_STREQ(e.what(), "no such table: product");
    }
}

// Rows of any width, empty cells and empty rows included, come back as they went in.
TEST(TextRows, KeepEveryRowAsGiven) {
    const std::vector<ims::Row> given = {
        {"1", "", "hidden"}, {}, {std::string("a\0b", 3)}, {"", ""}, {"007", "Caf\xc3\xa9"}};
    const ims::TextRows rows(given);
    ASSERT_EQ(rows.size(), given.size());
    for (std::size_t i = 0; i < given.size(); ++i) {
        EXPECT_EQ(rows.width(i), given[i].size()) << i;
        EXPECT_EQ(rows[i], given[i]) << i;
    }
    EXPECT_EQ(rows, given);
    EXPECT_EQ(rows.at(4), given.at(4));
    EXPECT_THROW(rows.at(5), std::out_of_range);
    EXPECT_EQ(static_cast<std::vector<ims::Row>>(rows), given);
    std::vector<ims::Row> walked;
    for (const ims::Row& r : rows) walked.push_back(r);
    EXPECT_EQ(walked, given);
    EXPECT_EQ(rows.text_bytes(), 1u + 6u + 3u + 3u + 5u);

    ims::TextRows copy = rows;
    EXPECT_EQ(copy, rows);
    copy.add_row({"more"});
    EXPECT_NE(copy, rows);
    EXPECT_FALSE(rows == std::vector<ims::Row>(given.begin(), given.end() - 1));
    EXPECT_TRUE(ims::TextRows().empty());
}

// A plain array keeps its values while it grows from the heap into pages of its own, while it
// shrinks in them, and when it is copied and moved; its pages are counted while it holds them.
TEST(PlainArray, KeepValuesInPagesOfTheirOwn) {
    const std::size_t before = ims::mapped_array_bytes.load();
    ims::PlainArray<std::uint32_t> values;
    const std::uint32_t count = 3 << 18;  // 3 MB of values, past the megabyte
    for (std::uint32_t i = 0; i < count; ++i) values.push_back(i * 7);
    EXPECT_GE(ims::mapped_array_bytes.load() - before, count * sizeof(std::uint32_t));
    const auto holds = [](const ims::PlainArray<std::uint32_t>& a, std::uint32_t n) {
        if (a.size() != n) return false;
        for (std::uint32_t i = 0; i < n; ++i)
            if (a[i] != i * 7) return false;
        return true;
    };
    EXPECT_TRUE(holds(values, count));
    ims::PlainArray<std::uint32_t> copy = values;
    EXPECT_TRUE(holds(copy, count));
    values.reserve(count * 2);  // grown in place of the pages
    EXPECT_TRUE(holds(values, count));
    values.shrink_to_fit();
    EXPECT_TRUE(holds(values, count));
    EXPECT_EQ(values, copy);
    ims::PlainArray<std::uint32_t> moved = std::move(copy);
    EXPECT_TRUE(holds(moved, count));

    // A short array copied out of a long one lives on the heap.
    const std::size_t held = ims::mapped_array_bytes.load();
    ims::PlainArray<std::uint32_t> part;
    part.append(moved.data(), 1000);
    part.shrink_to_fit();
    EXPECT_TRUE(holds(part, 1000));
    EXPECT_EQ(ims::mapped_array_bytes.load(), held);
    // One grown past the megabyte has pages of its own, and keeps them, fewer, as it shrinks.
    constexpr std::uint32_t kGrown = 300000;  // 1.2 MB
    ims::PlainArray<std::uint32_t> grown;
    grown.append(moved.data(), kGrown);
    EXPECT_GE(ims::mapped_array_bytes.load() - held, kGrown * sizeof(std::uint32_t));
    ims::PlainArray<std::uint32_t> shrunk;
    shrunk.reserve(count);
    shrunk.append(moved.data(), 1000);
    shrunk.shrink_to_fit();
    EXPECT_TRUE(holds(grown, kGrown));
    EXPECT_TRUE(holds(shrunk, 1000));
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    EXPECT_EQ(ims::mapped_array_bytes.load() - held,
              (kGrown * sizeof(std::uint32_t) + page - 1) / page * page + page);
    grown = ims::PlainArray<std::uint32_t>();
    shrunk = ims::PlainArray<std::uint32_t>();
    EXPECT_EQ(ims::mapped_array_bytes.load(), held);

    // A long one emptied gives its pages back.
    ims::PlainArray<std::uint32_t> emptied = std::move(moved);
    emptied = ims::PlainArray<std::uint32_t>();
    EXPECT_EQ(emptied.size(), 0u);
    values = ims::PlainArray<std::uint32_t>();
    EXPECT_EQ(ims::mapped_array_bytes.load(), before);
}

// Widths that change late, a short last row, and cells of 255 bytes and more.
TEST(TextRows, KeepWidthsAndLongCells) {
    const std::string long_a(255, 'a');
    const std::string long_b(70000, 'b');
    const std::vector<std::vector<ims::Row>> cases = {
        {{"a", "b"}, {"c", "d"}, {"e"}},
        {{"a", "b"}, {"c", "d"}, {"e"}, {"f", "g"}},
        {{"a", "b"}, {"c", "d"}, {"e", "f", "g"}, {"h", "i"}},
        {{"x"}, {long_a, "y"}, {long_b}, {std::string(254, 'c'), long_a, long_b}},
        {{}, {}, {"z"}},
    };
    for (const auto& given : cases) {
        const ims::TextRows rows(given);
        ASSERT_EQ(rows.size(), given.size());
        for (std::size_t i = 0; i < given.size(); ++i) EXPECT_EQ(rows[i], given[i]) << i;
    }
}

class Search : public ::testing::Test {
protected:
    TempFolder dir;
    ims::Connection shop = ims::open_database(ims::database_file(dir.file("ims.db")));

    void SetUp() override {
        ims::create_tables(shop);
        for (const char* name : {"Green Tea", "TEA 100%", "tea_bag", "Coffee", "' OR 1=1 --",
                                 "Crème brûlée", "tea-bag"})
            add_row(shop, Table::product, {"C", "S", name, "1", "1", "Active"});
        add_row(shop, Table::product, {"C", "S", "Black Tea", "1", "1", "Inactive"});
    }

    // The billing window's search: active products whose name contains the text.
    std::vector<std::string> names_containing(const std::string& text) {
        return column_of(ims::find_active_products(shop, text), 1);
    }
};

TEST_F(Search, LikeMatchesSubstringsWithItsDefaultRules) {
    using V = std::vector<std::string>;
    struct Case {
        std::string text;
        V expected;
    };
    const Case cases[] = {
        {"tea", {"Green Tea", "TEA 100%", "tea_bag", "tea-bag"}},  // A-Z ignore case
        {"%",
         {"Green Tea", "TEA 100%", "tea_bag", "Coffee", "' OR 1=1 --", "Crème brûlée",
          "tea-bag"}},                    // wildcard: every name
        {"0%", {"TEA 100%"}},             // "%" is no literal
        {"a_b", {"tea_bag", "tea-bag"}},  // "_" is any one char
        {"_",
         {"Green Tea", "TEA 100%", "tea_bag", "Coffee", "' OR 1=1 --", "Crème brûlée", "tea-bag"}},
        {"' OR 1=1 --", {"' OR 1=1 --"}},  // plain text, nothing more
        {"'", {"' OR 1=1 --"}},
        {"brûlée", {"Crème brûlée"}},
        {"BRÛLÉE", {}},  // letters beyond A-Z keep their case
        {"Black", {}},   // inactive products are not offered
        {"zzz", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(names_containing(c.text), c.expected) << c.text;
}

TEST(Desc, TheKeywordColumnIsReadAndWrittenWhenQuoted) {
    TempFolder dir;
    ims::Connection shop = ims::open_database(ims::database_file(dir.file("ims.db")));
    SQLite::Database& db = ims::sqlite_database(shop);
    ims::create_tables(shop);
    add_row(shop, Table::supplier, {"INV-7", "Acme", "555", "Leaves\nand more\n"});
    {
        SQLite::Statement u(db,
                            "UPDATE supplier SET name = ?, contact = ?, \"desc\" = ?"
                            " WHERE invoice = ?");
        u.bind(1, "Acme Ltd");
        u.bind(2, "556");
        u.bind(3, "desc = 'x'; DROP TABLE supplier; --\n");
        u.bind(4, "INV-7");
        EXPECT_EQ(u.exec(), 1);
    }
    SQLite::Statement q(db, "SELECT invoice, name, contact, \"desc\" FROM supplier");
    const auto rows = ims::fetch_all(q);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0],
              (ims::Row{"INV-7", "Acme Ltd", "556", "desc = 'x'; DROP TABLE supplier; --\n"}));

    // Unquoted, the keyword silently becomes an alias of the column before it.
    SQLite::Statement trap(db, "SELECT invoice desc FROM supplier");
    EXPECT_EQ(trap.getColumnCount(), 1);
    EXPECT_EQ(ims::fetch_all(trap).at(0).at(0), "INV-7");
}

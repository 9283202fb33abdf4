// The back-office screens' database work: whole rows, key lookups, writes and both searches,
// every value bound and every column from the fixed lists; the writes that check first, and the
// checks a screen makes before it writes or shows. All of it on ims.db and on a server alike.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/db.h"
#include "data/records.h"
#include "data/schema.h"
#include "data/sqlite.h"
#include "engines.h"
#include "rows.h"

namespace {

using ims::Row;
using ims::Table;
using ims::test::add_row;
using ims::test::Engine;
using ims::test::EngineShop;

class Records : public ::testing::TestWithParam<Engine> {
protected:
    EngineShop shop{GetParam()};
    ims::Connection& db = shop.db();

    // Whether the connection was left inside a transaction.
    bool in_transaction() {
        if (!shop.on_server())
            return sqlite3_get_autocommit(ims::sqlite_database(db).getHandle()) == 0;
        // A savepoint can only be made inside a transaction.
        if (!ims::test::failure_of([&] { db.run("SAVEPOINT probe"); }).empty()) return false;
        db.run("RELEASE probe");
        return true;
    }
};

INSTANTIATE_TEST_SUITE_P(Engines, Records, ims::test::kBothEngines, ims::test::engine_name);

}  // namespace

TEST_P(Records, RowsComeInTheFixedColumnOrderAsStoredText) {
    add_row(db, Table::storeinfo, {"007", "Mart", "L-1", "Line 1\nLine 2\n"});
    add_row(db, Table::supplier, {"INV 1", "Acme", "555", "Sells\r\nthings\n"});
    EXPECT_EQ(ims::fetch_rows(db, Table::storeinfo),
              (std::vector<Row>{{"007", "Mart", "L-1", "Line 1\nLine 2\n"}}));
    EXPECT_EQ(ims::fetch_rows(db, Table::supplier),
              (std::vector<Row>{{"INV 1", "Acme", "555", "Sells\r\nthings\n"}}));
    EXPECT_EQ(ims::fetch_rows(db, Table::supplier, {"desc", "invoice"}),
              (std::vector<Row>{{"Sells\r\nthings\n", "INV 1"}}));

    add_row(db, Table::employee,
            {"E1", "Ann", "a@x", "Femal", "1", "d1", "d2", "secret-hash", "Admin", "Home\n", "10"});
    const std::vector<Row> shown = ims::fetch_rows(db, Table::employee, ims::employee_shown());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0],
              (Row{"E1", "Ann", "a@x", "Femal", "1", "d1", "d2", "Admin", "Home\n", "10"}));
}

TEST_P(Records, InsertGivesIntegerKeysThatTheirDecimalTextFinds) {
    const long long tea = ims::insert_row(db, Table::category, {{"name", "Tea"}});
    const long long tea2 = ims::insert_row(db, Table::category, {{"name", "tea"}});
    EXPECT_NE(tea, tea2);
    const std::string key = std::to_string(tea);
    EXPECT_TRUE(ims::has_row(db, Table::category, "cid", key));
    EXPECT_EQ(ims::find_rows(db, Table::category, "cid", key), (std::vector<Row>{{key, "Tea"}}));
    EXPECT_FALSE(ims::has_row(db, Table::category, "cid", "999"));
    // The name test is exact: case and surrounding spaces count.
    EXPECT_TRUE(ims::has_row(db, Table::category, "name", "Tea"));
    EXPECT_FALSE(ims::has_row(db, Table::category, "name", "TEA"));
    EXPECT_FALSE(ims::has_row(db, Table::category, "name", " Tea"));
}

TEST_P(Records, UpdateAndDeleteTouchOnlyTheKeyedRow) {
    add_row(db, Table::storeinfo, {"1", "One", "L1", "A1\n"});
    add_row(db, Table::storeinfo, {"2", "Two", "L2", "A2\n"});
    EXPECT_EQ(ims::update_rows(db, Table::storeinfo, "sid", "2",
                               {{"store_name", ""}, {"license", "L'2"}, {"address", "\n"}}),
              1);
    EXPECT_EQ(ims::fetch_rows(db, Table::storeinfo),
              (std::vector<Row>{{"1", "One", "L1", "A1\n"}, {"2", "", "L'2", "\n"}}));
    EXPECT_EQ(ims::update_rows(db, Table::storeinfo, "sid", "3", {{"store_name", "x"}}), 0);

    const long long pid =
        add_row(db, Table::product, {"Grocery", "Acme", "Soap", "2.5", "10", "Active"});
    EXPECT_EQ(ims::delete_rows(db, Table::product, "pid", std::to_string(pid)), 1);
    EXPECT_TRUE(ims::fetch_rows(db, Table::product).empty());
    EXPECT_EQ(ims::delete_rows(db, Table::product, "pid", std::to_string(pid)), 0);
}

TEST_P(Records, ValuesThatLookLikeSqlAreStoredAsText) {
    const std::string sly = "x'); DROP TABLE category; --";
    ims::insert_row(db, Table::category, {{"name", sly}});
    EXPECT_TRUE(ims::has_row(db, Table::category, "name", sly));
    EXPECT_EQ(ims::fetch_rows(db, Table::category, {"name"}), (std::vector<Row>{{sly}}));
}

TEST_P(Records, ColumnsOutsideTheFixedListAreRefusedBeforeAnySql) {
    EXPECT_THROW(ims::fetch_rows(db, Table::category, {"name FROM employee --"}),
                 std::invalid_argument);
    EXPECT_THROW(ims::has_row(db, Table::category, "1=1 OR name", "x"), std::invalid_argument);
    EXPECT_THROW(ims::search_rows(db, Table::product, "pass", "x"), std::invalid_argument);
    EXPECT_THROW(ims::insert_row(db, Table::category, {{"cid\", \"name", "1"}}),
                 std::invalid_argument);
    EXPECT_THROW(ims::update_rows(db, Table::storeinfo, "sid", "1", {}), std::invalid_argument);
}

TEST_P(Records, SubstringSearchFollowsLike) {
    for (const char* name : {"Apple", "Grape", "Pear", "100% juice", "a_b", "axb"})
        add_row(db, Table::product, {"Fruit", "Acme", name, "1", "1", "Active"});
    auto names = [&](const std::string& text) {
        std::vector<std::string> out;
        for (const Row& r : ims::search_rows(db, Table::product, "name", text, {"name"}))
            out.push_back(r[0]);
        return out;
    };
    EXPECT_EQ(names("ap"), (std::vector<std::string>{"Apple", "Grape"}));  // A to Z in any case
    EXPECT_EQ(names("%"), (std::vector<std::string>{"Apple", "Grape", "Pear", "100% juice", "a_b",
                                                    "axb"}));           // '%' is a wildcard
    EXPECT_EQ(names("a_b"), (std::vector<std::string>{"a_b", "axb"}));  // so is '_'
    EXPECT_TRUE(names("kiwi").empty());
}

TEST_P(Records, ExactSearchFindsTheWholeKeyOnly) {
    add_row(db, Table::supplier, {"12345", "Acme", "1", "\n"});
    EXPECT_EQ(ims::find_rows(db, Table::supplier, "invoice", "12345").size(), 1u);
    EXPECT_TRUE(ims::find_rows(db, Table::supplier, "invoice", "123").empty());
    EXPECT_TRUE(ims::find_rows(db, Table::supplier, "invoice", "12345 ").empty());
}

TEST_P(Records, KeyChecksAnswerTheFirstThatFails) {
    using ims::KeyCheck;
    using ims::KeyMust;
    add_row(db, Table::supplier, {"INV 1", "Acme", "1", "\n"});
    const auto check = [&](const std::string& key, KeyMust must) {
        return ims::check_key(db, Table::supplier, "invoice", key, must);
    };
    EXPECT_EQ(check("", KeyMust::BeNew), KeyCheck::Empty);
    EXPECT_EQ(check("", KeyMust::Exist), KeyCheck::Empty);
    EXPECT_EQ(check("INV 1", KeyMust::BeNew), KeyCheck::Refused);
    EXPECT_EQ(check("INV 1", KeyMust::Exist), KeyCheck::Passes);
    EXPECT_EQ(check("INV 2", KeyMust::BeNew), KeyCheck::Passes);
    EXPECT_EQ(check("INV 2", KeyMust::Exist), KeyCheck::Refused);
    EXPECT_EQ(check("inv 1", KeyMust::Exist), KeyCheck::Refused);  // exact, case and all
    EXPECT_EQ(check(" INV 1", KeyMust::BeNew), KeyCheck::Passes);
    // An integer key is looked up by its decimal text.
    const long long cid = ims::insert_row(db, Table::category, {{"name", "Tea"}});
    EXPECT_EQ(ims::check_key(db, Table::category, "cid", std::to_string(cid), KeyMust::Exist),
              KeyCheck::Passes);
    EXPECT_EQ(ims::check_key(db, Table::category, "cid", std::to_string(cid + 1), KeyMust::Exist),
              KeyCheck::Refused);
    // An empty key is refused before the database is asked: a missing table does not fail it.
    db.run(R"(DROP TABLE "supplier")");
    EXPECT_EQ(check("", KeyMust::Exist), KeyCheck::Empty);
    EXPECT_NE(ims::test::failure_of([&] { check("INV 1", KeyMust::Exist); }), "");
}

TEST_P(Records, NarrowingSearchAsksForAChoiceThenATextThenLooks) {
    using ims::Search;
    for (const char* name : {"Apple", "Grape", "Pear"})
        add_row(db, Table::product, {"Fruit", "Acme", name, "1", "1", "Active"});
    const std::vector<ims::SearchChoice> map = {{"Name", "name"}, {"Category", "Category"}};
    const auto search = [&](const std::string& by, const std::string& text) {
        return ims::search_by_choice(db, Table::product, by, text, map, {"name"});
    };
    // The choice is checked first, whatever the text.
    EXPECT_EQ(search("Select", "ap").outcome, Search::NoChoice);
    EXPECT_EQ(search("Select", "").outcome, Search::NoChoice);
    EXPECT_EQ(search("name", "ap").outcome, Search::NoChoice);  // a column, not a choice
    EXPECT_EQ(search("Supplier", "Acme").outcome, Search::NoChoice);
    EXPECT_EQ(search("Name", "").outcome, Search::NoText);
    const Search found = search("Name", "ap");
    EXPECT_EQ(found.outcome, Search::Found);
    EXPECT_EQ(found.rows, (std::vector<Row>{{"Apple"}, {"Grape"}}));
    const Search none = search("Category", "Veg");
    EXPECT_EQ(none.outcome, Search::Found);
    EXPECT_TRUE(none.rows.empty());
    // All columns when none are named.
    EXPECT_EQ(ims::search_by_choice(db, Table::product, "Name", "Pear", map).rows.front().size(),
              7u);
}

TEST_P(Records, KeySearchFindsTheFirstRowAlone) {
    using ims::Search;
    add_row(db, Table::storeinfo, {"1", "Mart", "L-1", "\n"});
    add_row(db, Table::storeinfo, {"2", "Shop", "L-2", "\n"});
    EXPECT_EQ(ims::search_by_key(db, Table::storeinfo, "sid", "").outcome, Search::NoText);
    const Search one = ims::search_by_key(db, Table::storeinfo, "sid", "2");
    EXPECT_EQ(one.outcome, Search::Found);
    EXPECT_EQ(one.rows, (std::vector<Row>{{"2", "Shop", "L-2", "\n"}}));
    EXPECT_TRUE(ims::search_by_key(db, Table::storeinfo, "sid", "3").rows.empty());
    // A column that holds the text in many rows: the first of them shows, alone.
    for (const char* name : {"Apple", "Grape"})
        add_row(db, Table::product, {"Fruit", "Acme", name, "1", "1", "Active"});
    const Search first = ims::search_by_key(db, Table::product, "Supplier", "Acme");
    ASSERT_EQ(first.rows.size(), 1u);
    EXPECT_EQ(first.rows.cell(0, 3), "Apple");
}

TEST_P(Records, FailuresCarryTheDatabasesOwnMessage) {
    db.run("DROP TABLE storeinfo");
    EXPECT_EQ(
        ims::test::failure_of([&] { ims::fetch_rows(db, Table::storeinfo); }),
        shop.on_server() ? "relation \"storeinfo\" does not exist" : "no such table: storeinfo");
}

TEST_P(Records, LoadedProductIsUpdatedOnlyWhileItsStockIsAsLoaded) {
    const std::string pid = std::to_string(
        add_row(db, Table::product, {"Fruit", "Acme", "Apple", "1.5", "10", "Active"}));
    const std::vector<ims::Value> form = {
        {"name", "Red Apple"}, {"qty", "10"}, {"status", "Active"}};
    const auto stored = [&] { return ims::fetch_rows(db, Table::product)[0]; };
    using Outcome = ims::ProductUpdate::Outcome;

    // As loaded: written, and the stock the row now holds comes back (as a cell shows it).
    db.run("UPDATE product SET qty = ? WHERE pid = ?",
           {std::int64_t{10}, std::int64_t{std::stoll(pid)}});  // an integer, as a till writes
    ims::ProductUpdate done = ims::update_loaded_product(db, pid, {"10", "Active"}, form);
    EXPECT_EQ(done.outcome, Outcome::Written);
    EXPECT_EQ(done.stored, (ims::Stock{"10", "Active"}));
    EXPECT_EQ(stored(), (Row{pid, "Fruit", "Acme", "Red Apple", "1.5", "10", "Active"}));

    // A figure or a status other than loaded, byte for byte: nothing written, the stored name
    // and stock answered.
    for (const ims::Stock& loaded : std::vector<ims::Stock>{
             {"9", "Active"}, {"010", "Active"}, {"10", "Inactive"}, {"10", "active"}}) {
        done = ims::update_loaded_product(db, pid, loaded, {{"name", "x"}, {"qty", "99"}});
        EXPECT_EQ(done.outcome, Outcome::StockChanged) << loaded.qty << loaded.status;
        EXPECT_EQ(done.name, "Red Apple");
        EXPECT_EQ(done.stored, (ims::Stock{"10", "Active"}));
        EXPECT_EQ(stored(), (Row{pid, "Fruit", "Acme", "Red Apple", "1.5", "10", "Active"}));
    }
    EXPECT_EQ(ims::update_loaded_product(db, "999", {"10", "Active"}, form).outcome, Outcome::Gone);
    EXPECT_FALSE(in_transaction());
}

TEST_P(Records, LastAdminAccountIsNeitherDeletedNorUpdatedAway) {
    using Accounts = std::vector<std::pair<std::string, std::string>>;  // eid, utype
    struct Case {
        const char* what;
        Accounts accounts;
        std::string eid;                     // the one deleted or updated
        std::optional<std::string> becomes;  // its new user type; none: deleted
        bool goes_ahead;
    };
    const Accounts one = {{"A", "Admin"}, {"E", "Employee"}};
    const Accounts two = {{"A", "Admin"}, {"E", "Employee"}, {"B", "Admin"}};
    const std::vector<Case> cases = {
        {"delete the only Admin", one, "A", std::nullopt, false},
        {"update it to Employee", one, "A", "Employee", false},
        {"update it to admin", one, "A", "admin", false},
        {"look-alikes are no Admins",
         {{"A", "Admin"}, {"a", "admin"}, {"b", " Admin"}},
         "A",
         "",
         false},
        {"both Admins bear the ID",
         {{"A", "Admin"}, {"A", "Admin"}, {"E", "Employee"}},
         "A",
         std::nullopt,
         false},
        {"one of two Admins", two, "B", std::nullopt, true},
        {"the other to Employee", two, "A", "Employee", true},
        {"Admin stays Admin", one, "A", "Admin", true},
        {"an Employee", one, "E", std::nullopt, true},
        {"an Employee made Admin", one, "E", "Admin", true},
        {"no Admin to keep", {{"E", "Employee"}, {"M", "Manager"}}, "E", "Employee", true},
        {"an ID nobody has", one, "Z", std::nullopt, true},
    };
    for (const Case& c : cases) {
        db.run("DELETE FROM employee");
        for (const auto& [eid, utype] : c.accounts)
            add_row(db, Table::employee, {eid, "n", "", "", "", "", "", "pw", utype, "\n", ""});
        const std::vector<Row> before = ims::fetch_rows(db, Table::employee);
        const bool went = c.becomes ? ims::update_employee_keeping_admin(
                                          db, c.eid, {{"utype", *c.becomes}, {"salary", "5"}})
                                    : ims::delete_employee_keeping_admin(db, c.eid);
        EXPECT_EQ(went, c.goes_ahead) << c.what;
        const std::vector<Row> after = ims::fetch_rows(db, Table::employee);
        EXPECT_EQ(after == before, !went || c.eid == "Z") << c.what;
        EXPECT_FALSE(in_transaction()) << c.what;
    }
    // An update that sets no user type keeps every one, the last Admin's too.
    db.run("DELETE FROM employee");
    add_row(db, Table::employee, {"A", "n", "", "", "", "", "", "pw", "Admin", "\n", ""});
    EXPECT_TRUE(ims::update_employee_keeping_admin(db, "A", {{"salary", "7"}}));
    EXPECT_EQ(ims::fetch_rows(db, Table::employee, {"utype", "salary"}),
              (std::vector<Row>{{"Admin", "7"}}));
}

// The checks are made under the write lock (on a server: with the rows they read locked), so no
// till or screen can write between a check and its write: while another connection holds the
// lock, even a refusal that writes nothing waits for it and fails.
TEST_P(Records, CheckedWritesTakeTheWriteLockBeforeTheyLook) {
    const std::string pid = std::to_string(
        add_row(db, Table::product, {"Fruit", "Acme", "Apple", "1.5", "10", "Active"}));
    add_row(db, Table::employee, {"A", "n", "", "", "", "", "", "pw", "Admin", "\n", ""});
    ims::Connection till = ims::open_database(shop.place());
    if (shop.on_server()) {
        till.run("BEGIN");
        till.run("SELECT 1 FROM product FOR UPDATE");
        till.run("SELECT 1 FROM employee FOR UPDATE");
        db.run("SET lock_timeout = '50ms'");
    } else {
        till.run("BEGIN IMMEDIATE");
        ims::sqlite_database(db).setBusyTimeout(50);
    }
    const std::vector<std::function<void()>> refusals = {
        [&] {
            ims::update_loaded_product(db, pid, {"9", "Active"}, {{"qty", "1"}});
        },
        [&] { ims::delete_employee_keeping_admin(db, "A"); },
        [&] {
            ims::update_employee_keeping_admin(db, "A", {{"utype", "Employee"}});
        },
    };
    for (const auto& refusal : refusals) {
        EXPECT_EQ(ims::test::failure_of(refusal), shop.on_server()
                                                      ? "canceling statement due to lock timeout"
                                                      : "database is locked");
    }
    till.run("ROLLBACK");
    EXPECT_FALSE(ims::delete_employee_keeping_admin(db, "A"));
}

TEST(SearchChoices, MapAChoiceToItsColumnOnly) {
    const std::vector<ims::SearchChoice> map = {
        {"Email", "email"}, {"Name", "name"}, {"Contact", "contact"}};
    EXPECT_EQ(ims::column_for("Name", map), "name");
    EXPECT_EQ(ims::column_for("Select", map), std::nullopt);
    EXPECT_EQ(ims::column_for("name", map), std::nullopt);
}

// The back-office screens' database work: whole rows, key lookups, writes and both searches,
// every value bound and every column from the fixed lists; the same on ims.db and on a server.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "data/db.h"
#include "data/records.h"
#include "data/schema.h"
#include "engines.h"

namespace {

using ims::Row;
using ims::Table;
using ims::test::Engine;
using ims::test::EngineShop;

class Records : public ::testing::TestWithParam<Engine> {
protected:
    EngineShop shop{GetParam()};
    ims::Db db = shop.db();
};

INSTANTIATE_TEST_SUITE_P(Engines, Records, ims::test::kBothEngines, ims::test::engine_name);

}  // namespace

TEST_P(Records, RowsComeInTheFixedColumnOrderAsStoredText) {
    ims::insert_store(db, {"007", "Mart", "L-1", "Line 1\nLine 2\n"});
    ims::insert_supplier(db, "INV 1", "Acme", "555", "Sells\r\nthings\n");
    EXPECT_EQ(ims::fetch_rows(db, Table::storeinfo),
              (std::vector<Row>{{"007", "Mart", "L-1", "Line 1\nLine 2\n"}}));
    EXPECT_EQ(ims::fetch_rows(db, Table::supplier),
              (std::vector<Row>{{"INV 1", "Acme", "555", "Sells\r\nthings\n"}}));
    EXPECT_EQ(ims::fetch_rows(db, Table::supplier, {"desc", "invoice"}),
              (std::vector<Row>{{"Sells\r\nthings\n", "INV 1"}}));

    ims::insert_employee(
        db, {"E1", "Ann", "a@x", "Femal", "1", "d1", "d2", "secret-hash", "Admin", "Home\n", "10"});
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
    ims::insert_store(db, {"1", "One", "L1", "A1\n"});
    ims::insert_store(db, {"2", "Two", "L2", "A2\n"});
    EXPECT_EQ(ims::update_rows(db, Table::storeinfo, "sid", "2",
                               {{"store_name", ""}, {"license", "L'2"}, {"address", "\n"}}),
              1);
    EXPECT_EQ(ims::fetch_rows(db, Table::storeinfo),
              (std::vector<Row>{{"1", "One", "L1", "A1\n"}, {"2", "", "L'2", "\n"}}));
    EXPECT_EQ(ims::update_rows(db, Table::storeinfo, "sid", "3", {{"store_name", "x"}}), 0);

    const long long pid =
        ims::insert_product(db, {"Grocery", "Acme", "Soap", "2.5", "10", "Active"});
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
        ims::insert_product(db, {"Fruit", "Acme", name, "1", "1", "Active"});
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
    ims::insert_supplier(db, "12345", "Acme", "1", "\n");
    EXPECT_EQ(ims::find_rows(db, Table::supplier, "invoice", "12345").size(), 1u);
    EXPECT_TRUE(ims::find_rows(db, Table::supplier, "invoice", "123").empty());
    EXPECT_TRUE(ims::find_rows(db, Table::supplier, "invoice", "12345 ").empty());
}

TEST_P(Records, FailuresCarryTheDatabasesOwnMessage) {
    shop.exec("DROP TABLE storeinfo");
    EXPECT_EQ(ims::test::failure_of([&] { ims::fetch_rows(db, Table::storeinfo); }),
              shop.on_server() ? "relation \"storeinfo\" does not exist"
                               : "no such table: storeinfo");
}

TEST(SearchChoices, MapAChoiceToItsColumnOnly) {
    const std::vector<ims::SearchChoice> map = {
        {"Email", "email"}, {"Name", "name"}, {"Contact", "contact"}};
    EXPECT_EQ(ims::column_for("Name", map), "name");
    EXPECT_EQ(ims::column_for("Select", map), std::nullopt);
    EXPECT_EQ(ims::column_for("name", map), std::nullopt);
}

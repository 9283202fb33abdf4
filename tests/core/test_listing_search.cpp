// The till's search of a listing it already holds (find_in_listing), which a till whose server
// is away uses instead of the database's: on the same rows it finds exactly what each engine's
// own search (find_active_products) finds, so the two rules cannot drift apart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/records.h"
#include "data/till.h"
#include "engines.h"
#include "rows.h"
#include "temp_folder.h"

namespace {

using ims::Row;
using ims::Table;
using ims::TextRows;
using ims::test::add_row;
using ims::test::Engine;
using ims::test::EngineShop;
using V = std::vector<std::string>;

// Names the rule must tell apart: the letters it folds and those it must not, wildcards and
// quotes as plain text, characters of several bytes, a backslash (no escape), a line break.
const V kActive = {
    "Green Tea",    "TEA 100%",
    "tea_bag",      "tea-bag",
    "Coffee",       "' OR 1=1 --",
    "Crème brûlée", "CRÈME",
    "Ωmega",        "\u65e5\u672c\u8336",
    "a\\b",         "x\ny",
    "\u212a-cup",   "Stra\u00dfe",
    "[abc]",        "",
    "aaab",         "Tea",
};
const V kInactive = {"Black Tea", "Kettle"};

std::vector<std::string> names(const TextRows& rows) {
    std::vector<std::string> found;
    for (std::size_t i = 0; i < rows.size(); ++i) found.emplace_back(rows.cell(i, 1));
    return found;
}

class ListingSearch : public ::testing::TestWithParam<Engine> {
protected:
    EngineShop shop{GetParam()};
    ims::Connection& db = shop.db();
    TextRows listing;  // every product row, the inactive ones among them

    void SetUp() override {
        // An inactive product among the active ones, so that the order and the filter both show.
        for (std::size_t i = 0; i < kActive.size(); ++i) {
            add_row(db, Table::product, {"C", "S", kActive[i], "2", "5", "Active"});
            if (i == 3) add_row(db, Table::product, {"C", "S", kInactive[0], "1", "0", "Inactive"});
        }
        add_row(db, Table::product, {"C", "S", kInactive[1], "1", "0", "Inactive"});
        listing = db.query(R"(SELECT "pid", "name", "price", "qty", "status" FROM "product")" +
                           db.engine().in_order());
    }
};

TEST_P(ListingSearch, FindsWhatTheEngineFinds) {
    struct Case {
        std::string text;
        V expected;
    };
    const V every = kActive;
    V nonempty = kActive;
    std::erase(nonempty, std::string());
    const Case cases[] = {
        {"tea", {"Green Tea", "TEA 100%", "tea_bag", "tea-bag", "Tea"}},  // A-Z in either case
        {"TEA", {"Green Tea", "TEA 100%", "tea_bag", "tea-bag", "Tea"}},
        {"tEa_", {"TEA 100%", "tea_bag", "tea-bag"}},
        {"", every},   // '%%': every active name, the empty one too
        {"%", every},  // a wildcard only
        {"%%", every},
        {"_", nonempty},                                  // one character: not the empty name
        {"0%", {"TEA 100%"}},                             // '%' is no literal
        {"a_b", {"tea_bag", "tea-bag", "a\\b", "aaab"}},  // '_' is any one character
        {"a%b", {"tea_bag", "tea-bag", "a\\b", "[abc]", "aaab"}},
        {"aab", {"aaab"}},                 // a match that starts again one character on
        {"' OR 1=1 --", {"' OR 1=1 --"}},  // plain text, nothing more
        {"'", {"' OR 1=1 --"}},
        {"brûlée", {"Crème brûlée"}},
        {"BRÛLÉE", {}},  // letters beyond A to Z keep their case
        {"crème", {"Crème brûlée"}},
        {"crÈme", {"CRÈME"}},
        {"cr_me", {"Crème brûlée", "CRÈME"}},  // è is one character of two bytes
        {"cr__me", {}},
        {"ωmega", {}},
        {"_mega", {"Ωmega"}},
        {"\u65e5_\u8336", {"\u65e5\u672c\u8336"}},
        {"k-cup", {}},  // the Kelvin sign folds to no k
        {"_-cup", {"\u212a-cup"}},
        {"strasse", {}},
        {"STRA\u00dfE", {"Stra\u00dfe"}},
        {"\\", {"a\\b"}},  // a backslash is plain text: it escapes nothing
        {"\\b", {"a\\b"}},
        {"\\%", {"a\\b"}},
        {"x_y", {"x\ny"}},  // '_' takes a line break too
        {"\n", {"x\ny"}},
        {"[a", {"[abc]"}},
        {"[ab]", {}},
        {"Black", {}},  // inactive products are not offered
        {"Kettle", {}},
        {"zzz", {}},
        {"Green Tea and more", {}},
    };
    for (const Case& c : cases) {
        const TextRows from_engine = ims::find_active_products(db, c.text);
        const TextRows from_listing = ims::find_in_listing(listing, c.text);
        EXPECT_EQ(names(from_engine), c.expected) << "engine: '" << c.text << "'";
        EXPECT_EQ(names(from_listing), c.expected) << "listing: '" << c.text << "'";
        // Whole rows, in the listing's order.
        EXPECT_EQ(std::vector<Row>(from_listing), std::vector<Row>(from_engine)) << c.text;
    }
}

// A long name that matches only at its end, under a text of several wildcards: each '%' tries
// again one character on, and still the engine's answer comes out.
TEST_P(ListingSearch, BacktracksAsTheEngineDoes) {
    const std::string long_name = std::string(300, 'a') + "b" + std::string(300, 'a') + "c";
    add_row(db, Table::product, {"C", "S", long_name, "1", "1", "Active"});
    listing = db.query(R"(SELECT "pid", "name", "price", "qty", "status" FROM "product")" +
                       db.engine().in_order());
    for (const char* text : {"a%b%c", "a_%b%_c", "%a%a%a%c", "b%b", "a%c%a", "aab_a"}) {
        EXPECT_EQ(names(ims::find_in_listing(listing, text)),
                  names(ims::find_active_products(db, text)))
            << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, ListingSearch, ims::test::kBothEngines, ims::test::engine_name);

// What only ims.db can hold: bytes that are not UTF-8 (a lone continuation byte, two of them,
// a lead byte without its continuation) and a NUL, at which ims.db's LIKE stops reading the name,
// and the pattern '%text%' too, its trailing '%' with it.
TEST(ListingSearchFile, BytesBeyondUtf8AsImsDbHasThem) {
    EngineShop shop(Engine::file);
    ims::Connection& db = shop.db();
    const V odd = {std::string("a\x80z"),       std::string("b\xc3z"),
                   std::string("c\xc3\xa9z"),   std::string("tea\0bag", 7),
                   std::string("\xc3\x80x", 3), std::string("d\x80\x80z")};
    for (const std::string& name : odd)
        add_row(db, Table::product, {"C", "S", name, "1", "1", "Active"});
    const TextRows listing =
        db.query(R"(SELECT "pid", "name", "price", "qty", "status" FROM "product")");
    ASSERT_EQ(names(listing), odd);  // held byte for byte
    for (const std::string& text :
         {std::string("a_z"), std::string("b_z"), std::string("c_z"), std::string("c__z"),
          std::string("\x80"), std::string("\xc3"), std::string("tea"), std::string("bag"),
          std::string("tea_bag"), std::string("\x80x"), std::string("_x"), std::string("te\0zz", 5),
          std::string("ag\0", 3), std::string("a_\0", 3), std::string("%\0", 2),
          std::string("\0", 1), std::string("d_z"), std::string("d__z")}) {
        EXPECT_EQ(names(ims::find_in_listing(listing, text)),
                  names(ims::find_active_products(db, text)))
            << text;
    }
}

}  // namespace

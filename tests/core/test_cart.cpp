// The cart's rules: the add button's checks in their order, replacing and removing lines, and
// the totals behind the amount labels.

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "pos/cart.h"

namespace {

using ims::AddCheck;
using ims::Cart;
using ims::CartLine;
using ims::Totals;

CartLine pick(std::string pid, std::string qty, std::string stock, std::string price = "12.50") {
    return {std::move(pid), "Basmati Rice", std::move(price), std::move(qty), std::move(stock)};
}

struct CheckCase {
    const char* pid;
    const char* qty;
    const char* stock;
    AddCheck expected;
};

class CheckOnEmptyCart : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckOnEmptyCart, FirstFailingCheckWins) {
    const CheckCase& c = GetParam();
    Cart cart;
    EXPECT_EQ(cart.check(pick(c.pid, c.qty, c.stock)), c.expected)
        << "pid '" << c.pid << "' qty '" << c.qty << "' stock '" << c.stock << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Quantities, CheckOnEmptyCart,
    ::testing::Values(
        // Order: product, then quantity present, then both integer texts, then the stock.
        CheckCase{"", "", "", AddCheck::NoProduct}, CheckCase{"", "abc", "5", AddCheck::NoProduct},
        CheckCase{"1", "", "5", AddCheck::NoQuantity},
        CheckCase{"1", "", "abc", AddCheck::NoQuantity},
        CheckCase{"1", "2.5", "5", AddCheck::NotInteger},
        CheckCase{"1", "abc", "5", AddCheck::NotInteger},
        CheckCase{"1", "1e3", "5000", AddCheck::NotInteger},
        CheckCase{"1", "-", "5", AddCheck::NotInteger},
        CheckCase{"1", " ", "5", AddCheck::NotInteger},
        // The stock is read too, after the quantity: a stock that does not read abandons even
        // a quantity that would be refused as too large.
        CheckCase{"1", "2", "", AddCheck::NotInteger},
        CheckCase{"1", "9", "4.0", AddCheck::NotInteger},
        CheckCase{"1", "abc", "4.0", AddCheck::NotInteger},
        // Integer texts: blanks around, a sign, leading zeros.
        CheckCase{"1", " 007 ", "7", AddCheck::NewLine},
        CheckCase{"1", " 007 ", "6", AddCheck::InvalidQuantity},
        CheckCase{"1", "+3", "3", AddCheck::NewLine},
        CheckCase{"1", "+3", "2", AddCheck::InvalidQuantity},
        CheckCase{"1", "-2", "5", AddCheck::NewLine}, CheckCase{"1", "0", "0", AddCheck::NewLine},
        CheckCase{"1", "1", "0", AddCheck::InvalidQuantity},
        CheckCase{"1", "5", "5", AddCheck::NewLine},
        CheckCase{"1", "6", "5", AddCheck::InvalidQuantity},
        CheckCase{"1", "3", " 0010", AddCheck::NewLine},
        CheckCase{"1", "1", "-1", AddCheck::InvalidQuantity},
        CheckCase{"1", "-2", "-1", AddCheck::NewLine},
        // Integer texts of any length are compared exactly.
        CheckCase{"1", "99999999999999999999", "5", AddCheck::InvalidQuantity},
        CheckCase{"1", "99999999999999999999", "10", AddCheck::InvalidQuantity},
        CheckCase{"1", "-99999999999999999999", "10", AddCheck::NewLine},
        CheckCase{"1", "99999999999999999999", "99999999999999999999", AddCheck::NewLine},
        CheckCase{"1", "100000000000000000000", "99999999999999999999", AddCheck::InvalidQuantity},
        CheckCase{"1", "5", " 099999999999999999999 ", AddCheck::NewLine},
        CheckCase{"1", "99999999999999999999", "9.9e19", AddCheck::NotInteger}));

TEST(Cart, AppendKeepsTextsAsTyped) {
    Cart cart;
    cart.append(pick("1", " 007 ", "10"));
    ASSERT_EQ(cart.size(), 1u);
    EXPECT_EQ(cart.lines()[0].qty, " 007 ");
    EXPECT_EQ(cart.lines()[0].row(), (ims::Row{"1", "Basmati Rice", "12.50", " 007 ", "10"}));
}

TEST(Cart, ProductIdsCompareAsExactTexts) {
    Cart cart;
    cart.append(pick("1", "1", "5"));
    cart.append(pick("10", "1", "5"));
    EXPECT_EQ(cart.find("1"), 0u);
    EXPECT_EQ(cart.find("10"), 1u);
    EXPECT_FALSE(cart.find("01").has_value());
    EXPECT_FALSE(cart.find(" 1").has_value());
    EXPECT_EQ(cart.check(pick("01", "1", "5")), AddCheck::NewLine);
    EXPECT_EQ(cart.check(pick("10", "1", "5")), AddCheck::AlreadyPresent);
}

TEST(Cart, PresentLineIsCheckedAgainstTheStockItCaptured) {
    Cart cart;
    cart.append(pick("7", "2", "5"));
    // Picked again after a restock: 8 fits the new figure but not the one the line holds.
    EXPECT_EQ(cart.check(pick("7", "8", "20")), AddCheck::InvalidQuantity);
    EXPECT_EQ(cart.check(pick("7", "6", "20")), AddCheck::InvalidQuantity);
    EXPECT_EQ(cart.check(pick("7", "5", "20")), AddCheck::AlreadyPresent);
    EXPECT_EQ(cart.check(pick("7", "0", "20")), AddCheck::AlreadyPresent);
    // The figure just picked is still checked first.
    EXPECT_EQ(cart.check(pick("7", "4", "3")), AddCheck::InvalidQuantity);
    EXPECT_EQ(cart.check(pick("7", "3", "3")), AddCheck::AlreadyPresent);
    // Another line's captured stock does not matter.
    cart.append(pick("9", "1", "100"));
    EXPECT_EQ(cart.check(pick("7", "50", "100")), AddCheck::InvalidQuantity);
    EXPECT_EQ(cart.check(pick("9", "50", "100")), AddCheck::AlreadyPresent);
}

TEST(Cart, OnlyTheExactTextZeroRemoves) {
    for (const std::string qty : {"00", " 0", "0 ", "+0", "-0", "3"}) {
        Cart cart;
        cart.append(pick("1", "2", "5"));
        cart.update_or_remove(0, qty);
        ASSERT_EQ(cart.size(), 1u) << "'" << qty << "'";
        EXPECT_EQ(cart.lines()[0].qty, qty);
    }
}

TEST(Cart, ReplacingChangesOnlyTheQuantity) {
    Cart cart;
    cart.append({"4", "Tea", "3.25", "1", "9"});
    cart.update_or_remove(0, "7");
    EXPECT_EQ(cart.lines()[0].row(), (ims::Row{"4", "Tea", "3.25", "7", "9"}));
}

TEST(Cart, RemovingMovesLaterLinesUp) {
    Cart cart;
    cart.append(pick("1", "1", "5"));
    cart.append(pick("2", "1", "5"));
    cart.append(pick("3", "1", "5"));
    cart.update_or_remove(1, "0");
    ASSERT_EQ(cart.size(), 2u);
    EXPECT_EQ(cart.lines()[0].pid, "1");
    EXPECT_EQ(cart.lines()[1].pid, "3");
    cart.clear();
    EXPECT_TRUE(cart.empty());
}

TEST(Totals, EmptyCartStaysTheIntegerZero) {
    Cart cart;
    Totals t;
    t.real = true;
    t.bill_amnt = 42;
    ims::compute_totals(cart, t);
    EXPECT_FALSE(t.real);
    EXPECT_EQ(t.amount_text(), "0");
    EXPECT_EQ(t.net_text(), "0");
    EXPECT_EQ(Totals{}.amount_text(), "0");
}

struct TotalCase {
    std::vector<std::pair<const char*, const char*>> lines;  // price, qty
    const char* amount;
};

class TotalsOf : public ::testing::TestWithParam<TotalCase> {};

TEST_P(TotalsOf, AmountAndNetPay) {
    Cart cart;
    int pid = 0;
    for (const auto& [price, qty] : GetParam().lines) {
        cart.append({std::to_string(++pid), "x", price, qty, "1000000"});
    }
    Totals t;
    ims::compute_totals(cart, t);
    EXPECT_TRUE(t.real);
    EXPECT_EQ(t.amount_text(), GetParam().amount);
    EXPECT_EQ(t.net_text(), GetParam().amount);
    EXPECT_EQ(t.discount, 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Amounts, TotalsOf,
    ::testing::Values(TotalCase{{{"12.50", "2"}}, "25.0"},
                      TotalCase{{{"0.1", "3"}}, "0.30000000000000004"},
                      TotalCase{{{"1e16", "1"}}, "1e+16"}, TotalCase{{{"1e3", "2"}}, "2000.0"},
                      TotalCase{{{" 5 ", " 007 "}}, "35.0"}, TotalCase{{{"12.50", "0"}}, "0.0"},
                      TotalCase{{{"12.50", "-2"}, {"10", "3"}}, "5.0"},
                      TotalCase{{{"0.1", "1"}, {"0.2", "1"}}, "0.30000000000000004"},
                      TotalCase{{{".5", "+3"}, {"5.", "1"}}, "6.5"},
                      TotalCase{{{"-0", "1"}}, "0.0"}));

TEST(Totals, BadPriceStopsAtThatLineKeepingThePartialSum) {
    Cart cart;
    cart.append({"1", "a", "2.5", "2", "10"});
    cart.append({"2", "b", "abc", "1", "10"});
    cart.append({"3", "c", "100", "1", "10"});
    Totals t;
    EXPECT_THROW(ims::compute_totals(cart, t), std::runtime_error);
    EXPECT_TRUE(t.real);
    EXPECT_EQ(t.bill_amnt, 5.0);
    EXPECT_EQ(t.amount_text(), "5.0");
}

TEST(Totals, BadPriceOnTheFirstLineLeavesTheIntegerZero) {
    Cart cart;
    cart.append({"1", "a", "Rm 3", "1", "10"});
    Totals t;
    EXPECT_THROW(ims::compute_totals(cart, t), std::runtime_error);
    EXPECT_FALSE(t.real);
    EXPECT_EQ(t.amount_text(), "0");
}

TEST(Totals, LineAmount) {
    EXPECT_EQ(ims::line_amount({"1", "a", "12.50", "2", "5"}), 25.0);
    EXPECT_EQ(ims::line_amount({"1", "a", "1E2", "-3", "5"}), -300.0);
    // A quantity beyond 64 bits counts as the double nearest to it; "-0" is the integer 0.
    EXPECT_EQ(ims::line_amount({"1", "a", "2", "-99999999999999999999", "5"}), -2e20);
    EXPECT_EQ(ims::line_amount({"1", "a", "1", "9007199254740993", "5"}), 9007199254740992.0);
    EXPECT_FALSE(std::signbit(ims::line_amount({"1", "a", "2", "-0", "5"})));
    EXPECT_THROW(ims::line_amount({"1", "a", "", "2", "5"}), std::runtime_error);
    EXPECT_THROW(ims::line_amount({"1", "a", "nan", "2", "5"}), std::runtime_error);
    EXPECT_THROW(ims::line_amount({"1", "a", "2", "2.0", "5"}), std::runtime_error);
}

}  // namespace

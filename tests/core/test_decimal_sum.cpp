// Amounts read only in the till's own form, and summed exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/decimal_sum.h"

TEST(TakingsPieces, AmountsOnlyInTheTillsOwnForm) {
    const struct {
        const char* text;
        bool read;
        std::string exact;  // the amount alone, every digit
    } cases[] = {
        {"25.0", true, "25.00"},
        {"0.30000000000000004", true, "0.30000000000000004"},
        {"1e+16", true, "10000000000000000.00"},
        {"1.5e-05", true, "0.000015"},
        {"-6.0", true, "-6.00"},
        {"-2e+20", true, "-200000000000000000000.00"},
        {"0.0001", true, "0.0001"},
        {"-0.0", true, "0.00"},
        {"1234567890123456.8", true, "1234567890123456.80"},
        {"5e-324", true, "0." + std::string(323, '0') + "5"},
        {"25", false, ""},
        {"25.00", false, ""},
        {"+25.0", false, ""},
        {" 25.0", false, ""},
        {"1e16", false, ""},
        {"10000000000000000.0", false, ""},
        {"0.1000", false, ""},
        {"inf", false, ""},
        {"nan", false, ""},
        {"", false, ""},
        {"Rm.1.0", false, ""},
    };
    for (const auto& c : cases) {
        const auto a = ims::read_amount_text(c.text);
        EXPECT_EQ(a.has_value(), c.read) << c.text;
        if (a) {
            EXPECT_EQ(ims::Decimal(*a).exact_text(), c.exact) << c.text;
        }
    }
}

TEST(TakingsPieces, ExactSumsRoundedOnlyForShowing) {
    const struct {
        std::vector<const char*> amounts;
        std::string exact;
        std::string rounded;
    } cases[] = {
        {{"0.1", "0.2"}, "0.30", "0.30"},  // as doubles 0.30000000000000004
        {{"0.30000000000000004", "0.30000000000000004", "0.30000000000000004"},
         "0.90000000000000012",
         "0.90"},
        {{"1e+16", "1.0", "0.5"}, "10000000000000001.50", "10000000000000001.50"},
        {{"0.125"}, "0.125", "0.13"},  // halves away from zero
        {{"-0.125"}, "-0.125", "-0.13"},
        {{"0.005"}, "0.005", "0.01"},
        {{"0.0049"}, "0.0049", "0.00"},
        {{"-0.004"}, "-0.004", "0.00"},  // no sign on a shown zero
        {{"12.5", "-12.5"}, "0.00", "0.00"},
        {{"1e+300", "1e-300", "-1e+300"}, "0." + std::string(299, '0') + "1", "0.00"},
        {{}, "0.00", "0.00"},
    };
    for (const auto& c : cases) {
        ims::Decimal sum;
        for (const char* a : c.amounts) sum.add(*ims::read_amount_text(a));
        EXPECT_EQ(sum.exact_text(), c.exact) << c.amounts.size();
        EXPECT_EQ(sum.rounded_text(), c.rounded) << c.exact;
    }
    ims::Decimal a(*ims::read_amount_text("0.30000000000000004")), b(*ims::read_amount_text("0.3"));
    EXPECT_GT(a.compare(b), 0);
    EXPECT_LT(b.compare(a), 0);
    b.add(*ims::read_amount_text("4e-17"));
    EXPECT_EQ(a, b);
}

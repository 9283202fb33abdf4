// The pocket calculator's evaluator: tokens, grammar, exact integers, correctly rounded reals,
// the failures that leave the display as it was, and the bound on integer size.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "pos/calculator.h"

namespace {

struct Case {
    std::string display;
    std::optional<std::string> result;  // nothing: the evaluation fails
};

void check(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(ims::calculate(c.display), c.result) << "display: \"" << c.display << '"';
    }
}

const std::nullopt_t fails = std::nullopt;

TEST(Calculator, KeysFromTheTill) {
    check({
        {"7/2", "3.5"},
        {"4/2", "2.0"},
        {"1/3", "0.3333333333333333"},
        {"0/-1", "-0.0"},
        {"0/1", "0.0"},
        {"2**10", "1024"},
        {"-7//2", "-4"},
        {"7-7", "0"},
        {"00", "0"},
        {"000", "0"},
        {"0", "0"},
        {"7", "7"},
        {"2.0*3", "6.0"},  // an earlier result extended by keys
        {"50", "50"},
        {"-5**2", "-25"},
        {"0.52", "0.52"},
        {"1e-053", "1e-53"},
        {"2**3**2", "512"},
        {"2**-1", "0.5"},
        {"-2**2", "-4"},
        {"2*-3", "-6"},
        {"2--3", "5"},
        {"2+-+-3", "5"},
        {"--5", "5"},
        {"+5", "5"},
        {"-0", "0"},
        {"1+2*3", "7"},
        {"1-2-3", "-4"},
        {"8/2/2", "2.0"},
        {"2*3**2", "18"},
        {"100//7*7", "98"},
        {"12345678901234567890*98765432109876543210", "1219326311370217952237463801111263526900"},
        {"99999999999999999999+1", "100000000000000000000"},
    });
}

TEST(Calculator, SyntaxFailures) {
    check({
        {"", fails},       {"+", fails},     {"-", fails},    {"*", fails},
        {"/", fails},      {"**", fails},    {"//", fails},   {"7+", fails},
        {"7-", fails},     {"7*", fails},    {"7**", fails},  {"7//", fails},
        {"*7", fails},     {"/7", fails},    {"**7", fails},  {"2*/3", fails},
        {"2/*3", fails},   {"2+*3", fails},  {"2-/3", fails}, {"2***3", fails},  // ** then *
        {"2****3", fails}, {"2///3", fails},                                     // // then /
        {"2////3", fails}, {"05", fails},    {"0005", fails}, {"1+05", fails},
        {"2**05", fails},  {"inf", fails},   {"-inf", fails}, {"nan", fails},
        {"inf+1", fails},  {"1+nan", fails}, {"2 +3", fails}, {"(2)", fails},
        {"2.", fails},     {".5", fails},    {"1e5", fails},  // an exponent carries its sign
        {"1e+", fails},    {"1.5.2", fails}, {"1,5", fails},  {"2x3", fails},
    });
}

TEST(Calculator, PowersAndSigns) {
    check({
        {"0**0", "1"},
        {"5**0", "1"},
        {"0**5", "0"},
        {"1**100000000000000000000", "1"},
        {"0**100000000000000000000", "0"},
        {"2**-2", "0.25"},
        {"1**-5", "1.0"},
        {"10**-1", "0.1"},
        {"2**-1074", "5e-324"},
        {"2**-1075", "0.0"},  // too small for a real
        {"10**-400", "0.0"},
        {"2**2**-1", "1.4142135623730951"},
        {"2**-2**2", "0.0625"},
        {"-2**-2", "-0.25"},
        {"-3**3", "-27"},
        {"--3**2", "9"},
        {"2**--2", "4"},
        {"0.5**2", "0.25"},
        {"0.5**-1", "2.0"},
        {"0.5**100000000000000000000", "0.0"},
        {"0**-1", fails},
        {"0.0**-1", fails},
        {"-0.0**-1", fails},
        {"2**1023*2",
         "179769313486231590772930519078902473361797697894230657273430081157732675805"
         "500963132708477322407536021120113879871393357658789768814416622492847430639"
         "474124377767893424865485276302219601246094119453082952085005768838150682342"
         "462881473913110540827237163350510684586298239947245938479716304835356329624"
         "224137216"},
        {"10.0**308", "1e+308"},
        {"10.0**309", fails},  // a real power beyond the range of reals
        {"1e+200**2", fails},
        {"2**1024/1", fails},
    });
}

TEST(Calculator, DivisionAndFloorDivision) {
    check({
        {"9/0", fails},
        {"9//0", fails},
        {"0/0", fails},
        {"9/-0", fails},
        {"9.0/0", fails},
        {"9.0//0", fails},
        {"0.0/0", fails},
        {"9/0.0", fails},  // (not typeable, but the rule is the same)
        {"9//-0.0", fails},
        {"7//2", "3"},
        {"-7//-2", "3"},
        {"7//-2", "-4"},
        {"6//-2", "-3"},
        {"0//-5", "0"},
        {"7.5//2", "3.0"},
        {"7.5//-2", "-4.0"},
        {"-7.5//2", "-4.0"},
        {"1e-05//1", "0.0"},
        {"-1e-05//1", "-1.0"},
        {"-0.0//1", "-0.0"},
        {"0.0//-1", "-0.0"},
        {"0.5//0.1", "4.0"},    // 0.1 is a bit more than a tenth
        {"0.3//0.01", "29.0"},  // (a - fmod(a, b)) / b comes out just below 29
        {"1e+308//1e-05", "inf"},
        {"-0.0/5", "-0.0"},
        {"0.5/-2", "-0.25"},
        {"10**400/10**399", "10.0"},
        {"10**400//10**399", "10"},
        {"-10**400//3**800", "-2009075345753298057"},
    });
}

// Conversions to real and integer quotients are rounded to nearest, ties to even, from the
// exact values; rounding the operands first would give other answers for most of these.
TEST(Calculator, CorrectlyRoundedReals) {
    const std::string two_53_plus_1_times_2_100 = "11417981541647680316116887983825362587765178368";
    const std::string just_above = "11417981541647680316116887983825362587765178369";
    const std::string just_below = "11417981541647680316116887983825362587765178367";
    const std::string max_tie =  // 2**1024 - 2**970: halfway between the largest real and 2**1024
        "17976931348623158079372897140530341507993413271003782693617377898044496829276475094664"
        "90179775872070963302864166928879109465555478519404026306574886715058206819089020007083"
        "83676273854845817711531764475730270069855571366959622842914819860834936475292719074168"
        "444365510704342711559699508093042880177904174497792";
    const std::string below_max_tie = max_tie.substr(0, max_tie.size() - 1) + "1";
    check({
        {"9007199254740993/1", "9007199254740992.0"},  // 2**53 + 1: a tie, to even
        {"9007199254740995/1", "9007199254740996.0"},  // 2**53 + 3: a tie, to even
        {"0.0+9007199254740995", "9007199254740996.0"},
        {"9007199254740995*1.0", "9007199254740996.0"},
        {"1.0*9007199254740995", "9007199254740996.0"},
        {"9007199254740993/3", "3002399751580331.0"},
        {two_53_plus_1_times_2_100 + "/2**100", "9007199254740992.0"},
        {just_above + "/2**100", "9007199254740994.0"},
        {just_below + "/2**100", "9007199254740992.0"},
        {"2**1100/2**1100", "1.0"},
        {"1/3**600", "5.336385165377108e-287"},
        {"2**970*18014398509481982/1", "1.7976931348623157e+308"},
        {"2**970*18014398509481983/1", fails},  // rounds to 2**1024: too large
        {"0.0+" + below_max_tie, "1.7976931348623157e+308"},
        {"0.0+" + max_tie, fails},
        {"0.0-" + below_max_tie, "-1.7976931348623157e+308"},
        {"10**309/1", fails},  // a quotient beyond the range of reals
        {"-10**309/1", fails},
        {"2.0*10**400", fails},  // an integer too large to become a real
        {"10**400*2.0", fails},
        {"0.5+2**1024", fails},
        {"0.5**-2**1024", fails},
        {"1.0*2**1023", "8.98846567431158e+307"},
    });
}

TEST(Calculator, SubnormalQuotients) {
    check({
        {"1/2**1074", "5e-324"},
        {"1/2**1075", "0.0"},     // exactly half the smallest step: to even, zero
        {"3/2**1076", "5e-324"},  // three quarters of it
        {"1/2**1076", "0.0"},
        {"3/2**1075", "1e-323"},  // 1.5 steps: to even, 2
        {"5/2**1075", "1e-323"},  // 2.5 steps: to even, 2
        {"7/2**1075", "2e-323"},  // 3.5 steps: to even, 4
        {"-1/2**1075", "-0.0"},
        {"-3/2**1076", "-5e-324"},
        {"9007199254740991/2**1075",
         "2.2250738585072014e-308"},  // rounds up to the smallest normal
        {"9007199254740989/2**1075", "2.2250738585072004e-308"},
        // A hair above a tie: rounding to 53 bits first would make it a tie and lose the hair.
        {"1152921504606846977/2**1135", "5e-324"},
        {"1152921504606846975/2**1135", "0.0"},
        {"5764607523034234881/2**1135", "1.5e-323"},
        {"5764607523034234879/2**1135", "1e-323"},
        {"1/10**400", "0.0"},
        {"1.0*2**-1074", "5e-324"},
    });
}

TEST(Calculator, InfinitiesAndNotANumber) {
    check({
        {"1e+300*10**300", "inf"},
        {"-1e+300*10**300", "-inf"},
        {"1e+308*10", "inf"},
        {"1e+308+10**308", "inf"},
        {"-1e+308-10**308", "-inf"},
        {"1e+300*10**300*0", "nan"},
        {"1e+300*10**300-1e+300*10**300", "nan"},
        {"1e+308/10**-10", "inf"},
        {"1e+3089", "inf"},  // an earlier result extended past the range
        {"1e-3245", "0.0"},
        {"5e-3245", "0.0"},
        {"1e-05*0", "0.0"},
        {"-1e-05*0", "-0.0"},
    });
    // The texts shown for infinite and undefined results do not evaluate again.
    for (const char* shown : {"inf", "-inf", "nan"}) {
        EXPECT_EQ(ims::calculate(shown), fails);
        EXPECT_EQ(ims::calculate(std::string(shown) + "*2"), fails);
        EXPECT_EQ(ims::calculate(std::string(shown) + "5"), fails);
    }
}

TEST(Calculator, IntegerSizeBound) {
    // Ten thousand digits are shown in full, and so is anything up to a hundred thousand.
    EXPECT_EQ(ims::calculate("10**9999"), "1" + std::string(9999, '0'));
    EXPECT_EQ(ims::calculate("-10**9999"), "-1" + std::string(9999, '0'));
    EXPECT_EQ(ims::calculate("10**99999"), "1" + std::string(99999, '0'));
    const auto nine_power = ims::calculate("9**104795");
    ASSERT_TRUE(nine_power);
    EXPECT_EQ(nine_power->size(), 100000u);
    EXPECT_EQ(nine_power->substr(nine_power->size() - 4), "1449");  // 9**104795 mod 10000
    const std::string nines(100000, '9');
    EXPECT_EQ(ims::calculate(nines), nines);
    EXPECT_EQ(ims::calculate(nines + "-" + nines), "0");

    // Beyond the bound the evaluation fails, whatever produced the number.
    EXPECT_EQ(ims::calculate("10**100000"), fails);
    EXPECT_EQ(ims::calculate("9**104796"), fails);
    EXPECT_EQ(ims::calculate(nines + "+1"), fails);
    EXPECT_EQ(ims::calculate("-" + nines + "-1"), fails);
    EXPECT_EQ(ims::calculate(nines + "9"), fails);
    EXPECT_EQ(ims::calculate("10**60000*10**60000"), fails);
    EXPECT_EQ(ims::calculate("10**50000*10**50000"), fails);
    // Huge powers are refused before any work is done; these would otherwise take hours.
    EXPECT_EQ(ims::calculate("9**9**9"), fails);
    EXPECT_EQ(ims::calculate("-9**9**9"), fails);
    EXPECT_EQ(ims::calculate("99999999**99999999"), fails);
    EXPECT_EQ(ims::calculate("2**99999999999999999999999999"), fails);
    EXPECT_EQ(ims::calculate("9**9**9**9**9"), fails);
    EXPECT_EQ(ims::calculate("9**9**9*0"), fails);
    // A refused power is refused inside real arithmetic too, where Python-like languages
    // would first build the integer.
    EXPECT_EQ(ims::calculate("1.0*9**9**9"), fails);
    // A failure leaves nothing behind: the next evaluation is unaffected.
    EXPECT_EQ(ims::calculate("7/2"), "3.5");
}

// Long chains of signs and powers are read without running out of stack.
TEST(Calculator, LongDisplays) {
    EXPECT_EQ(ims::calculate(std::string(200000, '-') + "5"), "5");
    EXPECT_EQ(ims::calculate(std::string(200001, '-') + "5"), "-5");
    std::string ones = "1";
    for (int i = 0; i < 50000; ++i) ones += "**1";
    EXPECT_EQ(ims::calculate(ones), "1");
    std::string sum = "1";
    for (int i = 0; i < 50000; ++i) sum += "+1";
    EXPECT_EQ(ims::calculate(sum), "50001");
}

// Random key sequences, some after an earlier result: nothing crashes or hangs (the test build
// runs under the address and undefined-behaviour sanitizers), and every result reads back as
// itself, so a result can always be carried into the next sum.
TEST(Calculator, RandomDisplays) {
    std::mt19937 rng(5);
    const std::string keys = "0123456789+-*/";
    const std::vector<std::string> earlier = {
        "",    "",   "",      "",     "0.5",  "1e-05",  "-0.0",
        "2.0", "-5", "1e+16", "12.5", "-2.5", "5e-324", "1.7976931348623157e+308"};
    std::uniform_int_distribution<std::size_t> pick_key(0, keys.size() - 1);
    std::uniform_int_distribution<std::size_t> pick_earlier(0, earlier.size() - 1);
    std::uniform_int_distribution<int> pick_length(0, 40);
    // Operators are made likelier, digits less, so that every operator pair turns up often.
    std::bernoulli_distribution operator_key(0.3);
    std::uniform_int_distribution<std::size_t> pick_operator(10, keys.size() - 1);

    int succeeded = 0;
    for (int i = 0; i < 50000; ++i) {
        std::string display = earlier[pick_earlier(rng)];
        const int length = pick_length(rng);
        for (int k = 0; k < length; ++k)
            display += keys[operator_key(rng) ? pick_operator(rng) : pick_key(rng)];
        const auto result = ims::calculate(display);
        if (!result) continue;
        ++succeeded;
        ASSERT_FALSE(result->empty()) << display;
        if (*result == "inf" || *result == "-inf" || *result == "nan") {
            ASSERT_EQ(ims::calculate(*result), fails) << display;
        } else {
            ASSERT_EQ(ims::calculate(*result), *result) << display << " gave " << *result;
        }
    }
    // Enough of them are well formed for the arithmetic to be exercised too.
    EXPECT_GT(succeeded, 5000);
}

}  // namespace

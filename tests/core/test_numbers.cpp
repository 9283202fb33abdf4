// Number texts: the integer and real grammars and the shortest real text.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "data/numbers.h"

namespace {

struct IntegerCase {
    const char* text;
    std::optional<std::int64_t> value;
};

TEST(IntegerText, Grammar) {
    const IntegerCase cases[] = {
        {"0", 0},
        {"7", 7},
        {" 007 ", 7},
        {"007", 7},
        {"+3", 3},
        {"-2", -2},
        {"-0", 0},
        {"\t 12\n", 12},
        {"\r\v\f5\f", 5},
        {"00", 0},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"+0009223372036854775807", INT64_MAX},
        // Does not read.
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-3", std::nullopt},
        {"--3", std::nullopt},
        {"- 3", std::nullopt},
        {"2.5", std::nullopt},
        {"2.", std::nullopt},
        {"1e3", std::nullopt},
        {"abc", std::nullopt},
        {"12abc", std::nullopt},
        {"1 2", std::nullopt},
        {"0x10", std::nullopt},
        {"1_000", std::nullopt},
        {"\xd9\xa3", std::nullopt},  // an Arabic-Indic digit is not a decimal digit here
        {"\xc2\xa0"
         "5",
         std::nullopt},  // nor is a no-break space a blank
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ims::read_integer_text(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(IntegerText, EmbeddedNulDoesNotRead) {
    EXPECT_EQ(ims::read_integer_text(std::string_view("1\0"
                                                      "2",
                                                      3)),
              std::nullopt);
}

TEST(IntegerText, AnyLengthReadsExactly) {
    struct Case {
        std::string text;
        std::optional<std::string> value;  // its plain decimal
    };
    const std::string nines(400, '9');
    const Case cases[] = {
        {"99999999999999999999", "99999999999999999999"},
        {" -0099999999999999999999\t", "-99999999999999999999"},
        {"+9223372036854775808", "9223372036854775808"},
        {"-9223372036854775809", "-9223372036854775809"},
        {nines, nines},
        {"007", "7"},
        {"-0", "0"},
        {"1e30", std::nullopt},
        {"99999999999999999999.0", std::nullopt},
        {"- 1", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto read = ims::read_big_integer_text(c.text);
        ASSERT_EQ(read.has_value(), c.value.has_value()) << '"' << c.text << '"';
        if (read) {
            EXPECT_EQ(read->get_str(), *c.value);
        }
    }
    // Wherever the 64-bit reading reads, both agree.
    for (const char* text : {"0", " 42 ", "-17", "+9223372036854775807", "-9223372036854775808"}) {
        EXPECT_EQ(ims::read_big_integer_text(text)->get_str(),
                  std::to_string(*ims::read_integer_text(text)));
    }
}

struct RealCase {
    const char* text;
    std::optional<double> value;
};

TEST(RealText, Grammar) {
    const double inf = std::numeric_limits<double>::infinity();
    const RealCase cases[] = {
        {"12.50", 12.5},
        {"12", 12.0},
        {" 5 ", 5.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"-.5", -0.5},
        {"+3", 3.0},
        {"+.5e2", 50.0},
        {"1e3", 1000.0},
        {"1E-3", 0.001},
        {"1e+3", 1000.0},
        {"2.5e-0003", 0.0025},
        {"0.1", 0.1},
        {"\t0.30000000000000004\n", 0.30000000000000004},
        {"007.50", 7.5},
        {"5e-324", 5e-324},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        // Beyond the range of reals: they read, as an infinity or a zero.
        {"1e400", inf},
        {"-1e400", -inf},
        {"0.000001e314", 1e308},
        {"1e99999999999999999999", inf},
        {"1e-400", 0.0},
        {"1e-99999999999999999999", 0.0},
        {"0e99999999999999999999", 0.0},
        // Does not read.
        {"", std::nullopt},
        {" ", std::nullopt},
        {".", std::nullopt},
        {"+", std::nullopt},
        {"-.", std::nullopt},
        {"e5", std::nullopt},
        {".e5", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"1e-", std::nullopt},
        {"1e+-3", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1..2", std::nullopt},
        {"1 .5", std::nullopt},
        {"--1", std::nullopt},
        {"abc", std::nullopt},
        {"12.50abc", std::nullopt},
        {"0x1p3", std::nullopt},
        {"inf", std::nullopt},
        {"-inf", std::nullopt},
        {"infinity", std::nullopt},
        {"Infinity", std::nullopt},
        {"nan", std::nullopt},
        {"NaN", std::nullopt},
        {"1,5", std::nullopt},
        {"1_0", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = ims::read_real_text(c.text);
        ASSERT_EQ(got.has_value(), c.value.has_value()) << '"' << c.text << '"';
        if (got) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(*got), std::bit_cast<std::uint64_t>(*c.value))
                << '"' << c.text << "\" read as " << *got;
        }
    }
}

TEST(RealText, SignOfZeroIsKept) {
    ASSERT_TRUE(ims::read_real_text("-0.0"));
    EXPECT_TRUE(std::signbit(*ims::read_real_text("-0.0")));
    EXPECT_TRUE(std::signbit(*ims::read_real_text("-1e-400")));
    EXPECT_FALSE(std::signbit(*ims::read_real_text("0.0")));
}

TEST(RealText, ManyDigitsRoundCorrectly) {
    // Halfway between 1 and the next double, then a hair above it: only the tail decides.
    const std::string half = "1.00000000000000011102230246251565404236316680908203125";
    EXPECT_EQ(*ims::read_real_text(half), 1.0);  // ties go to even
    EXPECT_EQ(*ims::read_real_text(half + "00000000000000000000001"), std::nextafter(1.0, 2.0));
}

struct ShortestCase {
    double value;
    const char* text;
};

TEST(ShortestRealText, Examples) {
    const double inf = std::numeric_limits<double>::infinity();
    const ShortestCase cases[] = {
        {25.0, "25.0"},
        {12.5, "12.5"},
        {0.0001, "0.0001"},
        {0.30000000000000004, "0.30000000000000004"},
        {1e16, "1e+16"},
        {1e-05, "1e-05"},
        {1.5e-05, "1.5e-05"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {inf, "inf"},
        {-inf, "-inf"},
        {std::nan(""), "nan"},
        {-std::nan(""), "nan"},
        {1.0, "1.0"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {1.0 / 3, "0.3333333333333333"},
        {100.0, "100.0"},
        {123.456, "123.456"},
        // The edges of the plain form: exponents 15 and -4 stay plain, 16 and -5 do not.
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {1.5e15, "1500000000000000.0"},
        {123456789012345.6, "123456789012345.6"},
        {1e16, "1e+16"},
        {1.2345e16, "1.2345e+16"},
        {123456789012345680000.0, "1.2345678901234568e+20"},
        {0.0001, "0.0001"},
        {0.00012345, "0.00012345"},
        {-0.0009, "-0.0009"},
        {0.00001, "1e-05"},
        {0.000099, "9.9e-05"},
        // Two exponent digits at least, three when needed.
        {1e100, "1e+100"},
        {1e-100, "1e-100"},
        {5e-324, "5e-324"},
        {2.2250738585072014e-308, "2.2250738585072014e-308"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {-1.7976931348623157e308, "-1.7976931348623157e+308"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ims::shortest_real_text(c.value), c.text) << c.text;
    }
}

// Every finite double written and read back is the same double, and its text is in the form
// the till shows; the values cover every exponent and all bit patterns of the digits.
TEST(ShortestRealText, RoundTripsAndKeepsItsForm) {
    std::mt19937_64 rng(20240305);
    int checked = 0;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> decade(-7, 18);
    for (int i = 0; i < 200000; ++i) {
        // Half of them arbitrary bit patterns, half in and around the plain form's range.
        const double d = i % 2 ? std::bit_cast<double>(rng())
                               : unit(rng) * std::pow(10.0, decade(rng)) * (i % 4 ? 1 : -1);
        if (!std::isfinite(d)) continue;
        ++checked;
        const std::string text = ims::shortest_real_text(d);
        char* end = nullptr;
        const double back = std::strtod(text.c_str(), &end);
        ASSERT_EQ(*end, '\0') << text;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(d)) << text;
        const auto read = ims::read_real_text(text);
        ASSERT_TRUE(read) << text;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(*read), std::bit_cast<std::uint64_t>(d)) << text;

        const double magnitude = std::fabs(d);
        const bool plain = magnitude >= 1e-4 && magnitude < 1e16;
        const auto e = text.find('e');
        if (plain) {
            ASSERT_EQ(e, std::string::npos) << text;
            ASSERT_NE(text.find('.'), std::string::npos) << text;
            ASSERT_NE(text.back(), '.') << text;
        } else {
            ASSERT_NE(e, std::string::npos) << text;
            ASSERT_TRUE(text[e + 1] == '+' || text[e + 1] == '-') << text;
            ASSERT_GE(text.size() - e - 2, 2u) << text;
            ASSERT_NE(text[e - 1], '.') << text;
        }
    }
    EXPECT_GT(checked, 195000);
}

// Whole values near the top of the plain form, where trailing zeros are padded in.
TEST(ShortestRealText, WholeNumbersArePaddedWithZeros) {
    EXPECT_EQ(ims::shortest_real_text(1e15 + 2), "1000000000000002.0");
    EXPECT_EQ(ims::shortest_real_text(4e15), "4000000000000000.0");
    EXPECT_EQ(ims::shortest_real_text(123e10), "1230000000000.0");
    for (std::int64_t n = -1000; n <= 1000; ++n) {
        EXPECT_EQ(ims::shortest_real_text(static_cast<double>(n)), std::to_string(n) + ".0");
    }
}

}  // namespace

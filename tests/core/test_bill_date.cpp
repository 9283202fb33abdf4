// The date a bill writes and the calendar it stands on: reading and writing DD/MM/YYYY, days
// counted from 1970, weekdays, at the month ends, leap years and year boundaries.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "bill_samples.h"
#include "data/bill_date.h"

using ims::test::date;

TEST(TakingsPieces, DatesAsBillsWriteThem) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"05/03/2024", true},  {"29/02/2024", true},  {"29/02/2000", true},  {"29/02/2023", false},
        {"29/02/1900", false}, {"31/04/2024", false}, {"00/01/2024", false}, {"01/13/2024", false},
        {"1/3/2024", false},   {"01/03/24", false},   {"01-03-2024", false}, {" 01/03/2024", false},
        {"01/03/0000", false}, {"31/12/9999", true},  {"", false},
    };
    for (const auto& c : cases) {
        const auto d = ims::read_bill_date(c.text);
        EXPECT_EQ(d.has_value(), c.valid) << c.text;
        if (d) {
            EXPECT_EQ(ims::bill_date_text(*d), c.text);
            EXPECT_EQ(ims::date_of_day(ims::day_number(*d)), *d) << c.text;
        }
    }
    EXPECT_EQ(ims::day_number(*date("01/01/1970")), 0);
    EXPECT_EQ(ims::day_number(*date("01/03/2024")) - ims::day_number(*date("28/02/2024")), 2);
    EXPECT_EQ(ims::day_number(*date("01/01/2025")) - ims::day_number(*date("31/12/2024")), 1);
    EXPECT_STREQ(ims::weekday_name(*date("05/03/2024")), "Tuesday");
    EXPECT_STREQ(ims::weekday_name(*date("01/01/1900")), "Monday");
}

TEST(BillDate, CalendarEdges) {
    // Month ends, leap days by the Gregorian rules, the first and last year a bill can write.
    const struct {
        const char* text;
        bool valid;
    } ends[] = {
        {"31/01/2023", true},  {"32/01/2023", false}, {"28/02/2023", true},  {"29/02/2023", false},
        {"29/02/1900", false}, {"28/02/1900", true},  {"29/02/2000", true},  {"30/02/2000", false},
        {"29/02/2024", true},  {"29/02/2100", false}, {"29/02/2400", true},  {"31/03/2024", true},
        {"30/04/2024", true},  {"31/04/2024", false}, {"31/05/2024", true},  {"31/06/2024", false},
        {"31/07/2024", true},  {"31/08/2024", true},  {"31/09/2024", false}, {"31/10/2024", true},
        {"31/11/2024", false}, {"31/12/2024", true},  {"01/01/0001", true},  {"00/00/0000", false},
        {"99/99/9999", false}, {"29/02/0004", true},  {"29/02/0100", false},
    };
    for (const auto& c : ends)
        EXPECT_EQ(ims::read_bill_date(c.text).has_value(), c.valid) << c.text;

    // Days from 01/01/1970 and the weekday of each, on both sides of the edges.
    const struct {
        const char* text;
        std::int64_t day;
        const char* weekday;
    } days[] = {
        {"01/01/0001", -719162, "Monday"},  {"28/02/1900", -25509, "Wednesday"},
        {"01/03/1900", -25508, "Thursday"}, {"31/12/1969", -1, "Wednesday"},
        {"01/01/1970", 0, "Thursday"},      {"31/12/1999", 10956, "Friday"},
        {"01/01/2000", 10957, "Saturday"},  {"29/02/2000", 11016, "Tuesday"},
        {"01/03/2000", 11017, "Wednesday"}, {"28/02/2023", 19416, "Tuesday"},
        {"01/03/2023", 19417, "Wednesday"}, {"29/02/2024", 19782, "Thursday"},
        {"31/12/2024", 20088, "Tuesday"},   {"01/01/2025", 20089, "Wednesday"},
        {"28/02/2100", 47540, "Sunday"},    {"31/12/9999", 2932896, "Friday"},
    };
    for (const auto& c : days) {
        const auto d = ims::read_bill_date(c.text);
        ASSERT_TRUE(d) << c.text;
        EXPECT_EQ(ims::day_number(*d), c.day) << c.text;
        EXPECT_EQ(ims::date_of_day(c.day), *d) << c.text;
        EXPECT_STREQ(ims::weekday_name(*d), c.weekday) << c.text;
        EXPECT_EQ(ims::bill_date_of(ims::calendar_day(*d)), *d) << c.text;
    }

    // Centuries: 1900 is no leap year, 2000 is.
    EXPECT_EQ(ims::day_number(*date("01/01/2000")) - ims::day_number(*date("01/01/1900")), 36524);
    EXPECT_EQ(ims::day_number(*date("01/01/2100")) - ims::day_number(*date("01/01/2000")), 36525);

    // Day by day over two centuries' turns: each next day is the day after in the calendar
    // that read_bill_date accepts, and reads back from its own text.
    for (std::int64_t n = ims::day_number(*date("01/01/1899")),
                      last = ims::day_number(*date("31/12/2101"));
         n < last; ++n) {
        const ims::BillDate today = ims::date_of_day(n), next = ims::date_of_day(n + 1);
        ASSERT_EQ(ims::read_bill_date(ims::bill_date_text(today)), today) << n;
        const ims::BillDate day_after{today.year, today.month, today.day + 1};
        if (ims::read_bill_date(ims::bill_date_text(day_after))) {
            ASSERT_EQ(next, day_after) << ims::bill_date_text(today);
        } else if (today.month < 12) {
            ASSERT_EQ(next, (ims::BillDate{today.year, today.month + 1, 1}))
                << ims::bill_date_text(today);
        } else {
            ASSERT_EQ(next, (ims::BillDate{today.year + 1, 1, 1})) << ims::bill_date_text(today);
        }
        ASSERT_LT(today, next);
    }
}

#pragma once
// The date a bill's header writes, "%d/%m/%Y", and the calendar around it. The calendar is
// <chrono>'s proleptic Gregorian one; a BillDate is only how a bill spells a day of it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ims {

// A calendar date as a bill's header writes it ("%d/%m/%Y").
struct BillDate {
    int year = 1970;
    int month = 1;
    int day = 1;
    auto operator<=>(const BillDate&) const = default;
};

// "DD/MM/YYYY", exactly two, two and four digits, and a real calendar date (29/02 only in leap
// years, year 0001 to 9999). Nothing otherwise.
std::optional<BillDate> read_bill_date(std::string_view text);

// "DD/MM/YYYY"
std::string bill_date_text(BillDate date);

// The same day on <chrono>'s calendar, and back.
std::chrono::sys_days calendar_day(BillDate date);
BillDate bill_date_of(std::chrono::sys_days day);

// Days since 01/01/1970 (negative before), and back: for walking from one day to the next.
std::int64_t day_number(BillDate date);
BillDate date_of_day(std::int64_t day);

// "Monday" .. "Sunday"
const char* weekday_name(BillDate date);

}  // namespace ims

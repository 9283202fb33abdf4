#include "data/bill_date.h"

#include "data/text.h"

#include <algorithm>

namespace ims {

namespace {

using std::chrono::sys_days;
using std::chrono::year_month_day;

// Two, two and four digits by the layout, so a plain sum of digits cannot overflow.
std::optional<int> digits_value(std::string_view digits) {
    if (!std::all_of(digits.begin(), digits.end(), is_digit)) return std::nullopt;
    int value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

std::string two_digits(int n) {
    return {static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)};
}

year_month_day calendar_date(BillDate date) {
    return year_month_day{std::chrono::year{date.year},
                          std::chrono::month{static_cast<unsigned>(date.month)},
                          std::chrono::day{static_cast<unsigned>(date.day)}};
}

}  // namespace

std::optional<BillDate> read_bill_date(std::string_view text) {
    if (text.size() != 10 || text[2] != '/' || text[5] != '/') return std::nullopt;
    const auto d = digits_value(text.substr(0, 2)), m = digits_value(text.substr(3, 2)),
               y = digits_value(text.substr(6, 4));
    if (!d || !m || !y) return std::nullopt;
    // <chrono> knows a year 0; no bill was written in it.
    if (*y < 1) return std::nullopt;
    const BillDate date{*y, *m, *d};
    if (!calendar_date(date).ok()) return std::nullopt;
    return date;
}

std::string bill_date_text(BillDate date) {
    std::string year = std::to_string(date.year);
    year.insert(0, year.size() < 4 ? 4 - year.size() : 0, '0');
    return two_digits(date.day) + "/" + two_digits(date.month) + "/" + year;
}

sys_days calendar_day(BillDate date) {
    return sys_days{calendar_date(date)};
}

BillDate bill_date_of(sys_days day) {
    const year_month_day ymd{day};
    return BillDate{static_cast<int>(ymd.year()),
                    static_cast<int>(static_cast<unsigned>(ymd.month())),
                    static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

std::int64_t day_number(BillDate date) {
    return calendar_day(date).time_since_epoch().count();
}

BillDate date_of_day(std::int64_t day) {
    return bill_date_of(sys_days{std::chrono::days{day}});
}

const char* weekday_name(BillDate date) {
    static constexpr const char* kNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                             "Thursday", "Friday", "Saturday"};
    return kNames[std::chrono::weekday{calendar_day(date)}.c_encoding()];
}

}  // namespace ims

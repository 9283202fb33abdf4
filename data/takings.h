#pragma once
// Takings: what the shop sold, day by day, read from its bill files, which are the only record
// of sales. Nothing here writes. Amounts are summed exactly as the bills write them, with no
// binary rounding on the way; a bill that does not follow the bill layout is not guessed at
// but set apart with its reason.

#include <gmpxx.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ims {

// ---- dates -------------------------------------------------------------------------------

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

// Days since 01/01/1970 (negative before), and back: for walking from one day to the next.
std::int64_t day_number(BillDate date);
BillDate date_of_day(std::int64_t day);

// "Monday" .. "Sunday"
const char* weekday_name(BillDate date);

// ---- exact amounts -----------------------------------------------------------------------

// An amount as a bill writes it, held exactly: mantissa times ten to the exponent.
struct Amount {
    std::int64_t mantissa = 0;
    int exponent = 0;
};

// Reads an amount only in the form the till writes every amount (the shortest text that reads
// back as the same double: 25.0, 0.30000000000000004, 1e+16, 1.5e-05, -6.0). Anything else, a
// hand-written 25 or 25.00 included, and inf and nan, which are no sum of money, gives nothing.
std::optional<Amount> read_amount_text(std::string_view text);

// An exact decimal number: units divided by ten to the scale.
class Decimal {
public:
    Decimal() = default;
    explicit Decimal(Amount amount) { add(amount); }

    void add(Amount amount);
    void add(const Decimal& other);

    int sign() const { return sgn(units_); }
    double approximate() const;
    // Below zero, zero or above zero as this is less than, equal to or more than other.
    int compare(const Decimal& other) const;
    friend bool operator==(const Decimal& a, const Decimal& b) { return a.compare(b) == 0; }

    // Every digit, at least `decimals` of them after the point: 95.80000000000000004, 25.00.
    std::string exact_text(int decimals = 2) const;
    // Rounded to `decimals` places, halves away from zero: 95.80, 0.30. A value that rounds to
    // zero is written without a sign.
    std::string rounded_text(int decimals = 2) const;

private:
    void widen_to(int scale);

    mpz_class units_;
    int scale_ = 0;
};

// ---- one bill ----------------------------------------------------------------------------

struct BillLine {
    std::string_view product;   // may hold tabs and line breaks, as the product was named
    std::string_view quantity;  // as typed at the till: 007, " 7 ", -2
    std::string_view amount_text;
    Amount amount;
};

// A bill read from its text. The views point into that text.
struct Bill {
    std::string_view number;
    std::optional<BillDate> date;  // also set for a bill set apart, when its date line reads
    std::vector<BillLine> lines;
    std::string_view amount_text;
    Amount amount;
    // Whether the bill amount is the sum of the item lines: as the till sums them (doubles, in
    // the order of the lines) or exactly. A bill whose stock write failed half-way lists fewer
    // lines than its amount covers.
    bool lines_agree = true;
};

// Reads one bill file's text by the bill layout: the header with the store and the customer,
// the line "Bill No. {number}\t\tDate: {date}", the item lines, the bill amount, the closing
// rule and the empty last line. The file must be named "{number}.txt" after the number of its
// header. Returns an empty text when the file is such a bill, otherwise the reason why not
// ("not UTF-8 (byte 17)", "line 4 is not the rule", ...); `bill` is filled as far as it read.
std::string read_bill(std::string_view file_name, std::string_view text, Bill& bill);

// ---- the takings of a period -------------------------------------------------------------

struct Period {
    std::optional<BillDate> from;  // inclusive; none: from the first bill
    std::optional<BillDate> to;    // inclusive; none: to the last bill
    bool contains(BillDate date) const { return (!from || *from <= date) && (!to || date <= *to); }
};

struct ProductSold {
    std::string product;
    mpz_class units;
    Decimal amount;
};

struct DayTakings {
    BillDate date;
    std::size_t bills = 0;              // every bill of the day, disagreeing ones included
    std::size_t disagreeing = 0;        // of which their lines do not add up to their amount
    Decimal takings;                    // the sum of the bill amounts
    std::vector<ProductSold> products;  // largest amount first, then by name
};

// A bill file that does not follow the bill layout, or could not be read.
struct LeftOutBill {
    std::string file;
    std::optional<BillDate> date;  // when its date line still reads
    std::string reason;
};

// A bill counted by its bill amount although its lines add up to another.
struct DisagreeingBill {
    std::string file;
    BillDate date;
    std::string bill_amount;  // as written
    Decimal lines;            // the exact sum of its item lines
};

struct Takings {
    Period period;                 // as asked
    std::vector<DayTakings> days;  // in date order, the days with bills only
    std::size_t bills = 0;
    Decimal takings;
    std::vector<ProductSold> products;  // over the whole period, largest amount first
    // Bills set apart: those whose date is in the period, and those whose date does not read
    // (they might belong to it). In file name order.
    std::vector<LeftOutBill> left_out;
    std::vector<DisagreeingBill> disagreeing;  // in date, then file name order

    // The first and the last day the report covers: the period's own ends where given,
    // otherwise the first and last day with bills. Nothing when neither is known.
    std::optional<BillDate> first_day() const;
    std::optional<BillDate> last_day() const;
};

// Adds up bills one at a time; finish() gives the takings.
class TakingsCounter {
public:
    explicit TakingsCounter(Period period);
    ~TakingsCounter();
    TakingsCounter(const TakingsCounter&) = delete;
    TakingsCounter& operator=(const TakingsCounter&) = delete;

    // One bill file by its name and whole text.
    void add(std::string_view file_name, std::string_view text);
    // A bill file that could not be read at all.
    void add_unreadable(std::string_view file_name, std::string reason);

    // Takes over another counter's bills (of the same period), leaving it empty.
    void merge(TakingsCounter& other);

    Takings finish();

private:
    struct State;
    State* state_;
};

// Reads every bill file of the folder (the entries the bill viewer lists: the text after the
// last "." is "txt") and adds up those of the period, several files at once. Throws
// std::runtime_error when the folder cannot be listed; a file that cannot be read is set
// apart with its reason.
Takings read_takings(const std::filesystem::path& bill_folder, const Period& period);

// The report as the terminal shows it: per day in date order the number of bills, the takings
// and the products sold, then the period's totals, the bills left out and the bills whose lines
// disagree. Amounts with two decimals. `where` names the bill folder in the heading. Control
// characters of names are shown escaped (\x1b), so a name cannot steer the terminal.
std::string takings_report(const Takings& takings, std::string_view where);

// One row per day and product: date (YYYY-MM-DD), the day's bills and takings, the product,
// its units and its amount, every digit kept. A text that a spreadsheet would take for a
// formula (= + - @ first) is written with an apostrophe before it.
std::string takings_csv(const Takings& takings);

// How a text is shown on a terminal: valid UTF-8 as it is, except control characters, the
// line and paragraph separators and the bidirectional overrides, written \xNN or \u{NNNN}; a
// byte that is not UTF-8 is written \xNN.
std::string terminal_text(std::string_view text);

// The offset of the first byte that is not part of valid UTF-8, or nothing.
std::optional<std::size_t> first_invalid_utf8(std::string_view text);

}  // namespace ims

#pragma once
// Takings: what the shop sold, day by day, read from its bill files, which are the only record
// of sales. Nothing here writes but the CSV file asked for. Amounts are summed exactly as the
// bills write them (data/decimal_sum.h); a bill that does not follow the bill layout
// (data/bill_reader.h) is not guessed at but set apart with its reason.

#include <gmpxx.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/bill_date.h"
#include "data/bill_reader.h"
#include "data/decimal_sum.h"
#include "data/terminal_text.h"

namespace ims {

// ---- the takings of a period -------------------------------------------------------------

struct Period {
    std::optional<BillDate> from;  // inclusive; none: from the first bill
    std::optional<BillDate> to;    // inclusive; none: to the last bill
    bool contains(BillDate date) const { return (!from || *from <= date) && (!to || date <= *to); }
    bool operator==(const Period&) const = default;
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

    // One bill file by its name and whole text. False when its date reads and lies outside the
    // period: it added nothing, and adds nothing as long as its text stays as it is.
    bool add(std::string_view file_name, std::string_view text);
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
// The same reading again and again, of one folder and period, opening only the files it has not
// seen before: a bill file is placed under its name whole, by link or rename, and never written
// again in place, so a name still on the same inode holds the same bill. What it remembers are
// the names and inodes of the bills of other days (outside the period), which add nothing; every
// other file (the period's bills, those set apart, those that could not be read) is read again
// each time, so the result is always that of read_takings. Another folder or period starts
// afresh. Not for several threads at once.
class TakingsMemo {
public:
    Takings read(const std::filesystem::path& bill_folder, const Period& period);
    // How many files the last read() opened, for tests and benchmarks.
    std::size_t last_opened() const { return last_opened_; }

private:
    struct Known {
        std::string name;
        std::uint64_t inode = 0;
        std::int64_t changed = 0;  // the inode's change time, nanoseconds
    };
    std::filesystem::path folder_;
    Period period_;
    std::vector<Known> other_days_;  // by name
    std::size_t last_opened_ = 0;
};

// How many threads read_takings reads a folder of `bills` bills with.
std::size_t takings_threads(std::size_t bills);

// The period the takings cover as the report names it: "every bill", "from D", "to D", "D", or
// "D1 to D2", each D as DD/MM/YYYY.
std::string period_text(const Takings& takings);

// The report as the terminal shows it: per day in date order the number of bills, the takings
// and the products sold, then the period's totals, the bills left out and the bills whose lines
// disagree. Amounts with two decimals. `where` names the bill folder in the heading. Control
// characters of names are shown escaped (\x1b), so a name cannot steer the terminal.
std::string takings_report(const Takings& takings, std::string_view where);

// One row per day and product: date (YYYY-MM-DD), the day's bills and takings, the product,
// its units and its amount, every digit kept. A text that a spreadsheet would take for a
// formula (= + - @ first) is written with an apostrophe before it.
std::string takings_csv(const Takings& takings);

// The bill folder as a report's heading names it: its absolute path without "." or "..", or as
// given when the working directory cannot be had.
std::string report_folder_name(const std::filesystem::path& bill_folder);

// Writes takings_csv() to the file, replacing it. The reason when it cannot be written.
std::optional<std::string> write_takings_csv(const Takings& takings,
                                             const std::filesystem::path& file);

}  // namespace ims

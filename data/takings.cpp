#include "data/takings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "data/bills.h"
#include "data/numbers.h"
#include "data/text.h"

namespace ims {

namespace {

constexpr std::string_view kRule = "======================================";  // 38 signs

// Bills are a few kilobytes; a file far beyond any cart is not read into memory.
constexpr std::size_t kLargestBill = 64u << 20;

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

int digits_value(std::string_view digits) {
    int value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

std::string two_digits(int n) {
    return {static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)};
}

}  // namespace

// ---- dates -------------------------------------------------------------------------------

std::optional<BillDate> read_bill_date(std::string_view text) {
    if (text.size() != 10 || text[2] != '/' || text[5] != '/') return std::nullopt;
    const std::string_view d = text.substr(0, 2), m = text.substr(3, 2), y = text.substr(6, 4);
    if (!all_digits(d) || !all_digits(m) || !all_digits(y)) return std::nullopt;
    const BillDate date{digits_value(y), digits_value(m), digits_value(d)};
    if (date.year < 1 || date.month < 1 || date.month > 12 || date.day < 1) return std::nullopt;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (date.year % 4 == 0 && date.year % 100 != 0) || date.year % 400 == 0;
    const int days = kDays[date.month - 1] + (date.month == 2 && leap ? 1 : 0);
    if (date.day > days) return std::nullopt;
    return date;
}

std::string bill_date_text(BillDate date) {
    std::string year = std::to_string(date.year);
    year.insert(0, year.size() < 4 ? 4 - year.size() : 0, '0');
    return two_digits(date.day) + "/" + two_digits(date.month) + "/" + year;
}

// The proleptic Gregorian calendar counted in days, by eras of 400 years.
std::int64_t day_number(BillDate date) {
    const std::int64_t y = date.year - (date.month <= 2 ? 1 : 0);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (date.month + 9) % 12;  // March is 0
    const std::int64_t doy = (153 * mp + 2) / 5 + date.day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

BillDate date_of_day(std::int64_t day) {
    day += 719468;
    const std::int64_t era = (day >= 0 ? day : day - 146096) / 146097;
    const std::int64_t doe = day - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
    return BillDate{y, m, d};
}

const char* weekday_name(BillDate date) {
    static constexpr const char* kNames[] = {"Thursday", "Friday",  "Saturday", "Sunday",
                                             "Monday",   "Tuesday", "Wednesday"};
    const std::int64_t n = day_number(date) % 7;  // 01/01/1970 was a Thursday
    return kNames[n < 0 ? n + 7 : n];
}

// ---- exact amounts -----------------------------------------------------------------------

namespace {

// Ten to the power k, kept once made. Amounts reach from about 1e-340 to 1e+308, so a sum's
// scale and the shifts it needs stay below seven hundred.
const mpz_class& pow10(int k) {
    static const std::vector<mpz_class> table = [] {
        std::vector<mpz_class> t(1024);
        t[0] = 1;
        for (std::size_t i = 1; i < t.size(); ++i) t[i] = t[i - 1] * 10;
        return t;
    }();
    if (k < 0 || static_cast<std::size_t>(k) >= table.size())
        throw std::range_error("amount out of range");
    return table[static_cast<std::size_t>(k)];
}

// The amount's digits as mantissa and exponent, and its double; only for the till's own form.
bool parse_amount(std::string_view text, Amount& amount, double& value) {
    if (text.empty() || text.size() > 32) return false;
    const auto res =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (res.ec != std::errc{} || res.ptr != text.data() + text.size()) return false;
    if (!std::isfinite(value) || shortest_real_text(value) != text) return false;

    // Validated: an optional "-", digits with one point, optionally e±dd.
    std::string_view t = text;
    const bool negative = t.front() == '-';
    if (negative) t.remove_prefix(1);
    int exponent = 0;
    if (const std::size_t e = t.find('e'); e != std::string_view::npos) {
        std::string_view digits = t.substr(e + 1);
        const bool down = digits.front() == '-';
        digits.remove_prefix(1);
        exponent = down ? -digits_value(digits) : digits_value(digits);
        t = t.substr(0, e);
    }
    std::uint64_t mantissa = 0;
    bool after_point = false;
    for (char c : t) {
        if (c == '.') {
            after_point = true;
            continue;
        }
        if (mantissa > (UINT64_MAX - 9) / 10) return false;  // never for a shortest text
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
        if (after_point) --exponent;
    }
    while (mantissa != 0 && mantissa % 10 == 0) {
        mantissa /= 10;
        ++exponent;
    }
    if (mantissa == 0) exponent = 0;
    if (mantissa > static_cast<std::uint64_t>(INT64_MAX)) return false;
    amount.mantissa =
        negative ? -static_cast<std::int64_t>(mantissa) : static_cast<std::int64_t>(mantissa);
    amount.exponent = exponent;
    return true;
}

}  // namespace

std::optional<Amount> read_amount_text(std::string_view text) {
    Amount amount;
    double value = 0;
    if (!parse_amount(text, amount, value)) return std::nullopt;
    return amount;
}

void Decimal::widen_to(int scale) {
    if (scale <= scale_) return;
    units_ *= pow10(scale - scale_);
    scale_ = scale;
}

void Decimal::add(Amount amount) {
    if (amount.mantissa == 0) return;
    // The sum keeps the finest scale it has met: 0.30000000000000004 makes it 17.
    if (-amount.exponent > scale_) widen_to(-amount.exponent);
    const mpz_class& shift = pow10(scale_ + amount.exponent);
    const std::uint64_t magnitude = amount.mantissa < 0
                                        ? 0 - static_cast<std::uint64_t>(amount.mantissa)
                                        : static_cast<std::uint64_t>(amount.mantissa);
    static_assert(sizeof(unsigned long) == sizeof(std::uint64_t));
    if (amount.mantissa < 0)
        mpz_submul_ui(units_.get_mpz_t(), shift.get_mpz_t(), magnitude);
    else
        mpz_addmul_ui(units_.get_mpz_t(), shift.get_mpz_t(), magnitude);
}

void Decimal::add(const Decimal& other) {
    if (other.scale_ > scale_) widen_to(other.scale_);
    if (other.scale_ == scale_)
        units_ += other.units_;
    else
        units_ += other.units_ * pow10(scale_ - other.scale_);
}

int Decimal::compare(const Decimal& other) const {
    if (scale_ == other.scale_) return cmp(units_, other.units_);
    if (scale_ < other.scale_) return cmp(units_ * pow10(other.scale_ - scale_), other.units_);
    return cmp(units_, other.units_ * pow10(scale_ - other.scale_));
}

double Decimal::approximate() const {
    mpq_class q(units_, pow10(scale_));
    q.canonicalize();
    return q.get_d();
}

namespace {

// "-123.45" from the units -12345 at two decimals.
std::string decimal_digits(const mpz_class& units, int decimals) {
    const std::string digits = mpz_class(abs(units)).get_str();
    const std::size_t places = static_cast<std::size_t>(decimals);
    // At least one digit before the point.
    const std::string all =
        std::string(digits.size() <= places ? places + 1 - digits.size() : 0, '0') + digits;
    const std::string whole = all.substr(0, all.size() - places);
    const std::string sign = sgn(units) < 0 ? "-" : "";
    return places == 0 ? sign + whole : sign + whole + "." + all.substr(all.size() - places);
}

}  // namespace

std::string Decimal::exact_text(int decimals) const {
    // The fewest decimals that hold every digit, but no fewer than asked.
    mpz_class units = units_;
    int scale = scale_;
    while (scale > decimals && mpz_divisible_ui_p(units.get_mpz_t(), 10)) {
        units /= 10;
        --scale;
    }
    if (scale < decimals) {
        units *= pow10(decimals - scale);
        scale = decimals;
    }
    return decimal_digits(units, scale);
}

std::string Decimal::rounded_text(int decimals) const {
    mpz_class units;
    if (scale_ <= decimals) {
        units = units_ * pow10(decimals - scale_);
    } else {
        const mpz_class& divisor = pow10(scale_ - decimals);
        mpz_class remainder;
        mpz_tdiv_qr(units.get_mpz_t(), remainder.get_mpz_t(), units_.get_mpz_t(),
                    divisor.get_mpz_t());
        // Halves away from zero, as money is rounded.
        if (2 * abs(remainder) >= divisor) units += sgn(units_);
    }
    return decimal_digits(units, decimals);
}

// ---- UTF-8 and the terminal --------------------------------------------------------------

namespace {

// The length of the UTF-8 sequence at text[i] and its code point, or 0 when it is not valid
// (overlong forms, surrogates and values past U+10FFFF included).
std::size_t utf8_sequence(std::string_view text, std::size_t i, char32_t& cp) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t n = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        n = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

bool shown_escaped(char32_t cp) {
    return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

void append_hex(std::string& out, unsigned value, int width) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (int shift = (width - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

}  // namespace

std::optional<std::size_t> first_invalid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // Eight plain ASCII bytes at a time: most of a bill.
        if (i + 8 <= text.size()) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        char32_t cp = 0;
        const std::size_t n = utf8_sequence(text, i, cp);
        if (n == 0) return i;
        i += n;
    }
    return std::nullopt;
}

std::string terminal_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        const std::size_t n = utf8_sequence(text, i, cp);
        if (n == 0) {
            out += "\\x";
            append_hex(out, static_cast<unsigned char>(text[i]), 2);
            ++i;
            continue;
        }
        if (shown_escaped(cp)) {
            if (cp < 0x80) {
                out += "\\x";
                append_hex(out, static_cast<unsigned>(cp), 2);
            } else {
                out += "\\u{";
                append_hex(out, static_cast<unsigned>(cp), 4);
                out += '}';
            }
        } else {
            out.append(text.substr(i, n));
        }
        i += n;
    }
    return out;
}

// ---- one bill ----------------------------------------------------------------------------

namespace {

const std::string& heading_of_items() {
    static const std::string text = "\n" + std::string(kRule) + "\nProduct Name\t\tQty\tPrice\n" +
                                    std::string(kRule) + "\n        \n";
    return text;
}

const std::string& customer_start() {
    static const std::string text = "\n" + std::string(kRule) + "\nCustomer Name: ";
    return text;
}

const std::string& closing() {
    static const std::string text = "\n" + std::string(kRule) + "\n\n";
    return text;
}

constexpr std::string_view kBillNo = "Bill No. ";
constexpr std::string_view kDate = "\t\tDate: ";
constexpr std::string_view kAmountLine = "Bill Amount\t\t\tRm.";
constexpr std::string_view kRm = "\tRm.";

// The 1-based line of the byte at offset.
std::size_t line_at(std::string_view text, std::size_t offset) {
    return 1 + static_cast<std::size_t>(std::count(
                   text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

std::string at_line(std::string_view text, std::size_t offset, std::string_view what) {
    return "line " + std::to_string(line_at(text, offset)) + " " + std::string(what);
}

// A piece of a bill for a reason, cut short at a character's start.
std::string in_quotes(std::string_view text) {
    if (text.size() <= 40) return "\"" + std::string(text) + "\"";
    std::size_t cut = 40;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return "\"" + std::string(text.substr(0, cut)) + "...\"";
}

// The date of a bill set apart, when a line "Bill No. ...\t\tDate: DD/MM/YYYY" still reads.
std::optional<BillDate> date_anywhere(std::string_view text) {
    for (std::size_t at = text.find(kBillNo); at != std::string_view::npos;
         at = text.find(kBillNo, at + 1)) {
        if (at != 0 && text[at - 1] != '\n') continue;
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        const std::size_t d = line.find(kDate);
        if (d == std::string_view::npos) continue;
        std::string_view date = line.substr(d + kDate.size());
        if (!date.empty() && date.back() == '\r') date.remove_suffix(1);
        if (auto read = read_bill_date(date)) return read;
    }
    return std::nullopt;
}

// Where "{product}\t\t{quantity}" splits: the last "\t\t" after which an integer text (blanks,
// a sign, digits, blanks) follows. Read from the right in one pass: a product may hold tabs
// and digits of its own, a quantity blanks around it.
std::size_t quantity_split(std::string_view rest) {
    enum { Blanks, Digits, Sign, Leading } state = Blanks;  // what the suffix read so far ends in
    for (std::size_t k = rest.size(); k >= 2; --k) {
        if (state != Blanks && rest[k - 2] == '\t' && rest[k - 1] == '\t') return k - 2;
        const char c = rest[k - 1];
        if (state == Blanks && is_blank(c)) continue;
        if ((state == Blanks || state == Digits) && is_digit(c)) {
            state = Digits;
        } else if (state == Digits && (c == '+' || c == '-')) {
            state = Sign;
        } else if (state != Blanks && is_blank(c)) {
            state = Leading;
        } else {
            return std::string_view::npos;
        }
    }
    return std::string_view::npos;
}

bool is_word(std::string_view text) {
    return text == "inf" || text == "-inf" || text == "nan";
}

}  // namespace

std::string read_bill(std::string_view file_name, std::string_view text, Bill& bill) {
    bill.number = {};
    bill.date.reset();
    bill.lines.clear();
    bill.amount_text = {};
    bill.amount = {};
    bill.lines_agree = true;

    if (text.empty()) return "empty file";
    // The date line is plain ASCII: even a bill set apart is placed in its period by it.
    bill.date = date_anywhere(text);
    if (const auto bad = first_invalid_utf8(text))
        return "not UTF-8 (byte " + std::to_string(*bad + 1) + ", line " +
               std::to_string(line_at(text, *bad)) + ")";
    if (text.starts_with("\xEF\xBB\xBF"))
        return "starts with a byte order mark (saved by an editor)";
    if (text.starts_with("\r\n")) return "has CR LF line breaks (saved by an editor)";
    if (text.back() != '\n') return "ends in the middle of a line (cut short)";
    if (text.front() != '\n') return "line 1 is not empty";

    // The line "Bill No. {number}\t\tDate: {date}" stands right before the items' heading.
    const std::size_t heading = text.find(heading_of_items());
    if (heading == std::string_view::npos || heading == 0)
        return "no heading of the item lines (Product Name, Qty, Price between rules)";
    const std::size_t number_line = text.rfind('\n', heading - 1) + 1;  // text[0] is '\n'
    const std::string_view line = text.substr(number_line, heading - number_line);
    if (!line.starts_with(kBillNo))
        return at_line(text, number_line, "is not the bill number line");
    const std::size_t date_at = line.find(kDate);
    if (date_at == std::string_view::npos)
        return at_line(text, number_line, "is not the bill number line");
    const std::string_view number = line.substr(kBillNo.size(), date_at - kBillNo.size());
    const std::string_view date = line.substr(date_at + kDate.size());
    if (!all_digits(number) || number.front() == '0')
        return "bill number " + in_quotes(number) + " is not written as the till writes it";
    bill.number = number;
    bill.date = read_bill_date(date);
    if (!bill.date) return "date " + in_quotes(date) + " is not a date (DD/MM/YYYY)";
    if (file_name.size() != number.size() + 4 || !file_name.starts_with(number) ||
        !file_name.ends_with(".txt"))
        return "its header names bill number " + std::string(number) +
               ", but the file is not named " + std::string(number) + ".txt";

    // Above it: the store's name and address (any number of lines), the rule, the customer.
    const std::size_t customer = text.find(customer_start());
    if (customer == std::string_view::npos || customer >= number_line)
        return "no rule and customer name after the store's name and address";
    if (customer == text.find('\n', 1)) return "no store address before the rule";
    if (text.substr(customer, number_line - customer).find("\nPh No. : ") == std::string_view::npos)
        return "no contact number line after the customer name";

    // Below the items: the rule, the bill amount, the rule and an empty line.
    if (!text.ends_with(closing())) return "does not end with the rule and an empty line";
    const std::size_t amount_end = text.size() - closing().size();
    const std::size_t amount_line = text.rfind('\n', amount_end - 1) + 1;
    const std::string_view amount_row = text.substr(amount_line, amount_end - amount_line);
    if (!amount_row.starts_with(kAmountLine))
        return at_line(text, amount_line, "is not the bill amount line");
    bill.amount_text = amount_row.substr(kAmountLine.size());
    double bill_value = 0;
    if (is_word(bill.amount_text))
        return "bill amount Rm." + std::string(bill.amount_text) + " cannot be added up";
    if (!parse_amount(bill.amount_text, bill.amount, bill_value))
        return "bill amount " + in_quotes("Rm." + std::string(bill.amount_text)) +
               " is not written as the till writes amounts";
    const std::size_t items_begin = heading + heading_of_items().size();
    const std::size_t rule_line = amount_line - kRule.size() - 1;
    if (amount_line < items_begin + kRule.size() + 1 ||
        text.substr(rule_line, kRule.size() + 1) != std::string(kRule) + "\n" ||
        text[rule_line - 1] != '\n')
        return at_line(text, amount_line - 1, "is not the rule");

    // The item lines "{product}\t\t{quantity}\tRm.{amount}". A product or a quantity may hold
    // line breaks and tabs of its own, so a line ends where "\tRm." and an amount in the
    // till's form end a line, and the quantity is the last tab-tab-separated integer text.
    const std::string_view items = text.substr(items_begin, rule_line - items_begin);
    std::size_t start = 0;
    std::size_t search = 0;
    std::size_t end = std::string_view::npos;
    double lines_value = 0;
    while (start < items.size()) {
        const std::size_t rm = items.find(kRm, search);
        if (rm == std::string_view::npos)
            return at_line(text, items_begin + start,
                           "is not an item line (product, quantity, amount)");
        // The items end with a line break; one line may hold many "\tRm.".
        if (end == std::string_view::npos || end < rm) end = items.find('\n', rm);
        const std::string_view amount_text = items.substr(rm + kRm.size(), end - rm - kRm.size());
        search = rm + 1;
        BillLine item;
        double value = 0;
        const bool word = is_word(amount_text);
        const bool amount = !word && parse_amount(amount_text, item.amount, value);
        const std::string_view rest = items.substr(start, rm - start);
        const std::size_t tabs = quantity_split(rest);
        if (tabs == std::string_view::npos) {
            // A line that ends in an amount is an item line, however it was spoilt; otherwise
            // the "\tRm." belongs to a product's name.
            if (word || amount)
                return at_line(text, items_begin + start,
                               "is not an item line (product, quantity, amount)");
            continue;
        }
        if (word)
            return at_line(
                text, items_begin + rm,
                "has the amount Rm." + std::string(amount_text) + ", which cannot be added up");
        if (!amount)
            return at_line(text, items_begin + rm,
                           "has the amount " + in_quotes("Rm." + std::string(amount_text)) +
                               ", not written as the till writes amounts");
        item.product = rest.substr(0, tabs);
        item.quantity = rest.substr(tabs + 2);
        item.amount_text = amount_text;
        bill.lines.push_back(item);
        lines_value += value;
        start = search = end + 1;
    }

    // The till sums the lines' doubles in cart order; a sum that is exactly the bill amount
    // agrees too.
    if (lines_value != bill_value) {
        Decimal exact;
        for (const BillLine& l : bill.lines) exact.add(l.amount);
        bill.lines_agree = exact == Decimal(bill.amount);
    }
    return {};
}

// ---- the takings of a period -------------------------------------------------------------

std::optional<BillDate> Takings::first_day() const {
    if (period.from) return period.from;
    if (!days.empty()) return days.front().date;
    return std::nullopt;
}

std::optional<BillDate> Takings::last_day() const {
    if (period.to) return period.to;
    if (!days.empty()) return days.back().date;
    return std::nullopt;
}

namespace {

struct Sold {
    mpz_class units;
    Decimal amount;
};

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

using SoldMap = std::unordered_map<std::string, Sold, TextHash, std::equal_to<>>;

struct Day {
    std::size_t bills = 0;
    std::size_t disagreeing = 0;
    Decimal takings;
    SoldMap products;
};

void add_units(mpz_class& units, std::string_view quantity) {
    static_assert(sizeof(long) == sizeof(std::int64_t));
    if (const auto small = read_integer_text(quantity)) {
        units += static_cast<long>(*small);
        return;
    }
    if (const auto big = read_big_integer_text(quantity)) units += *big;
}

std::vector<ProductSold> largest_first(const SoldMap& sold) {
    std::vector<ProductSold> out;
    out.reserve(sold.size());
    for (const auto& [name, s] : sold) out.push_back({name, s.units, s.amount});
    std::sort(out.begin(), out.end(), [](const ProductSold& a, const ProductSold& b) {
        const int c = a.amount.compare(b.amount);
        return c != 0 ? c > 0 : a.product < b.product;
    });
    return out;
}

// A day as one sortable number, 20240305.
int day_key(BillDate d) {
    return d.year * 10000 + d.month * 100 + d.day;
}

BillDate key_date(int key) {
    return BillDate{key / 10000, key / 100 % 100, key % 100};
}

void merge_sold(SoldMap& into, const SoldMap& from) {
    for (const auto& [name, sold] : from) {
        auto it = into.find(name);
        if (it == into.end()) it = into.emplace(name, Sold{}).first;
        it->second.units += sold.units;
        it->second.amount.add(sold.amount);
    }
}

}  // namespace

struct TakingsCounter::State {
    Period period;
    std::unordered_map<int, Day> days;
    std::vector<LeftOutBill> left_out;
    std::vector<DisagreeingBill> disagreeing;
    Bill bill;
};

TakingsCounter::TakingsCounter(Period period) : state_(new State) {
    state_->period = period;
}

TakingsCounter::~TakingsCounter() {
    delete state_;
}

void TakingsCounter::add(std::string_view file_name, std::string_view text) {
    Bill& bill = state_->bill;
    std::string reason = read_bill(file_name, text, bill);
    if (!reason.empty()) {
        // A bill whose date reads and lies outside the period is no business of this report.
        if (bill.date && !state_->period.contains(*bill.date)) return;
        state_->left_out.push_back({std::string(file_name), bill.date, std::move(reason)});
        return;
    }
    if (!state_->period.contains(*bill.date)) return;
    Day& day = state_->days[day_key(*bill.date)];
    ++day.bills;
    day.takings.add(bill.amount);
    for (const BillLine& line : bill.lines) {
        auto it = day.products.find(line.product);
        if (it == day.products.end()) it = day.products.emplace(line.product, Sold{}).first;
        add_units(it->second.units, line.quantity);
        it->second.amount.add(line.amount);
    }
    if (!bill.lines_agree) {
        ++day.disagreeing;
        Decimal lines;
        for (const BillLine& line : bill.lines) lines.add(line.amount);
        state_->disagreeing.push_back(
            {std::string(file_name), *bill.date, std::string(bill.amount_text), lines});
    }
}

void TakingsCounter::add_unreadable(std::string_view file_name, std::string reason) {
    state_->left_out.push_back({std::string(file_name), std::nullopt, std::move(reason)});
}

void TakingsCounter::merge(TakingsCounter& other) {
    for (auto& [key, from] : other.state_->days) {
        Day& day = state_->days[key];
        day.bills += from.bills;
        day.disagreeing += from.disagreeing;
        day.takings.add(from.takings);
        merge_sold(day.products, from.products);
    }
    for (LeftOutBill& b : other.state_->left_out) state_->left_out.push_back(std::move(b));
    for (DisagreeingBill& b : other.state_->disagreeing)
        state_->disagreeing.push_back(std::move(b));
    const Period period = other.state_->period;
    delete other.state_;
    other.state_ = new State;
    other.state_->period = period;
}

Takings TakingsCounter::finish() {
    Takings out;
    out.period = state_->period;
    SoldMap period_products;
    std::vector<int> keys;
    keys.reserve(state_->days.size());
    for (const auto& entry : state_->days) keys.push_back(entry.first);
    std::sort(keys.begin(), keys.end());
    for (const int key : keys) {
        const Day& day = state_->days[key];
        DayTakings d;
        d.date = key_date(key);
        d.bills = day.bills;
        d.disagreeing = day.disagreeing;
        d.takings = day.takings;
        d.products = largest_first(day.products);
        out.bills += day.bills;
        out.takings.add(day.takings);
        merge_sold(period_products, day.products);
        out.days.push_back(std::move(d));
    }
    out.products = largest_first(period_products);
    out.left_out = std::move(state_->left_out);
    std::sort(out.left_out.begin(), out.left_out.end(),
              [](const LeftOutBill& a, const LeftOutBill& b) { return a.file < b.file; });
    out.disagreeing = std::move(state_->disagreeing);
    std::sort(out.disagreeing.begin(), out.disagreeing.end(),
              [](const DisagreeingBill& a, const DisagreeingBill& b) {
                  return a.date != b.date ? a.date < b.date : a.file < b.file;
              });
    const Period period = state_->period;
    delete state_;
    state_ = new State;
    state_->period = period;
    return out;
}

// ---- reading the folder ------------------------------------------------------------------

namespace {

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads one entry of the folder into `buffer`, whose size only grows, and sets `size`; the
// reason when it cannot.
std::string read_entry(int folder, const std::string& name, std::string& buffer,
                       std::size_t& size) {
    // Without O_NONBLOCK a pipe put in place of a bill would hang the reader at the opening.
    // A link is never followed, as the bill viewer follows none: a bill is a file of bill/.
    Fd file{::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)};
    if (file.fd < 0 && errno == ELOOP) return "is a symbolic link (not followed)";
    if (file.fd < 0) return std::string("cannot be read: ") + std::strerror(errno);
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return std::string("cannot be read: ") + std::strerror(errno);
    if (!S_ISREG(info.st_mode)) return "is not a plain file";
    if (static_cast<std::size_t>(info.st_size) > kLargestBill) return "is larger than 64 MiB";
    // One byte more than the file holds, so that the end is seen in the same read.
    const std::size_t want = static_cast<std::size_t>(info.st_size) + 1;
    if (buffer.size() < want) buffer.resize(std::max(want, buffer.size() * 2));
    size = 0;
    for (;;) {
        if (size == buffer.size()) {
            if (size > kLargestBill) return "is larger than 64 MiB";
            buffer.resize(size * 2);  // it grew since fstat
        }
        const ssize_t n = ::read(file.fd, buffer.data() + size, buffer.size() - size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::string("cannot be read: ") + std::strerror(errno);
        }
        if (n == 0) break;
        size += static_cast<std::size_t>(n);
    }
    return {};
}

// Reads and counts every k-th of the names, from the first'th on.
void count_bills(int folder, const std::vector<const std::string*>& names, std::size_t first,
                 std::size_t k, TakingsCounter& counter) {
    std::string buffer(1 << 14, '\0');
    for (std::size_t i = first; i < names.size(); i += k) {
        std::size_t size = 0;
        std::string failure = read_entry(folder, *names[i], buffer, size);
        if (failure.empty())
            counter.add(*names[i], std::string_view(buffer.data(), size));
        else
            counter.add_unreadable(*names[i], std::move(failure));
    }
}

}  // namespace

Takings read_takings(const std::filesystem::path& bill_folder, const Period& period) {
    const std::vector<std::string> entries = list_folder(bill_folder);
    std::vector<const std::string*> names;
    names.reserve(entries.size());
    for (const std::string& name : entries)
        if (is_bill_entry(name)) names.push_back(&name);
    Fd folder{::open(bill_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (folder.fd < 0)
        throw std::runtime_error("cannot read " + bill_folder.string() + ": " +
                                 std::strerror(errno));

    // Opening and reading the files is most of the work, and the kernel does it for several
    // threads at once; each thread counts its share apart, and the shares are added up after.
    const std::size_t workers = std::clamp<std::size_t>(
        std::min<std::size_t>(std::thread::hardware_concurrency(), 8), 1, names.size() / 2000 + 1);
    std::vector<std::unique_ptr<TakingsCounter>> counters;
    for (std::size_t i = 0; i < workers; ++i)
        counters.push_back(std::make_unique<TakingsCounter>(period));
    std::vector<std::exception_ptr> failures(workers);
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < workers; ++i)
        threads.emplace_back([&, i] {
            try {
                count_bills(folder.fd, names, i, workers, *counters[i]);
            } catch (...) {
                failures[i] = std::current_exception();
            }
        });
    try {
        count_bills(folder.fd, names, 0, workers, *counters[0]);
    } catch (...) {
        failures[0] = std::current_exception();
    }
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& f : failures)
        if (f) std::rethrow_exception(f);
    for (std::size_t i = 1; i < workers; ++i) counters[0]->merge(*counters[i]);
    return counters[0]->finish();
}

// ---- the report --------------------------------------------------------------------------

namespace {

std::string count_of(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string padded_left(const std::string& text, std::size_t width) {
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

// The products as a table: units and amounts right-aligned, the name last, since its width
// on the terminal is not ours to know.
void append_products(std::string& out, const std::vector<ProductSold>& products) {
    if (products.empty()) {
        out += "  (no item lines)\n";
        return;
    }
    std::vector<std::pair<std::string, std::string>> cells;
    std::size_t units_width = 5, amount_width = 6;
    for (const ProductSold& p : products) {
        cells.emplace_back(p.units.get_str(), "Rm." + p.amount.rounded_text());
        units_width = std::max(units_width, cells.back().first.size());
        amount_width = std::max(amount_width, cells.back().second.size());
    }
    out += "  " + padded_left("units", units_width) + "  " + padded_left("amount", amount_width) +
           "  product\n";
    for (std::size_t i = 0; i < products.size(); ++i)
        out += "  " + padded_left(cells[i].first, units_width) + "  " +
               padded_left(cells[i].second, amount_width) + "  " +
               terminal_text(products[i].product) + "\n";
}

std::string span_text(const Takings& t) {
    const auto first = t.first_day(), last = t.last_day();
    if (!first && !last) return "every bill";
    if (!first) return "to " + bill_date_text(*last);
    if (!last) return "from " + bill_date_text(*first);
    if (*first == *last) return bill_date_text(*first);
    return bill_date_text(*first) + " to " + bill_date_text(*last);
}

}  // namespace

std::string takings_report(const Takings& t, std::string_view where) {
    std::string out =
        "Takings, " + span_text(t) + ", from the bills in " + terminal_text(where) + "\n\n";
    if (t.days.empty()) out += "No bills in this period.\n\n";
    for (const DayTakings& day : t.days) {
        out += bill_date_text(day.date) + " " + weekday_name(day.date) + ": " +
               count_of(day.bills, "bill", "bills") + ", takings Rm." + day.takings.rounded_text();
        if (day.disagreeing > 0)
            out += " (" + count_of(day.disagreeing, "bill", "bills") +
                   " counted by the bill amount, see below)";
        out += "\n";
        append_products(out, day.products);
        out += "\n";
    }
    out += "Period " + span_text(t) + ": " + count_of(t.days.size(), "day", "days") +
           " with bills, " + count_of(t.bills, "bill", "bills") + ", takings Rm." +
           t.takings.rounded_text() + "\n";
    if (!t.days.empty()) append_products(out, t.products);
    out += "\n";

    if (t.left_out.empty()) {
        out += "Left out of the totals: none\n";
    } else {
        out += "Left out of the totals: " +
               count_of(t.left_out.size(), "bill that does not", "bills that do not") +
               " follow the bill layout\n";
        for (const LeftOutBill& b : t.left_out)
            out += "  " + terminal_text(b.file) + " (" +
                   (b.date ? bill_date_text(*b.date) : std::string("date unknown")) +
                   "): " + terminal_text(b.reason) + "\n";
    }
    if (!t.disagreeing.empty()) {
        out += "Counted by their bill amount: " +
               count_of(t.disagreeing.size(), "bill whose", "bills whose") +
               " item lines add up to another amount\n";
        for (const DisagreeingBill& b : t.disagreeing)
            out += "  " + terminal_text(b.file) + " (" + bill_date_text(b.date) +
                   "): bill amount Rm." + terminal_text(b.bill_amount) + ", item lines Rm." +
                   b.lines.exact_text() + "\n";
    }
    return out;
}

namespace {

std::string csv_field(std::string_view text) {
    std::string field(text);
    // A spreadsheet runs a cell that starts so as a formula.
    if (!field.empty() &&
        std::string_view("=+-@\t\r").find(field.front()) != std::string_view::npos)
        field.insert(0, "'");
    if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
    std::string quoted = "\"";
    for (char c : field) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string iso_date(BillDate d) {
    const std::string text = bill_date_text(d);  // DD/MM/YYYY
    return text.substr(6) + "-" + text.substr(3, 2) + "-" + text.substr(0, 2);
}

}  // namespace

std::string takings_csv(const Takings& t) {
    std::string out = "date,bills,takings,product,units,amount\n";
    for (const DayTakings& day : t.days) {
        const std::string head = iso_date(day.date) + "," + std::to_string(day.bills) + "," +
                                 day.takings.exact_text() + ",";
        if (day.products.empty()) out += head + ",,\n";
        for (const ProductSold& p : day.products)
            out += head + csv_field(p.product) + "," + p.units.get_str() + "," +
                   p.amount.exact_text() + "\n";
    }
    return out;
}

}  // namespace ims

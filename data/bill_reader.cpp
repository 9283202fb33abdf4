#include "data/bill_reader.h"

#include <algorithm>
#include <cstddef>

#include "data/terminal_text.h"
#include "data/text.h"

namespace ims {

namespace {

constexpr std::string_view kRule = "======================================";  // 38 signs

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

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
// Appended piece by piece: g++ 12 takes "\"" + std::string(...) for an overlapping copy.
std::string in_quotes(std::string_view text) {
    std::string out = "\"";
    if (text.size() <= 40) {
        out += text;
    } else {
        std::size_t cut = 40;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        out += text.substr(0, cut);
        out += "...";
    }
    out += '"';
    return out;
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
    // Zeros only: blocks that were given to the file and never written (a disk or file system
    // that lost them, a tool that made the file its size), no bill that was cut short.
    if (text.find_first_not_of('\0') == std::string_view::npos)
        return "only NUL bytes (not a bill)";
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
    if (const auto amount = read_amount_text(bill.amount_text, bill_value))
        bill.amount = *amount;
    else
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
        const std::optional<Amount> read =
            word ? std::nullopt : read_amount_text(amount_text, value);
        const bool amount = read.has_value();
        if (amount) item.amount = *read;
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

}  // namespace ims

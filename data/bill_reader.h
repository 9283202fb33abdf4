#pragma once
// One bill file read back by the bill layout the till writes. Nothing here writes; a bill
// that does not follow the layout is not guessed at but named with its reason.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/bill_date.h"
#include "data/decimal_sum.h"

namespace ims {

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

}  // namespace ims

#pragma once
// Bill files as the till writes them, for the tests that read bills back.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "data/bill_date.h"

namespace ims::test {

inline const std::string R = "======================================";  // the rule, 38 signs

struct Item {
    std::string product, qty, amount;
};

// A bill file's text as the till writes it: the composed bill and one more line break.
inline std::string bill(const std::string& number, const std::string& date,
                        const std::vector<Item>& items, const std::string& amount,
                        const std::string& address = "12 High Street") {
    std::string t = "\nCorner Shop\n" + address + "\n" + R +
                    "\nCustomer Name: Alice\nPh No. : 0123456789\nBill No. " + number +
                    "\t\tDate: " + date + "\n" + R + "\nProduct Name\t\tQty\tPrice\n" + R +
                    "\n        ";
    for (const Item& i : items) t += "\n" + i.product + "\t\t" + i.qty + "\tRm." + i.amount;
    t += "\n" + R + "\nBill Amount\t\t\tRm." + amount + "\n" + R + "\n";
    return t + "\n";
}

// One line changed: the first occurrence of `from` replaced by `to`.
inline std::string edited(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

inline std::optional<ims::BillDate> date(const char* text) {
    return ims::read_bill_date(text);
}

}  // namespace ims::test

#pragma once
// One bill's content as the till hands it to the sale, for the tests of what is made of it (the
// bill's text, the receipt): the store, the customer and the number fixed, the lines and the
// amount given.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pos/bill_text.h"

namespace ims::test {

inline BillContent content(std::vector<BillItem> lines, std::string amount) {
    BillContent c;
    c.store_name = "Brelvane Mart";
    c.address = "12 Market Street\n";
    c.customer = "Ada";
    c.contact = "0123";
    c.number = 5172733;
    c.date = "05/03/2024";
    c.lines = std::move(lines);
    c.amount = std::move(amount);
    return c;
}

// The one-line bill the sale tests sell, whatever number it takes.
inline const BillContent kBill = {"Corner Shop", "12 High Street",       "Alice", "1", 5172733,
                                  "05/03/2024",  {{"Rice", "3", "6.0"}}, "6.0"};

// The text of that bill under the number, as its file holds it.
inline std::string bill_file(std::int64_t number) {
    return compose_bill_text(kBill, number) + "\n";
}

}  // namespace ims::test

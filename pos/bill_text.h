#pragma once
// The text of a bill, composed from plain values: what the bill area shows, the bill file holds
// (plus one line break) and Print sends.

#include <cstdint>
#include <string>
#include <vector>

namespace ims {

// One cart line as the bill lists it (takings.h reads such lines back).
struct BillItem {
    std::string name;
    std::string qty;     // as typed
    std::string amount;  // the line's amount text
};

struct BillContent {
    std::string store_name;  // as stored: blanks and line breaks around it go
    std::string address;     // likewise; inner line breaks stay
    std::string customer;    // as typed
    std::string contact;     // as typed
    std::int64_t number = 0;
    std::string date;  // "dd/mm/yyyy"
    std::vector<BillItem> lines;
    std::string amount;  // the bill amount text
};

// The whole bill: the store's name and address, a rule, the customer, the bill number and date,
// the heading of the lines, one line per cart line, the amount between rules.
std::string compose_bill_text(const BillContent& bill);
// The same bill under another number.
std::string compose_bill_text(const BillContent& bill, std::int64_t number);

}  // namespace ims

#include "pos/bill_text.h"

#include <string_view>

namespace ims {

namespace {

constexpr const char* kRule = "======================================";  // 38 signs

// Blanks, tabs and line breaks around a stored store text go; inner ones stay.
std::string trimmed(const std::string& text) {
    constexpr const char* kSpace = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpace) + 1 - first);
}

}  // namespace

std::string compose_bill_text(const BillContent& bill) {
    return compose_bill_text(bill, bill.number);
}

std::string compose_bill_text(const BillContent& bill, std::int64_t number) {
    const std::string_view rule = kRule;
    const std::string store_name = trimmed(bill.store_name);
    const std::string address = trimmed(bill.address);
    std::size_t size = 256 + store_name.size() + address.size() + bill.customer.size() +
                       bill.contact.size() + bill.date.size() + bill.amount.size();
    for (const BillItem& line : bill.lines)
        size += line.name.size() + line.qty.size() + line.amount.size() + 8;
    // Appended piece by piece into one buffer: a bill of many lines makes no text per line.
    std::string text;
    text.reserve(size);
    text.append("\n").append(store_name);
    text.append("\n").append(address);
    text.append("\n").append(rule);
    text.append("\nCustomer Name: ").append(bill.customer);
    text.append("\nPh No. : ").append(bill.contact);
    text.append("\nBill No. ").append(std::to_string(number));
    text.append("\t\tDate: ").append(bill.date);
    text.append("\n").append(rule);
    text.append("\nProduct Name\t\tQty\tPrice\n");
    text.append(rule);
    text.append("\n        ");
    for (const BillItem& line : bill.lines) {
        text.append("\n").append(line.name).append("\t\t").append(line.qty);
        text.append("\tRm.").append(line.amount);
    }
    text.append("\n").append(rule).append("\nBill Amount\t\t\tRm.").append(bill.amount);
    text.append("\n").append(rule).append("\n");
    return text;
}

}  // namespace ims

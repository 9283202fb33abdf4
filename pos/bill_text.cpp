#include "pos/bill_text.h"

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
    std::string text;
    text += "\n" + trimmed(bill.store_name);
    text += "\n" + trimmed(bill.address);
    text += "\n" + std::string(kRule);
    text += "\nCustomer Name: " + bill.customer;
    text += "\nPh No. : " + bill.contact;
    text += "\nBill No. " + std::to_string(bill.number);
    text += "\t\tDate: " + bill.date;
    text += "\n" + std::string(kRule);
    text += "\nProduct Name\t\tQty\tPrice\n";
    text += kRule;
    text += "\n        ";
    for (const BillItem& line : bill.lines)
        text += "\n" + line.name + "\t\t" + line.qty + "\tRm." + line.amount;
    text +=
        "\n" + std::string(kRule) + "\nBill Amount\t\t\tRm." + bill.amount + "\n" + kRule + "\n";
    return text;
}

}  // namespace ims

// Reading a bill file's text for the takings: any bytes at all, and bills composed around the
// input as a product's or a customer's name.
// - Whatever the text, reading it ends with a bill or a reason, and a bill it reads holds
//   amounts and quantities that read, in views inside the text; its item lines, written into
//   another bill's frame, read back the same.
// - A bill whose product or customer name is the input (UTF-8, on one line, no "\tRm." in a
//   product's name) reads, with that name exactly.
// - Counting, the report and the CSV take whatever was read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "check.h"
#include "data/numbers.h"
#include "data/takings.h"

namespace {

const std::string R(38, '=');

std::string frame(const std::string& customer, const std::string& items,
                  const std::string& amount) {
    return "\nCorner Shop\n12 High Street\n" + R + "\nCustomer Name: " + customer +
           "\nPh No. : 1\nBill No. 7\t\tDate: 05/03/2024\n" + R + "\nProduct Name\t\tQty\tPrice\n" +
           R + "\n        " + items + "\n" + R + "\nBill Amount\t\t\tRm." + amount + "\n" + R +
           "\n\n";
}

bool inside(std::string_view part, std::string_view text) {
    return part.data() >= text.data() && part.data() + part.size() <= text.data() + text.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = as_text(data, size);

    ims::Bill bill;
    const std::string reason = ims::read_bill("7.txt", text, bill);
    if (reason.empty()) {
        FUZZ_CHECK(!ims::first_invalid_utf8(text));
        FUZZ_CHECK(bill.number == "7" && bill.date);
        FUZZ_CHECK(ims::read_amount_text(bill.amount_text));
        std::string items;
        for (const ims::BillLine& line : bill.lines) {
            FUZZ_CHECK(inside(line.product, text) && inside(line.quantity, text));
            FUZZ_CHECK(ims::read_big_integer_text(line.quantity));
            FUZZ_CHECK(ims::read_amount_text(line.amount_text));
            items += "\n" + std::string(line.product) + "\t\t" + std::string(line.quantity) +
                     "\tRm." + std::string(line.amount_text);
        }
        const std::string again = frame("A", items, std::string(bill.amount_text));
        ims::Bill read_again;
        FUZZ_CHECK(ims::read_bill("7.txt", again, read_again).empty());
        FUZZ_CHECK(read_again.lines.size() == bill.lines.size());
        for (std::size_t i = 0; i < bill.lines.size(); ++i) {
            FUZZ_CHECK(read_again.lines[i].product == bill.lines[i].product);
            FUZZ_CHECK(read_again.lines[i].quantity == bill.lines[i].quantity);
        }
        FUZZ_CHECK(read_again.lines_agree == bill.lines_agree);
    }

    const bool one_line = text.find('\n') == std::string_view::npos;
    if (!ims::first_invalid_utf8(text) && one_line) {
        const std::string name(text);
        ims::Bill b;
        if (name.find("\tRm.") == std::string::npos) {
            const std::string as_product = frame("A", "\n" + name + "\t\t2\tRm.4.0", "4.0");
            FUZZ_CHECK(ims::read_bill("7.txt", as_product, b).empty());
            FUZZ_CHECK(b.lines.size() == 1 && b.lines[0].product == name);
            FUZZ_CHECK(b.lines[0].quantity == "2" && b.lines_agree);
        }
        const std::string as_customer = frame(name, "\nTea\t\t1\tRm.2.0", "2.0");
        FUZZ_CHECK(ims::read_bill("7.txt", as_customer, b).empty());
        FUZZ_CHECK(b.lines.size() == 1 && b.lines[0].product == "Tea");
    }

    ims::TakingsCounter counter({});
    counter.add("7.txt", text);
    counter.add("8.txt", text);
    const ims::Takings t = counter.finish();
    FUZZ_CHECK(t.bills + t.left_out.size() == 2);
    FUZZ_CHECK(!ims::takings_report(t, "bill").empty());
    FUZZ_CHECK(!ims::takings_csv(t).empty());
    return 0;
}

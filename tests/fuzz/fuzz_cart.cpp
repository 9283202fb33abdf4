// The cart: a random run of add-button presses and answers. The checks follow the integer
// reading of quantity and stock, a product stays on one line, a line never sells more than
// the stock it captured, and the totals are the real sum of price times quantity.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "check.h"
#include "data/numbers.h"
#include "pos/cart.h"

namespace {

// Texts that hit the grammars' corners, picked more often than random bytes would.
const char* const kTexts[] = {"",
                              "0",
                              "1",
                              "-2",
                              "+3",
                              " 007 ",
                              "00",
                              "10",
                              "2.5",
                              "abc",
                              "1e3",
                              "-0",
                              "\t5\n",
                              "12.50",
                              ".5",
                              "5.",
                              "1e400",
                              "-1e-400",
                              "9223372036854775807",
                              "-9223372036854775808",
                              "9223372036854775808",
                              "nan",
                              "inf",
                              " ",
                              "\xef\xbc\x95",
                              "0x10"};

std::string text(FuzzedDataProvider& in) {
    if (in.ConsumeBool())
        return kTexts[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kTexts) - 1)];
    return in.ConsumeRandomLengthString(24);
}

bool same_double(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

ims::AddCheck expected(const ims::Cart& cart, const ims::CartLine& c) {
    using ims::AddCheck;
    if (c.pid.empty()) return AddCheck::NoProduct;
    if (c.qty.empty()) return AddCheck::NoQuantity;
    // Read exactly, whatever their length.
    const auto qty = ims::read_big_integer_text(c.qty);
    const auto stock = ims::read_big_integer_text(c.stock);
    if (!qty || !stock) return AddCheck::NotInteger;
    if (*qty > *stock) return AddCheck::InvalidQuantity;
    for (const ims::CartLine& line : cart.lines()) {
        if (line.pid != c.pid) continue;
        const auto captured = ims::read_big_integer_text(line.stock);
        if (!captured) return AddCheck::NotInteger;
        return *qty > *captured ? AddCheck::InvalidQuantity : AddCheck::AlreadyPresent;
    }
    return AddCheck::NewLine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    ims::Cart cart;
    std::vector<ims::CartLine> first_seen;  // each product's line as first added

    while (in.remaining_bytes() > 0 && cart.size() < 64) {
        ims::CartLine c;
        c.pid = in.ConsumeBool() ? std::to_string(in.ConsumeIntegralInRange<int>(0, 5)) : text(in);
        c.name = text(in);
        c.price = text(in);
        c.qty = text(in);
        c.stock = text(in);

        const ims::AddCheck got = cart.check(c);
        FUZZ_CHECK(got == expected(cart, c));
        if (got == ims::AddCheck::NewLine) {
            cart.append(c);
            first_seen.push_back(c);
        } else if (got == ims::AddCheck::AlreadyPresent && in.ConsumeBool()) {
            const std::size_t index = *cart.find(c.pid);
            const std::size_t before = cart.size();
            cart.update_or_remove(index, c.qty);
            FUZZ_CHECK(cart.size() == (c.qty == "0" ? before - 1 : before));
            if (c.qty == "0") {
                for (std::size_t k = 0; k < first_seen.size(); ++k)
                    if (first_seen[k].pid == c.pid) first_seen.erase(first_seen.begin() + k);
            }
        }

        // One line per product; only the quantity of a line ever changes, and it never
        // exceeds the stock the line captured.
        std::set<std::string> pids;
        FUZZ_CHECK(cart.size() == first_seen.size());
        for (std::size_t k = 0; k < cart.size(); ++k) {
            const ims::CartLine& line = cart.lines()[k];
            FUZZ_CHECK(pids.insert(line.pid).second);
            FUZZ_CHECK(line.pid == first_seen[k].pid && line.name == first_seen[k].name &&
                       line.price == first_seen[k].price && line.stock == first_seen[k].stock);
            const auto qty = ims::read_big_integer_text(line.qty);
            const auto stock = ims::read_big_integer_text(line.stock);
            FUZZ_CHECK(qty && stock && *qty <= *stock);
        }

        // The totals: the sum in cart order, or a failure at the first unreadable price with
        // the sum of the lines before it.
        ims::Totals totals;
        double sum = 0;
        bool readable = true;
        for (const ims::CartLine& line : cart.lines()) {
            const auto price = ims::read_real_text(line.price);
            if (!price) {
                readable = false;
                break;
            }
            // The quantity as the double nearest to it; an integer has no negative zero.
            const double qty = *ims::read_real_text(line.qty);
            const double amount = *price * (qty == 0 ? 0.0 : qty);
            FUZZ_CHECK(same_double(ims::line_amount(line), amount));
            sum += amount;
        }
        bool threw = false;
        try {
            ims::compute_totals(cart, totals);
        } catch (const std::runtime_error&) {
            threw = true;
        }
        FUZZ_CHECK(threw == !readable);
        FUZZ_CHECK(same_double(totals.bill_amnt, sum) ||
                   (std::isnan(sum) && std::isnan(totals.bill_amnt)));
        if (!threw) {
            FUZZ_CHECK(totals.real == !cart.empty());
            FUZZ_CHECK(totals.amount_text() == (cart.empty() ? "0" : ims::shortest_real_text(sum)));
        }
    }
    return 0;
}

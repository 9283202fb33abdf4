#include "pos/sale.h"

#include <gmpxx.h>

#include <stdexcept>
#include <utility>

#include "data/numbers.h"

namespace ims {

namespace {

mpz_class integer_of(const std::string& text, const char* what) {
    auto value = read_big_integer_text(text);
    if (!value)
        throw std::runtime_error(std::string("the ") + what + " '" + text +
                                 "' is not a whole number");
    return std::move(*value);
}

}  // namespace

StockWrite stock_write(const CartLine& line) {
    const mpz_class stock = integer_of(line.stock, "stock");
    const mpz_class qty = integer_of(line.qty, "quantity");
    const mpz_class left = stock - qty;
    return {line.pid, line.name, line.stock, left.get_str(), qty == stock ? "Inactive" : "Active"};
}

}  // namespace ims

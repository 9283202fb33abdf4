#include "pos/cart.h"

#include <stdexcept>
#include <utility>

#include "data/numbers.h"

namespace ims {

AddCheck Cart::check(const CartLine& candidate) const {
    if (candidate.pid.empty()) return AddCheck::NoProduct;
    if (candidate.qty.empty()) return AddCheck::NoQuantity;
    // Read exactly, whatever their length: a quantity of twenty digits is above any stock.
    const auto qty = read_big_integer_text(candidate.qty);
    if (!qty) return AddCheck::NotInteger;
    const auto stock = read_big_integer_text(candidate.stock);
    if (!stock) return AddCheck::NotInteger;
    if (*qty > *stock) return AddCheck::InvalidQuantity;

    const auto index = find(candidate.pid);
    if (!index) return AddCheck::NewLine;
    // The stock written at bill time starts from the figure this line captured, not the one
    // just picked; a quantity above it would drive the stored stock below zero.
    const auto captured = read_big_integer_text(lines_[*index].stock);
    if (!captured) return AddCheck::NotInteger;
    if (*qty > *captured) return AddCheck::InvalidQuantity;
    return AddCheck::AlreadyPresent;
}

std::optional<std::size_t> Cart::find(std::string_view pid) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].pid == pid) return i;
    }
    return std::nullopt;
}

void Cart::append(CartLine line) {
    lines_.push_back(std::move(line));
}

void Cart::update_or_remove(std::size_t index, const std::string& qty) {
    if (index >= lines_.size()) return;
    if (qty == "0") {
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(index));
    } else {
        lines_[index].qty = qty;
    }
}

void Cart::clear() {
    lines_.clear();
}

std::string Totals::amount_text() const {
    return real ? shortest_real_text(bill_amnt) : "0";
}

std::string Totals::net_text() const {
    return real ? shortest_real_text(net_pay) : "0";
}

double line_amount(const CartLine& line) {
    const auto price = read_real_text(line.price);
    if (!price) throw std::runtime_error("unit price is not a number: " + line.price);
    if (!read_integer_text(line.qty) && !read_big_integer_text(line.qty))
        throw std::runtime_error("quantity is not an integer: " + line.qty);
    // An integer text is a real text too, and reading it as one gives the double nearest to
    // the integer, whatever its length; only an integer has no negative zero ("-0").
    const double qty = *read_real_text(line.qty);
    return *price * (qty == 0 ? 0.0 : qty);
}

void compute_totals(const Cart& cart, Totals& totals) {
    totals = Totals{};
    for (const CartLine& line : cart.lines()) {
        totals.bill_amnt += line_amount(line);
        totals.real = true;
    }
    totals.net_pay = totals.bill_amnt - totals.discount;
}

}  // namespace ims

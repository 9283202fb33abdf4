#pragma once
// The billing window's cart: ordered lines of five texts, and the totals computed from them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/db.h"

namespace ims {

// One product in the cart, each field the text of the pick field it was copied from.
struct CartLine {
    std::string pid;
    std::string name;
    std::string price;  // unit price as shown in the product table
    std::string qty;    // as typed, 007 stays 007
    std::string stock;  // the product's stock when it was picked

    // The line as a cart-table row (stock rides along unseen).
    Row row() const { return {pid, name, price, qty, stock}; }
};

// What the add button's checks found, in the order they are tested.
enum class AddCheck {
    NoProduct,        // no product picked
    NoQuantity,       // quantity empty
    NotInteger,       // quantity or stock is not an integer text (silent abandon)
    InvalidQuantity,  // quantity above the picked stock, or above the stock the line captured
    AlreadyPresent,   // the cart has a line with this product: ask before changing it
    NewLine,          // append the candidate
};

class Cart {
public:
    AddCheck check(const CartLine& candidate) const;

    // Index of the first line with this product id (exact text), if any.
    std::optional<std::size_t> find(std::string_view pid) const;

    void append(CartLine line);
    // The answer Yes to "Product already present": the exact text "0" removes the line,
    // anything else replaces its quantity.
    void update_or_remove(std::size_t index, const std::string& qty);
    void clear();

    const std::vector<CartLine>& lines() const { return lines_; }
    bool empty() const { return lines_.empty(); }
    std::size_t size() const { return lines_.size(); }

private:
    std::vector<CartLine> lines_;
};

// bill_amnt, discount and net_pay: the integer 0 until a line has been summed, then reals.
struct Totals {
    bool real = false;  // false: the integer 0
    double bill_amnt = 0;
    double discount = 0;
    double net_pay = 0;

    // "0" while integer, else the shortest real text.
    std::string amount_text() const;
    std::string net_text() const;
};

// A line's amount: unit price read as a real times quantity read as an integer.
// Throws std::runtime_error when either does not read.
double line_amount(const CartLine& line);

// Recomputes the totals line by line into `totals` (reset to the integer 0 first). When a
// unit price does not read, throws std::runtime_error, leaving the sum of the lines before it.
void compute_totals(const Cart& cart, Totals& totals);

}  // namespace ims

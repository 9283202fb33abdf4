#pragma once
// Selling a cart: what each line writes to its product's stock, and writing a bill's stock
// all at once.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "data/db.h"
#include "pos/cart.h"

namespace ims {

// The stock update of one cart line: the product's qty becomes the stock the line captured
// minus its quantity (an absolute value, not a decrement of the stored one), and its status
// "Inactive" when the quantity equals that stock, "Active" otherwise.
struct StockWrite {
    std::string pid;
    std::string name;
    std::string captured;  // the stock text the line captured when it was picked
    std::string qty;       // the new stock in plain decimal, exact whatever its length
    std::string status;
};

// Throws std::runtime_error when the line's stock or quantity is not an integer text.
StockWrite stock_write(const CartLine& line);

// A product whose stock changed after a cart line captured it.
struct StockChanged {
    std::string name;
    std::string stored;  // the qty the database holds now
};

// The qty a window wrote last for each product it sold, by product id.
using WrittenStock = std::map<std::string, std::string>;

// Writes the stock of every line in one transaction: all of it or none. First the stored qty
// of each line's product is read; when one is neither the stock its line captured nor the
// value `written` holds for it (so that the same cart can be billed again), nothing is
// written and the first such line is answered. A product that is gone is left gone. On
// success `written` learns the new values. A database failure throws SQLite::Exception, with
// nothing written.
std::optional<StockChanged> write_stock(SQLite::Database& db, const std::vector<StockWrite>& writes,
                                        WrittenStock& written);

}  // namespace ims

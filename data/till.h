#pragma once
// The till's work with the database: the products it offers, the store row that heads a bill,
// and writing the stock a bill sold, with its check that no stock changed meanwhile.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/db.h"

namespace ims {

// pid, name, price, qty and status of every Active product, in the order they were added.
TextRows active_products(Connection& db);
// The same for the Active products whose name contains text: the letters A to Z match in either
// case, and '%' and '_' in the text are wildcards.
TextRows find_active_products(Connection& db, std::string_view text);

// The store name and address that head a bill, as stored; nothing for a NULL.
struct BillStore {
    std::optional<std::string> store_name;
    std::optional<std::string> address;
};
// The first store row's; nothing when there is no store row.
std::optional<BillStore> bill_store(Connection& db);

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
// success `written` learns the new values. A database failure throws, with nothing written.
std::optional<StockChanged> write_stock(Connection& db, const std::vector<StockWrite>& writes,
                                        WrittenStock& written);

}  // namespace ims

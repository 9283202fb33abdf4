#pragma once
// The till's work with the database: the products it offers, the store row that heads a bill,
// and writing the stock a bill sold, with its check that no stock changed meanwhile.

#include <cstdint>
#include <functional>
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

// ---- the record of committed bills (committed_bill, tables.h) ------------------------------

// Whether the shop keeps the record. Throws when the database cannot say.
bool keeps_bill_records(Connection& db);

// A bill whose text waits in the bill folder under its hidden name (bills.h).
struct WaitingBill {
    std::string file;  // the hidden name
    std::int64_t number = 0;
    bool recorded = false;  // the shop keeps the record, and the bill goes into it
};

enum class BillStock { written, stock_changed, number_taken };

// The stock write of a bill, in one transaction as write_stock, with two more steps inside it:
// after the stock check, whether the bill's number is still free - number_free() says for the
// bill folder, and a record of another committed bill with the same number takes it too - and
// with the stock, the bill's record (when `bill.recorded`). before_commit runs just before the
// commit. stock_changed fills `changed`; number_taken writes nothing either.
BillStock write_bill_stock(Connection& db, const std::vector<StockWrite>& writes,
                           WrittenStock& written, const WaitingBill& bill,
                           const std::function<bool()>& number_free,
                           const std::function<void()>& before_commit,
                           std::optional<StockChanged>& changed);

// Whether the bill waiting under this hidden name is recorded as committed.
bool bill_recorded(Connection& db, std::string_view file);
// Every recorded bill.
std::vector<WaitingBill> recorded_bills(Connection& db);
// The record moves to another hidden name and number, in one transaction.
void move_bill_record(Connection& db, std::string_view file, const WaitingBill& to);
// The bill is in place: its record goes.
void forget_bill_record(Connection& db, std::string_view file);

}  // namespace ims

#pragma once
// Selling a cart: what each line writes to its product's stock, and saving a bill with the
// stock it sold so that a stop at any moment (a kill, a power cut) loses no sale and adds none:
//
//   1. the bill's text is written whole and synced under a hidden name in the bill folder
//      (HiddenBill, data/bills.h); a full disk stops the bill here, before any stock;
//   2. the stock is written in one transaction (write_bill_stock, data/till.h), and with it,
//      when the shop keeps the record, the bill's row in committed_bill; the commit is the
//      sale;
//   3. the text is linked in under the bill's own name, and the record goes.
//
// A till that stopped between the steps leaves a hidden bill behind. The next till to start
// settles them (settle_hidden_bills): a recorded one is linked in, since its stock committed,
// and one without a record is removed, since its stock did not. A shop without the record
// cannot tell the two apart, so it keeps every such bill for the administrator to see, never
// dropped and never made a bill silently.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/till.h"
#include "pos/bill_text.h"
#include "pos/cart.h"

namespace ims {

// Throws std::runtime_error when the line's stock or quantity is not an integer text.
StockWrite stock_write(const CartLine& line);

// A bill to sell: what its text says, the stock its lines write, and the till's memory of
// the stock it wrote last (learning the new values when the sale is made).
struct Sale {
    BillContent bill;  // its number is where the search for a free one starts
    std::vector<StockWrite> writes;
    WrittenStock& written;
    // Told at each step of the saving (BillStep, data/till.h), for a check that stops it
    // there; nothing when empty.
    std::function<void(BillStep)> step;
};

struct SoldBill {
    enum Outcome {
        saved,          // stock written, bill linked in as {number}.txt
        stock_changed,  // nothing written: a product's stock changed since it was picked
        kept,           // stock written, but the bill waits under its hidden name: `failure`
    } outcome = saved;
    std::int64_t number = 0;  // the number the bill's text names
    std::string text;         // that text, without the final line break the file adds
    std::optional<StockChanged> changed;
    std::string failure;
};

// Saves a bill with its stock, in the three steps above, its text composed for the number
// it takes: the first free number at or after the bill's, and another one when a till claims
// it meanwhile. Throws, with nothing written and nothing left in the folder, when the text
// cannot be written or the database fails before the commit.
SoldBill sell_bill(Connection& db, const std::filesystem::path& folder, const Sale& sale);

// A hidden bill that settling could not decide on: with no record in the shop, whether its
// stock committed is unknown; or it committed, but its own name is another file's now.
struct KeptBill {
    std::string file;  // the hidden name in the bill folder
    std::int64_t number = 0;
    bool committed = false;
    std::string text;  // its first kKeptTextBytes
};
inline constexpr std::size_t kKeptTextBytes = 4096;

struct SettledBills {
    std::vector<std::int64_t> linked;  // bills linked in now
    std::vector<std::string> removed;  // hidden bills whose stock never committed
    std::vector<KeptBill> kept;
};

// Settles every hidden bill in the folder that no living till holds, as above. Throws when
// the database or the folder cannot be read.
SettledBills settle_hidden_bills(Connection& db, const std::filesystem::path& folder);

}  // namespace ims

#pragma once
// The till's work with the database: the products it offers, the store row that heads a bill,
// and writing the stock a bill sold, with its checks that no stock changed meanwhile and that
// the bill's number is still free.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "data/db.h"

namespace ims {

// pid, name, price, qty and status of every Active product, in the order they were added.
TextRows active_products(Connection& db);
// The same for the Active products whose name contains text: the letters A to Z match in either
// case, and '%' and '_' in the text are wildcards.
TextRows find_active_products(Connection& db, std::string_view text);

// The same search made without the database, on rows already read (pid, name, price, qty,
// status, as active_products gives them): the rows whose status is "Active" and whose name
// contains text as both engines match it, in the order given. A till whose server is away
// searches its last listing with it, so it finds what the server would have found.
TextRows find_in_listing(const TextRows& listing, std::string_view text);
// The rule itself: whether name contains text, as the engines' LIKE '%text%' has it. The
// letters A to Z match in either case and nothing else folds; '%' in text matches any run of
// characters, '_' any one character (a UTF-8 character: a lead byte and the continuation bytes
// after it), and nothing escapes; every other character matches its own bytes only. Both texts
// end at a NUL, as ims.db's LIKE reads them, the pattern's trailing '%' going with it (a server
// holds no NUL).
bool name_contains(std::string_view name, std::string_view text);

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

// ---- the record of committed bills (committed_bill, tables.h) ------------------------------

// Whether the shop keeps the record. Throws when the database cannot say.
bool keeps_bill_records(Connection& db);

// ---- the record of every bill of a server shop (bill_record, tables.h) ---------------------

// Whether the shop keeps it (a server shop made before it came does not, and sells as a shop
// of one folder). Throws when the database cannot say.
bool keeps_bill_texts(Connection& db);

// Puts a bill into the record, its number and its file's bytes exactly, unless the record
// holds that number already: false then, with nothing written. A transaction of another till
// that put the same number in and has not ended yet is waited for (at most the lock timeout):
// the number is taken when it commits, and free when it rolls back. Run it inside the
// transaction the bill's sale commits in.
bool record_bill(Connection& db, std::string_view number, std::string_view text);

// A bill whose text waits in the bill folder under its hidden name (bills.h).
struct WaitingBill {
    std::string file;  // the hidden name
    std::int64_t number = 0;
    bool recorded = false;  // the shop keeps the record, and the bill goes into it
};

// The moments of a bill's saving (pos/sale.h), for a check that stops it at each: the text
// written and synced; the stock written, the commit still to come; the commit made; the bill
// linked in under its own name, its record still there.
enum class BillStep { text_written, before_commit, committed, linked };

// The stock write of one bill: the lines' writes, what this till wrote last, and the bill
// waiting for the commit in the folder.
struct BillStockWrite {
    std::span<const StockWrite> writes;
    WrittenStock& written;  // learns the new values when the stock is written
    WaitingBill bill;
    std::filesystem::path folder;        // where the bill's number must still be free
    std::function<void(BillStep)> step;  // told before_commit; nothing when empty
    // The bill file's bytes, which go into bill_record with its number when `in_record` (the
    // shop keeps bill_record, keeps_bill_texts); a number there already is taken.
    bool in_record = false;
    std::string_view text;
    // The hidden names of bills placed since, whose folder change is on the disk now: their
    // records go with this commit (when `bill.recorded`).
    std::span<const std::string> forget = {};
};

struct StockWritten {};
// Another till's bill (a file in the folder, the record of one committed and yet to be linked
// in, or a bill of bill_record) has the number: nothing is written.
struct NumberTaken {};
using BillStock = std::variant<StockWritten, StockChanged, NumberTaken>;

// Writes the stock of every line in one transaction: all of it or none. First the stored qty
// of each line's product is read; when one is neither the stock its line captured nor the
// value `written` holds for it (so that the same cart can be billed again), nothing is
// written and the first such line is answered. A product that is gone is left gone. Then,
// under the same write lock, whether the bill's number is still free. With the stock goes
// the bill's record (when `bill.recorded`, and then the records of `forget` go) and its row in
// bill_record (when `in_record`; the server decides there which till's bill a number is);
// step(before_commit) runs just before the commit.
// On success `written` learns the new values. A database failure throws, with nothing
// written.
BillStock write_bill_stock(Connection& db, const BillStockWrite& sale);

// Whether the bill waiting under this hidden name is recorded as committed, read once every
// sale still committing elsewhere has ended (it waits for them, at most the lock timeout).
bool bill_recorded(Connection& db, std::string_view file);
// Every recorded bill.
std::vector<WaitingBill> recorded_bills(Connection& db);
// A bill's row in bill_record moving with its record: the number it had, and the bytes of
// its file under the new number.
struct TextMove {
    std::int64_t from = 0;
    std::string_view text;
};
// The record moves to another hidden name and number (when `to.recorded`), and the bill's row
// in bill_record to the new number and text (when `text` is given), in one transaction. False,
// with nothing moved, when bill_record holds the new number already.
bool move_bill_record(Connection& db, std::string_view file, const WaitingBill& to,
                      const std::optional<TextMove>& text = std::nullopt);
// The bill is in place: its record goes.
void forget_bill_record(Connection& db, std::string_view file);

}  // namespace ims

#pragma once
// Selling a cart: what each line writes to its product's stock, and saving a bill with the
// stock it sold so that a stop at any moment (a kill, a power cut) loses no sale and adds none:
//
//   1. the bill's text is written whole and synced under a hidden name in the bill folder
//      (HiddenBill, data/bills.h), and the folder is synced; a full disk stops the bill here,
//      before any stock;
//   2. the stock is written in one transaction (write_bill_stock, data/till.h), and with it,
//      when the shop keeps the record, the bill's row in committed_bill, and on a server shop
//      its number and text in bill_record, where a number another till took meanwhile is
//      refused; the commit is the sale;
//   3. the text is linked in under the bill's own name and the hidden name removed. When the
//      till keeps the memory of its placed bills (Sale::placed), neither change is synced now
//      and the record stays: the next sale's step 1 syncs the folder, and its commit takes the
//      record with it. Otherwise the folder is synced and the record goes at once.
//
// What each sync guards, with one connection and one transaction per sale:
//   - the text's sync (1): a power cut after the commit finds the bill's bytes, not an empty
//     or a short file, under the hidden name;
//   - the folder's sync (1): the hidden name itself survives that power cut, so that settling
//     finds the bill the commit recorded; the same sync puts the till's earlier links and
//     removals on the disk, which is what lets this commit drop their records;
//   - the commit's own syncs (SQLite's rollback journal, synchronous = FULL, or the server's):
//     a sale answered as made stays made;
//   - nothing after the link: a kill there leaves the bill in place with its record, which the
//     next till to open forgets; a power cut may undo the link, which brings the hidden name
//     back with its record still there, and settling links it in again. A record goes only in
//     a commit made after a folder sync that followed its bill's link (the next sale's, or a
//     settling till's own sync), so a bill is never left without both.
// A shop without the record cannot settle a bill by itself, so its link is synced at once.
//
// A commit whose answer never came back (the link to a server lost on the way, CommitUnknown,
// data/db.h) leaves the sale's outcome unknown, never "nothing happened": the hidden bill stays
// as it is, and its record, there or not once the database answers, says which it was
// (settle_pending_bill below).
//
// A till that stopped between the steps leaves a hidden bill behind. The next till to start
// settles them (settle_hidden_bills): a recorded one is linked in, since its stock committed,
// and one without a record is removed, since its stock did not. A shop without the record
// cannot tell the two apart, so it keeps every such bill for the administrator to see, never
// dropped and never made a bill silently. The records of bills already in place (a till that
// stopped after its link, or closed with records waiting) are forgotten then, after a folder
// sync.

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
    // The till's memory of its bills placed whose records still wait (step 3 above): when
    // given, this sale's commit takes theirs and the sale leaves its own here; when not, the
    // sale syncs its own link and forgets its record at once.
    std::vector<std::string>* placed = nullptr;
};

struct SoldBill {
    enum Outcome {
        saved,          // stock written, bill linked in as {number}.txt
        stock_changed,  // nothing written: a product's stock changed since it was picked
        kept,           // stock written, but the bill waits under its hidden name: `failure`
        unknown,        // the commit's answer was lost: the bill waits under its hidden name
                        // `file` for settle_pending_bill; `failure` says why
    } outcome = saved;
    std::int64_t number = 0;  // the number the bill's text names
    std::string text;         // that text, without the final line break the file adds
    std::optional<StockChanged> changed;
    std::string failure;
    std::string file;  // unknown: the hidden name in the bill folder
};

// Saves a bill with its stock, in the three steps above, its text composed for the number
// it takes: the first free number at or after the bill's, and another one when a till claims
// it meanwhile (in the folder, or in the server's bill_record, which moves with the bill when
// its own name turns out taken after the commit). Throws, with nothing written and nothing left in
// the folder, when the text cannot be written or the database fails before the commit, or refuses
// the commit. The written stock learns nothing from a sale of unknown outcome.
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

// A sale of unknown outcome, as its window keeps it until it is settled.
struct PendingBill {
    std::string file;  // the hidden name in the bill folder
    std::int64_t number = 0;
    std::string text;  // without the final line break the file adds
    std::vector<StockWrite> writes;
};

enum class PendingSettled {
    saved,      // its stock committed: the bill is {number}.txt now
    not_sold,   // its stock never committed: the hidden bill is gone, nothing was sold
    kept,       // its stock committed, but {number}.txt is another file: the bill is kept
                // under its hidden name for the administrator
    undecided,  // the shop keeps no record: kept for the administrator, sold or not
    waiting,    // another till is settling it this very moment: ask again
};

// Settles the sale's hidden bill as settle_hidden_bills does, after waiting for any commit
// still under way on the database; a bill another till settled meanwhile is told by the
// folder (its text under its own name, or nothing there). When the stock committed, `written`
// learns the sale's values, as a sale that answered would have taught it. Throws when the
// database cannot answer yet (the bill stays as it was) or the folder cannot be read.
PendingSettled settle_pending_bill(Connection& db, const std::filesystem::path& folder,
                                   const PendingBill& bill, WrittenStock& written);

}  // namespace ims

#pragma once
// A server shop's bill folders filled from its record of every bill (bill_record, tables.h).
// Each till writes the bills it sells into its own bill folder; the ones other tills sold
// reach it from the record, before anything reads the folder (the bill viewer, the takings
// window and report, the dashboard's takings). The folder stays what is read: a server away
// leaves the reading of what the folder already holds as it was.
//
// A bill the folder lacks is written as {number}.txt with the record's bytes exactly, whole or
// not at all and on the disk (a HiddenBill written, then placed, data/bills.h); a file the
// folder holds is never replaced. A bill whose committed_bill row is still there is left out:
// its own till is still placing it in its folder (pos/sale.h), and settles it there when it
// stopped.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/db.h"
#include "data/till.h"  // WaitingBill

namespace ims {

class Shop;

struct MirroredBills {
    std::size_t written = 0;         // bills written into the folder now
    std::vector<std::string> taken;  // {number}.txt names another file took meanwhile, with
                                     // other bytes than the record's: left alone
};

// Writes into the folder every bill of the record it lacks, as above. One listing of the
// folder and one read of the record's numbers; texts are read only for the bills missing, a
// batch at a time. Nothing for a shop without bill_record. Throws when the database or the
// folder cannot be read, or a bill cannot be written (the ones written before it stay).
MirroredBills mirror_bill_records(Connection& db, const std::filesystem::path& folder);

// A bill folder put into bill_record, as a shop moves to a server: every bill of the folder, a
// regular file named {number}.txt (a bill number's own digits: "5172733.txt", not "007.txt"
// nor "5.copy.txt", which stay in this folder only), its bytes exactly; and the hidden bill of
// each `waiting` one (a committed_bill row), whose till stopped before placing it, under its
// number unless a bill of the folder has it. Run it inside the transaction that makes the
// tables, so that a failure leaves the server as it was. Throws, naming the file, when a bill
// cannot be read (read_text_file, at most kMaxBillBytes) or holds what the server cannot (a
// NUL, bytes that are not UTF-8). Returns how many bills went in.
std::size_t record_bill_folder(Connection& db, const std::filesystem::path& folder,
                               const std::vector<WaitingBill>& waiting = {});

// The number of a bill file's name, {number}.txt with a bill number's own digits; nothing for
// any other name.
std::optional<std::int64_t> bill_file_number(std::string_view name);

// The same for bill files wherever they lie (a restore's staged copies): each file's bytes go
// into bill_record under its number, with the same checks. Returns how many went in.
struct BillFile {
    std::int64_t number = 0;
    std::filesystem::path path;
    std::string shown;  // what a refusal calls it; the path when empty
};
std::size_t record_bill_files(Connection& db, const std::vector<BillFile>& bills);

// For a window or tool about to read the shop's bill folder: on a server shop, mirrors it over
// a connection of its own. Never throws: a failure (the server away, the folder full) is one
// line on standard error after the program's name, and the folder is read as it is.
void mirror_shop_bills(const Shop& shop, std::string_view program = "ims") noexcept;

}  // namespace ims

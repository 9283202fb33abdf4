#pragma once
// Moving a shop's records from ims.db to a server: every row of the five tables and of
// committed_bill (when ims.db has it) in the order the screens list them, every value byte for byte
// (NULL staying NULL), the integer keys as they are, and the server's numbering of new keys going
// on from where ims.db's would.
//
//   ims::ShopRows rows = ims::read_shop(file);            // every table, in order
//   if (auto bad = ims::unstorable(rows)) refuse(*bad);    // a NUL, bytes that are not UTF-8
//   ims::WriteTransaction tx(server);
//   ims::write_shop(server, rows);                         // the tables, then every row
//   tx.commit();
//
// copy_shop_to_server does all of it for a shop folder, and then names the server in its
// ims.ini; ims.db stays as it was, a backup.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "data/db.h"
#include "data/tables.h"

namespace ims {

// One table's rows, each value with its columns in the catalogue's order; nothing for NULL.
struct TableRows {
    Table table;
    std::vector<std::vector<std::optional<std::string>>> rows;
    long long last_key = 0;  // the largest integer key ever given (cid, pid); 0 for none
};
using ShopRows = std::vector<TableRows>;

// Reads every row of the five tables and of every other table of the catalogue the database
// has (committed_bill), on either engine; on a server, run it inside one transaction for one
// snapshot. A missing table (of the five) or column throws the database's message.
ShopRows read_shop(Connection& from);

// Writes the rows into a new SQLite database (ims.db's engine): each table of `shop` made, its
// rows in order, every value byte for byte (a text stays a text, NULL stays NULL) and the
// numbering of new keys going on from last_key. What a server shop's backup holds of its
// tables; read_shop reads it back the same. Run it inside a WriteTransaction.
void write_shop_file(Connection& file, const ShopRows& shop);

// A value the server cannot hold: its table, its row (counted from 1 in the table's order), its
// column, and why.
struct Unstorable {
    std::string table;
    std::size_t row = 0;
    std::string column;
    std::string why;  // "a NUL byte", "bytes that are not UTF-8"
};
std::optional<Unstorable> unstorable(const ShopRows& shop);

// Whether a text is UTF-8 as the server reads it (no overlong forms, no surrogates, nothing
// past U+10FFFF) with no NUL.
bool server_can_hold(std::string_view text);

// Creates every table of the catalogue on the server (schema.h: the five and committed_bill,
// which a server shop's sales keep their record in) and copies every row into them, in order.
// Run it inside a WriteTransaction, so that a failure leaves the server as it was.
void write_shop(Connection& server, const ShopRows& shop);

struct CopiedTable {
    std::string table;
    std::size_t rows = 0;
};

// Moves the shop of the folder to new tables on the server (a database that holds none of them
// yet, data/shop_make.h's reach_new_server), its bill folder into bill_record with them
// (data/bill_mirror.h's record_bill_folder), then adds the server line to its ims.ini. Every
// refusal comes first; a failure while copying leaves the server as it was (one transaction)
// and the folder untouched. Returns each table's row count, in the tables' order. Throws
// SetupError. Last in the counts, bill_record's: the bills that went in.
std::vector<CopiedTable> copy_shop_to_server(const std::filesystem::path& folder,
                                             const std::string& conninfo);

}  // namespace ims

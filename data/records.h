#pragma once
// The database work of the back-office screens, with no widgets: whole rows of a table's fixed
// column list, key lookups, inserts, updates, deletes and the two kinds of search.
//
// Column and table names come only from the fixed lists below; a column asked for by name must
// be one of its table's, or the call throws std::invalid_argument before any SQL is made. Every
// value goes in as a bound parameter. Each plain write is one statement, committed as it ends;
// the checked writes at the end check and write in one transaction of their own. Statement
// failures throw the engine's own message (db.h), for the caller's guarded block.
//
//   ims::Connection db = shop.open();  // data/shop.h
//   auto all   = ims::fetch_rows(db, ims::Table::supplier);                    // every column
//   auto some  = ims::fetch_rows(db, ims::Table::employee, ims::employee_shown());
//   bool there = ims::has_row(db, ims::Table::category, "name", typed);      // exact, bound
//   auto one   = ims::find_rows(db, ims::Table::storeinfo, "sid", text);      // equality search
//   auto like  = ims::search_rows(db, ims::Table::product, "name", text);    // '%' text '%'
//   ims::insert_row(db, ims::Table::category, {{"name", typed}});
//   ims::insert_row(db, ims::Table::storeinfo, ims::in_column_order(ims::Table::storeinfo,
//                                                                    {"1", "Mart", "L-1", "\n"}));
//   ims::update_rows(db, ims::Table::storeinfo, "sid", id, {{"store_name", n}, ...});
//   ims::delete_rows(db, ims::Table::category, "cid", id);
//
// Integer keys (cid, pid) are looked up with their decimal text and still match.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/db.h"
#include "data/tables.h"

namespace ims {

// Every employee column but pass: what the employee screen lists.
const std::vector<std::string>& employee_shown();

// A column's value for an insert or an update.
using Value = std::pair<std::string, std::string>;

// Every row with the given columns (all, in order, when none are given), in the order the
// database returns them, held compactly as a record table keeps them: what a screen's refill
// reads.
TextRows fetch_rows(Connection& db, Table table, const std::vector<std::string>& columns = {});

// The rows whose column equals value (the database's equality test), held compactly as a
// record table keeps them.
TextRows find_rows(Connection& db, Table table, std::string_view column, std::string_view value,
                   const std::vector<std::string>& columns = {});
bool has_row(Connection& db, Table table, std::string_view column, std::string_view value);

// The rows whose column contains text: LIKE with the pattern '%' text '%', so letters A to Z
// match in either case and '%' and '_' in the text act as wildcards. Held compactly.
TextRows search_rows(Connection& db, Table table, std::string_view column, std::string_view text,
                     const std::vector<std::string>& columns = {});

// Inserts one row with the given columns; returns the integer key the database gave it (cid,
// pid), 0 for a table keyed by a text.
long long insert_row(Connection& db, Table table, const std::vector<Value>& values);
// The values of a whole row paired with the table's columns in their order, the integer key
// left out (the database numbers it). Throws std::invalid_argument when the count differs.
std::vector<Value> in_column_order(Table table, const Row& values);
// Sets the given columns of the rows whose key column equals key; returns how many changed.
int update_rows(Connection& db, Table table, std::string_view key, std::string_view key_value,
                const std::vector<Value>& values);
// Deletes the rows whose key column equals key; returns how many went.
int delete_rows(Connection& db, Table table, std::string_view key, std::string_view key_value);

// ---- Checked writes -------------------------------------------------------------------------
// Each takes the write lock before it looks (a WriteTransaction), so that no till or other screen
// can change what it checked before it writes; a refusal writes nothing. The transaction ends
// before the call returns: none is left open while a dialog waits.

// A product's stock as a row shows it: its qty and status cells.
struct Stock {
    std::string qty;
    std::string status;
    friend bool operator==(const Stock&, const Stock&) = default;
};

// What an update of a product loaded into a form found.
struct ProductUpdate {
    enum Outcome { Written, Gone, StockChanged } outcome;
    std::string name;  // StockChanged: the product's name as stored
    Stock stored;      // Written: the stock the row holds now; StockChanged: the one it held
};

// Sets the product's columns to values, unless its stored stock is no longer `loaded` (a sale,
// or another screen's write, since the form was loaded): then nothing is written.
ProductUpdate update_loaded_product(Connection& db, std::string_view pid, const Stock& loaded,
                                    const std::vector<Value>& values);

// Deleting or updating the employee rows whose eid equals eid, unless that would leave no
// account whose user type is exactly "Admin" where there was one: then nothing is written and
// the answer is false. The update's user type is the "utype" among values, if any.
bool delete_employee_keeping_admin(Connection& db, std::string_view eid);
bool update_employee_keeping_admin(Connection& db, std::string_view eid,
                                   const std::vector<Value>& values);

// A search-by choice of a screen and the column it searches.
struct SearchChoice {
    std::string_view choice;
    std::string_view column;
};
// The column of a choice, looked up in a screen's fixed map; nothing when it is not there.
std::optional<std::string> column_for(std::string_view choice,
                                      const std::vector<SearchChoice>& map);

// ---- The screens' key checks and searches ---------------------------------------------------
// What a screen's Save, Update, Delete and Search ask before they write or show, each answer
// the first check that failed, in order. The screens tell the answers (admin/checks.h).

// A Save's key must be new; an Update's or a Delete's must be there.
enum class KeyMust { BeNew, Exist };
enum class KeyCheck { Passes, Empty, Refused };
// An empty key is Empty, without a look at the database. Otherwise the key is looked up in its
// column (the database's equality test): Refused when a new key is there, or a key that must
// exist is not.
KeyCheck check_key(Connection& db, Table table, std::string_view column, std::string_view key,
                   KeyMust must);

// What a search found, or why it did not look.
struct Search {
    enum Outcome { Found, NoChoice, NoText } outcome;
    TextRows rows;  // Found: in the order the database returned them, perhaps none
};
// The narrowing search of the employee and product screens: a choice that the map does not
// name ("Select" is in no map) is NoChoice; then an empty text is NoText; otherwise the rows
// whose mapped column contains the text (search_rows), with the given columns (all when none).
Search search_by_choice(Connection& db, Table table, std::string_view choice, std::string_view text,
                        const std::vector<SearchChoice>& map,
                        const std::vector<std::string>& columns = {});
// The search by exact key of the supplier and store information screens: an empty text is
// NoText; otherwise the first row whose key column equals the text, alone.
Search search_by_key(Connection& db, Table table, std::string_view key_column,
                     std::string_view text);

}  // namespace ims

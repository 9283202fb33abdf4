#pragma once
// The database work of the back-office screens, with no widgets: whole rows of a table's fixed
// column list, key lookups, inserts, updates, deletes and the two kinds of search, the same on
// ims.db and on a server (connection.h).
//
// Column and table names come only from the fixed lists below; a column asked for by name must
// be one of its table's, or the call throws std::invalid_argument before any SQL is made. Every
// value goes in as a bound parameter. No transaction is opened: each write is one statement,
// committed as it ends. Statement failures throw SQLite::Exception or ServerError (the
// database's own message), for the caller's guarded block.
//
// On a server every table has one more column, row_order, numbered as rows are inserted and
// never shown: rows come in that order, as ims.db gives them in the order of their insertion.
//
//   SQLite::Database db = ims::open_db();
//   auto all   = ims::fetch_rows(db, ims::Table::supplier);                    // every column
//   auto some  = ims::fetch_rows(db, ims::Table::employee, ims::employee_shown());
//   bool there = ims::has_row(db, ims::Table::category, "name", typed);      // exact, bound
//   auto one   = ims::find_rows(db, ims::Table::storeinfo, "sid", text);      // equality search
//   auto like  = ims::search_rows(db, ims::Table::product, "name", text);    // '%' text '%'
//   ims::insert_row(db, ims::Table::category, {{"name", typed}});
//   ims::update_rows(db, ims::Table::storeinfo, "sid", id, {{"store_name", n}, ...});
//   ims::delete_rows(db, ims::Table::category, "cid", id);
//
// Integer keys (cid, pid) are looked up with their decimal text and still match.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/connection.h"
#include "data/db.h"

namespace ims {

enum class Table { employee, supplier, category, product, storeinfo };

// The table's name, and its columns in their fixed order.
const char* name_of(Table table);
const std::vector<std::string>& columns_of(Table table);
// The integer key the database numbers (cid, pid), or nothing for a table keyed by text.
std::optional<std::string> integer_key_of(Table table);
// The hidden column of a server table that keeps the order of insertion.
inline constexpr const char* kOrderColumn = "row_order";
// Every employee column but pass: what the employee screen lists.
const std::vector<std::string>& employee_shown();

// A column's value for an insert or an update.
using Value = std::pair<std::string, std::string>;

// Every row with the given columns (all, in order, when none are given), in the order the
// database returns them.
std::vector<Row> fetch_rows(Db db, Table table, const std::vector<std::string>& columns = {});

// The same rows held compactly, as a record table keeps them: what a screen's refill reads.
TextRows fetch_row_texts(Db db, Table table, const std::vector<std::string>& columns = {});

// The rows whose column equals value (the database's equality test).
std::vector<Row> find_rows(Db db, Table table, std::string_view column, std::string_view value,
                           const std::vector<std::string>& columns = {});
bool has_row(Db db, Table table, std::string_view column, std::string_view value);

// The rows whose column contains text: LIKE with the pattern '%' text '%', so letters A to Z
// match in either case and '%' and '_' in the text act as wildcards.
std::vector<Row> search_rows(Db db, Table table, std::string_view column, std::string_view text,
                             const std::vector<std::string>& columns = {});

// Inserts one row with the given columns; returns the key the database gave it (cid, pid), or
// for the other tables the row's place in the order of insertion.
long long insert_row(Db db, Table table, const std::vector<Value>& values);
// Sets the given columns of the rows whose key column equals key; returns how many changed.
int update_rows(Db db, Table table, std::string_view key, std::string_view key_value,
                const std::vector<Value>& values);
// Deletes the rows whose key column equals key; returns how many went.
int delete_rows(Db db, Table table, std::string_view key, std::string_view key_value);

// A search-by choice of a screen and the column it searches.
struct SearchChoice {
    std::string_view choice;
    std::string_view column;
};
// The column of a choice, looked up in a screen's fixed map; nothing when it is not there.
std::optional<std::string> column_for(std::string_view choice,
                                      const std::vector<SearchChoice>& map);

}  // namespace ims

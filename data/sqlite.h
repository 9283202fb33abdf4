#pragma once
// The SQLite engine: the shop's database as the file ims.db, through SQLiteCpp and SQLite's C
// API. Only data/ and tools/ (and the checks that arrange a database by hand) use this header;
// everything else goes through a Connection (db.h).

#include <SQLiteCpp/SQLiteCpp.h>

#include <string>
#include <vector>

#include "data/db.h"

namespace ims {

// The pages of cache a listing reads with (see Engine::query_listing): the path from the
// table's root to the leaf being read stays pinned whatever the size, and a listing wants no
// page it has walked again.
inline constexpr int kListingCachePages = 8;

// Sets SQLite up for this program, once, before its first connection (later calls do nothing;
// so does a call once SQLite is running): a connection's page cache gets no first block of
// pages. SQLite would give every connection a block of twenty pages (some 88 kB, every one
// touched as the block is laid out) at its first read, where a listing reads through a few;
// each page is allocated as the cache takes it instead.
void configure_sqlite();

// Opens the file (creating an empty one when missing) with the 5 s busy timeout. Throws
// OpenError when the file cannot be opened; statement failures come later as SQLite::Exception
// whose what() is SQLite's own message.
SQLite::Database open_db(const std::string& path);

// Makes the connection read a double-quoted word only as a name. SQLite otherwise takes one that
// names no column for a text, so a column missing from the file would read as its own name and
// a WHERE on it would compare a constant: match every row or none. open_db and
// sqlite_connection do this; every other place that opens a connection calls it right after the
// opening.
void quoted_names_only(SQLite::Database& db);

// A connection on an open SQLite database, and that database again.
Connection sqlite_connection(SQLite::Database db);
// Throws std::invalid_argument when the connection is not SQLite's.
SQLite::Database& sqlite_database(Connection& db);
// Whether the connection is SQLite's (ims.db), not a server's.
bool is_sqlite(Connection& db);

// A cell's text: TEXT as stored, INTEGER in plain decimal, REAL as the shortest real text,
// NULL as the empty text, BLOB as its bytes.
std::string cell_text(const SQLite::Column& column);

// Runs a prepared query and returns every row, each value as its cell text.
std::vector<Row> fetch_all(SQLite::Statement& query);

// Runs a prepared query and returns every row, each value as its cell text, compactly.
TextRows fetch_texts(SQLite::Statement& query);

// The same for a query prepared here with each parameter bound, read through SQLite's C API:
// the till's product list at a million rows spends most of its time in these calls. Failures
// throw SQLite::Exception with SQLite's own message, as a Statement's do.
TextRows fetch_texts(SQLite::Database& db, std::string_view sql, const Params& params);
TextRows fetch_texts(SQLite::Database& db, const char* sql, const std::vector<std::string>& params);

}  // namespace ims

#pragma once
// Access to the shop's database, ims.db in the working directory. Every action opens its own
// connection, binds every value, commits after each write and drops the connection when done.

#include <SQLiteCpp/SQLiteCpp.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace ims {

// One record as the windows see it: each value as its text.
using Row = std::vector<std::string>;

// Thrown when ims.db cannot be opened or created at all (a folder in its place, a working
// directory that cannot be written). Callers treat it as a silent abandon.
struct OpenError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline constexpr int kBusyTimeoutMs = 5000;
inline constexpr const char* kDatabaseFile = "ims.db";

// Opens ims.db (creating an empty file when missing) with the 5 s busy timeout.
// Throws OpenError when the file cannot be opened; statement failures come later as
// SQLite::Exception whose what() is SQLite's own message.
SQLite::Database open_db(const std::string& path = kDatabaseFile);

// A cell's text: TEXT as stored, INTEGER in plain decimal, REAL as the shortest real text,
// NULL as the empty text, BLOB as its bytes.
std::string cell_text(const SQLite::Column& column);

// Runs a prepared query and returns every row, each value as its cell text.
std::vector<Row> fetch_all(SQLite::Statement& query);

}  // namespace ims

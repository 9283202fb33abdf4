#pragma once
// Which database this process uses, and one action's connection to it.
//
// The shop folder's ims.db is the default. A shop whose ims.ini names a server
// ([database] server=CONNINFO, a libpq connection string) keeps its tables there instead;
// start-up says so once with use_server(). The operations of data/ take a Db, a view of an open
// connection of either engine, and behave the same on both.
//
//   ims::Connection connection;          // ims.db opens here (OpenError when it cannot)
//   kit::guarded(owner, [&] {
//       ims::Db db = connection.db();     // the server is reached here, inside the guard
//       auto rows = ims::fetch_rows(db, ims::Table::supplier);
//   });

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "data/server.h"

namespace ims {

// A view of one open connection, to ims.db or to the server.
class Db {
public:
    Db(SQLite::Database& file) : file_(&file) {}        // NOLINT: an ims.db connection is one
    Db(ServerConnection& server) : server_(&server) {}  // NOLINT: so is a server connection
    SQLite::Database* file() const { return file_; }
    ServerConnection* server() const { return server_; }

private:
    SQLite::Database* file_ = nullptr;
    ServerConnection* server_ = nullptr;
};

// The database of this process: empty for ims.db in the working directory, otherwise the
// connection string of the server. Set once at start-up (and by tests).
void use_server(std::string conninfo);
const std::string& server_conninfo();

// One action's connection to the database of this process. ims.db is opened by the
// constructor, before the action's guarded block, as the silent-abandon rule wants; a server
// is reached by the first db(), inside that block, so a server that cannot be reached (or a
// setting libpq cannot read) is the database error report.
class Connection {
public:
    Connection();
    Db db();

private:
    std::optional<SQLite::Database> file_;
    std::optional<ServerConnection> server_;
};

// The integer an integer key column (cid, pid) is compared with when looked up with this text,
// as ims.db compares them: the text read as a number, blanks around it allowed, when that
// number is a whole one ("7", "007", " 7", "7.0", "+7", "7e0" find 7). Nothing when it finds
// no row ("7.5", "abc", "0x7", "").
std::optional<std::int64_t> integer_key(std::string_view text);

}  // namespace ims

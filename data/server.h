#pragma once
// The server engine: the shop's database on a PostgreSQL server, through libpq. A shop whose
// ims.ini names a server ([database] server=CONNINFO, a libpq connection string) uses it for
// every connection (db.h); everything else goes through a Connection and never sees which
// engine answers.
//
// It behaves as ims.db does:
// - rows come in the order they were inserted: every table has one more column, row_order,
//   numbered by the server as rows come and never shown, and whole-table reads sort by it;
// - a search folds the letters A to Z only, '%' and '_' are wildcards and nothing escapes;
// - a text key matches only its exact bytes, an integer key (cid, pid) any text that reads as
//   that number, and every text comes back byte for byte. A text the server cannot hold (a NUL,
//   bytes that are not UTF-8) fails with the server's own message and nothing is written;
// - a write transaction locks the rows it reads before it reads them (FOR UPDATE);
// - reaching the server waits at most 5 s (connect_timeout, or a kept connection's check), and
//   a statement waits at most 5 s for a lock held elsewhere (lock_timeout), as the busy timeout
//   of ims.db does;
// - no statement and no commit waits without end: one the server runs longer than the answer
//   limit (20 s) is ended by the server (statement_timeout), and when the server sends nothing
//   for that long (stopped, frozen, its network gone) the till stops waiting, asks the server to
//   cancel it and gives the connection up: the statement fails naming the server, a COMMIT is
//   CommitUnknown. TCP keepalives find a network that went away sooner.
//
// A server that cannot be reached fails naming it as its connection string does, never more:
// "Cannot reach the database server (host H port P, database D): <libpq's reason>" (a socket
// folder in the place of a host).
//
// Every failure's text is the server's own message ("relation \"employee\" does not exist",
// "canceling statement due to lock timeout"), or libpq's first line after the server's name when
// it could not be reached; a connection string is never part of a message, so its password
// reaches no dialog and no output.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "data/db.h"

namespace ims {

// The hidden column of every server table that keeps the order of insertion.
inline constexpr const char* kOrderColumn = "row_order";

// A hidden column the server computes and stores beside a searched column: its text with the
// letters A to Z in lower case and every other byte as it is. A search of the column compares
// the stored fold instead of folding every row's text as it reads it, which made a search of
// every product take half as long again as reading them. A server shop of this version has every
// one (create_tables); an earlier one gets them from ims-setup --upgrade (data/schema.h), and
// searches without them until then.
struct FoldedColumn {
    Table table;
    std::string_view column;
    std::string_view folded;
};
// The product name: the till's search, and the product screen's by name.
inline constexpr FoldedColumn kFoldedColumns[] = {{Table::product, "name", "name_folded"}};

// The folded column's definition, as CREATE TABLE and ALTER TABLE ... ADD COLUMN take it.
std::string folded_column_definition(const FoldedColumn& fold);
// Whether the connection's server shop holds the folded column (always false on ims.db).
bool holds_folded_column(Connection& db, const FoldedColumn& fold);

// Statistics the server gathers on the fold of a searched column that keeps no stored fold, so
// that it plans the search knowing how many rows it finds: without them it took any search for
// one row in two hundred, and sorted every product on disk for a search that found them all
// where it could have read them in order.
struct FoldStatistics {
    Table table;
    std::string_view column;
    std::string_view name;  // the statistics object's, unique in the shop's schema
};
// The product screen's searches by category and by supplier.
inline constexpr FoldStatistics kFoldStatistics[] = {
    {Table::product, "Category", "product_Category_folded"},
    {Table::product, "Supplier", "product_Supplier_folded"}};

// The statement that makes them.
std::string fold_statistics_definition(const FoldStatistics& statistics);
// Whether the connection's server shop holds them (always false on ims.db).
bool holds_fold_statistics(Connection& db, const FoldStatistics& statistics);

// A statement the server refused, or the connection failing under it.
struct ServerError : std::runtime_error {
    explicit ServerError(const std::string& message, std::string sqlstate = {})
        : std::runtime_error(message), sqlstate(std::move(sqlstate)) {}
    std::string sqlstate;  // the server's five-character error code; empty for libpq's own
};

// How long a statement waits for the server to send anything, in milliseconds: 20 s unless set
// (tests set it shorter; 0 or less sets it back). Read when a connection opens and at each wait.
inline constexpr long long kServerAnswerLimitMs = 20000;
long long server_answer_limit_ms();
void set_server_answer_limit_ms(long long ms);

// Nothing when libpq reads the text as a connection string; otherwise why not, in words that
// quote nothing of the string itself (it may hold a password).
std::optional<std::string> conninfo_problem(const std::string& conninfo);

// Whether the connection string sets a password, as a password keyword or in a
// postgresql://user:password@host URI. False for a string libpq cannot read at all.
bool conninfo_holds_password(const std::string& conninfo);

// Connects to the server. Throws OpenError when it cannot be reached, refuses the login, or the
// string does not read; its message never holds the string.
Connection server_connection(const std::string& conninfo);

// How long reaching the server waits, in milliseconds: a new connection's connect_timeout, and
// a kept connection's check before it is lent (at most the answer limit).
inline constexpr long long kServerReachLimitMs = 5000;

// A till's one kept connection to its shop's server (Shop::open, data/shop.h), so that an action
// does not pay a new session (a login on the server, its settings) each time. It is lent to one
// action at a time and comes back when the action's Connection ends:
// - it is lent again only as clean as a new connection: a connection that failed in any way
//   (a statement refused, a transaction rolled back, a commit whose answer was lost, a link
//   broken or unanswered) or that still holds a transaction is closed as it comes back, and
//   the next action opens a new one;
// - before it is lent again it makes one round trip (an empty statement): a link found lost (a
//   server restarted, a network gone) is replaced by a new connection at once, which fails as
//   a new one does when the server is away; a server that sends nothing for the reach limit
//   is not reached (OpenError naming it), as a new connection's connect_timeout would have it;
// - no transaction is held and nothing is cached between actions: every action's statements
//   see what every other till committed before them, as on a new connection;
// - an action that opens a connection inside the action that has it, on the same thread (the
//   screen's refresh after a write, a dialog's event loop), shares it while no transaction is
//   open on it: its statements run between the outer action's, which waits for it. Inside the
//   outer action's transaction it gets a connection of its own, and so does another thread:
//   never the same transaction by accident;
// - lending is thread-safe.
class ServerKeeper {
public:
    explicit ServerKeeper(std::string conninfo);
    ~ServerKeeper();
    ServerKeeper(const ServerKeeper&) = delete;
    ServerKeeper& operator=(const ServerKeeper&) = delete;

    // The kept connection, checked, or a new one. Throws OpenError when the server cannot be
    // reached.
    Connection lend();
    // Whether the server answers now: the kept connection's round trip, or a new connection
    // (kept for the next action). Never throws; waits at most the reach limit.
    bool answers() noexcept;
    // How many connections it opened so far.
    long long connections_opened() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The number a text finds among integer keys, as ims.db compares a text with an integer column:
// the text read as a number, white space around it allowed, when that number is whole and fits
// 64 bits ("7", "007", " 7", "+7", "7.0", "7e0" find 7). Nothing when it finds no key ("7.5",
// "abc", "0x7", "").
std::optional<std::int64_t> integer_key_number(std::string_view text);

// For the setup tool, on a server connection only (std::invalid_argument otherwise): the
// server's text encoding, and COPY ... FROM STDIN with its data in COPY's text format.
std::string server_encoding(Connection& db);
void copy_in(Connection& db, const std::string& copy_statement, std::string_view data);

}  // namespace ims

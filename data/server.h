#pragma once
// One connection to a PostgreSQL server through libpq, for a shop whose database lives there.
//
// Connecting waits at most 5 s (connect_timeout), a statement waits at most 5 s for a lock held
// elsewhere (lock_timeout), as the busy timeout of ims.db does. Every failure throws
// ServerError whose what() is the server's own message ("relation \"employee\" does not exist",
// "canceling statement due to lock timeout"), or libpq's first line when the server could not
// be reached; a connection string is never part of a message, so its password reaches no
// dialog and no output.
//
// Parameters go to the server as they are, byte for byte, and the server checks them: a text
// with a NUL or bytes that are not UTF-8 fails with the server's message and nothing is written.
// Results come back as text: a text column's exact bytes, an integer in plain decimal, NULL as
// the empty text.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "data/db.h"

struct pg_conn;

namespace ims {

struct ServerError : std::runtime_error {
    ServerError(const std::string& message, std::string sqlstate = {})
        : std::runtime_error(message), sqlstate(std::move(sqlstate)) {}
    std::string sqlstate;  // the server's five-character error code, empty for libpq's own
};

// One value bound to a statement: a text (its bytes as they are), an integer, or NULL.
struct Param {
    enum class Kind { text, integer, null };
    Kind kind = Kind::null;
    std::string value;

    static Param text(std::string_view bytes) { return {Kind::text, std::string(bytes)}; }
    static Param integer(std::int64_t n) { return {Kind::integer, std::to_string(n)}; }
    static Param null() { return {}; }
};
using Params = std::vector<Param>;

// Nothing when the text is a connection string libpq reads; otherwise why not, in words that
// quote nothing of the string itself (it may hold a password).
std::optional<std::string> conninfo_problem(const std::string& conninfo);

class ServerConnection {
public:
    // Connects; throws ServerError when the server cannot be reached or refuses.
    explicit ServerConnection(const std::string& conninfo);
    ~ServerConnection();
    ServerConnection(ServerConnection&& other) noexcept;
    ServerConnection& operator=(ServerConnection&& other) noexcept;
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    // Runs one statement and returns its rows, each value as its text.
    TextRows texts(const std::string& sql, const Params& params = {});
    std::vector<Row> rows(const std::string& sql, const Params& params = {});
    // Runs one statement and returns the rows it changed (or returned).
    long long run(const std::string& sql, const Params& params = {});
    // Runs statements that take no parameters, several separated by semicolons.
    void script(const std::string& sql);
    // COPY ... FROM STDIN: sends data (COPY's text format) and ends the copy.
    void copy_in(const std::string& sql, std::string_view data);

    std::string server_encoding();

    // BEGIN at once; ROLLBACK when it goes without commit().
    class Transaction {
    public:
        explicit Transaction(ServerConnection& server);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void commit();

    private:
        ServerConnection& server_;
        bool open_ = true;
    };

private:
    struct Result;
    Result exec(const std::string& sql, const Params& params);
    [[noreturn]] void fail(const Result* result) const;

    pg_conn* conn_ = nullptr;
};

}  // namespace ims

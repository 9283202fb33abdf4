#include "data/server.h"

#include <dlfcn.h>
#include <libpq-fe.h>
#include <poll.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "data/numbers.h"
#include "data/text.h"

namespace ims {

namespace {

// ---- libpq ---------------------------------------------------------------------------------

// libpq is loaded with the first server connection, not linked: a shop on ims.db starts without
// it and the two dozen libraries it brings (TLS, Kerberos, LDAP).
// clang-format off
#define IMS_LIBPQ_FUNCTIONS(X) \
    X(PQclear)                 \
    X(PQcmdStatus)             \
    X(PQcancel)                \
    X(PQcmdTuples)             \
    X(PQconnectdbParams)       \
    X(PQconsumeInput)          \
    X(PQconninfoFree)          \
    X(PQconninfoParse)         \
    X(PQdb)                    \
    X(PQerrorMessage)          \
    X(PQexec)                  \
    X(PQfinish)                \
    X(PQfreeCancel)            \
    X(PQfreemem)               \
    X(PQgetCancel)             \
    X(PQgetResult)             \
    X(PQgetisnull)             \
    X(PQgetlength)             \
    X(PQgetvalue)              \
    X(PQhost)                  \
    X(PQisBusy)                \
    X(PQnfields)               \
    X(PQntuples)               \
    X(PQparameterStatus)       \
    X(PQport)                  \
    X(PQputCopyData)           \
    X(PQputCopyEnd)            \
    X(PQresultErrorField)      \
    X(PQresultErrorMessage)    \
    X(PQresultStatus)          \
    X(PQsendQuery)             \
    X(PQsendQueryParams)       \
    X(PQsetNoticeProcessor)    \
    X(PQsocket)                \
    X(PQstatus)                \
    X(PQtransactionStatus)
// clang-format on

struct Libpq {
#define IMS_LIBPQ_MEMBER(name) decltype(&::name) name = nullptr;
    IMS_LIBPQ_FUNCTIONS(IMS_LIBPQ_MEMBER)
#undef IMS_LIBPQ_MEMBER
};

const Libpq& libpq() {
    // A failed load throws, and the next call tries again.
    static const Libpq loaded = [] {
        void* library = dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            throw OpenError(std::string("cannot load libpq (package libpq5): ") + dlerror());
        Libpq l;
#define IMS_LIBPQ_LOAD(name)                                             \
    l.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
    if (l.name == nullptr) throw OpenError("libpq.so.5 has no " #name);
        IMS_LIBPQ_FUNCTIONS(IMS_LIBPQ_LOAD)
#undef IMS_LIBPQ_LOAD
        return l;
    }();
    return loaded;
}

constexpr Oid kTextOid = 25;
constexpr Oid kInt8Oid = 20;

// libpq's messages end in a line break and may go on with a hint on further lines; the first
// line is the failure itself.
std::string first_line(const char* message) {
    std::string text = message != nullptr ? message : "";
    if (const std::size_t end = text.find('\n'); end != std::string::npos) text.resize(end);
    if (text.empty()) text = "the database server failed without a message";
    return text;
}

// Notices (a transaction already open, a name cut short) would go to standard error.
void ignore_notice(void*, const char*) {}

struct ResultFree {
    void operator()(PGresult* r) const { libpq().PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

// Statements are written with '?' marks; the server numbers its parameters. No '?' is ever part
// of a name or a literal in the statements of data/.
std::string numbered(std::string_view sql) {
    std::string out;
    out.reserve(sql.size() + 8);
    int n = 0;
    for (const char c : sql) {
        if (c == '?')
            out += '$' + std::to_string(++n);
        else
            out += c;
    }
    return out;
}

// SQLite's number texts: a sign, digits with at most one point (digits on at least one side),
// and an exponent with a sign and at least one digit.
bool reads_as_number(std::string_view t) {
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t digits = 0;
    for (; i < t.size() && is_digit(t[i]); ++i) ++digits;
    if (i < t.size() && t[i] == '.')
        for (++i; i < t.size() && is_digit(t[i]); ++i) ++digits;
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t exponent = 0;
        for (; i < t.size() && is_digit(t[i]); ++i) ++exponent;
        if (exponent == 0) return false;
    }
    return i == t.size();
}

std::atomic<long long>& answer_limit_ms() {
    static std::atomic<long long> limit{kServerAnswerLimitMs};
    return limit;
}

std::string option_value(const PQconninfoOption* options, std::string_view key) {
    for (const PQconninfoOption* o = options; o != nullptr && o->keyword != nullptr; ++o)
        if (key == o->keyword && o->val != nullptr) return o->val;
    return {};
}

// The server as its connection string names it: host or socket folder, port and database,
// where the string leaves one out as libpq took it (the connection's own, its defaults and
// environment applied). Only these three: the string may hold a password.
std::string server_named(const std::string& conninfo, const PGconn* conn) {
    const Libpq& pq = libpq();
    std::string host, port, dbname;
    char* error = nullptr;
    if (PQconninfoOption* options = pq.PQconninfoParse(conninfo.c_str(), &error)) {
        host = option_value(options, "host");
        if (host.empty()) host = option_value(options, "hostaddr");
        port = option_value(options, "port");
        dbname = option_value(options, "dbname");
        pq.PQconninfoFree(options);
    }
    if (error != nullptr) pq.PQfreemem(error);
    auto of_conn = [&](char* (*get)(const PGconn*)) {
        const char* value = conn != nullptr ? get(conn) : nullptr;
        return std::string(value != nullptr ? value : "");
    };
    if (host.empty()) host = of_conn(pq.PQhost);
    if (port.empty()) port = of_conn(pq.PQport);
    if (dbname.empty()) dbname = of_conn(pq.PQdb);
    std::string named = host.empty()                                 ? "the default socket"
                        : host.front() == '/' || host.front() == '@' ? "socket folder " + host
                                                                     : "host " + host;
    if (!port.empty()) named += " port " + port;
    if (!dbname.empty()) named += ", database " + dbname;
    return named;
}

// The operand's text with exactly the letters A to Z in lower case: lower() in the "C"
// collation, byte by byte.
std::string folded(const std::string& operand) {
    return "lower(" + operand + " COLLATE \"C\")";
}

bool failed_result(const PGresult* r) {
    const ExecStatusType status = libpq().PQresultStatus(r);
    return status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK && status != PGRES_EMPTY_QUERY;
}

struct BoundParams {
    int n;
    const Oid* types;
    const char* const* values;
    const int* lengths;
    const int* formats;
};

// A statement the server did not answer in time; the connection is given up.
struct NoAnswer : ServerError {
    using ServerError::ServerError;
};

std::string waited_text(long long ms) {
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// ---- the engine ----------------------------------------------------------------------------

class ServerEngine final : public Engine {
public:
    ServerEngine(PGconn* conn, std::string server) : conn_(conn), server_(std::move(server)) {}
    ~ServerEngine() override { libpq().PQfinish(conn_); }
    ServerEngine(const ServerEngine&) = delete;
    ServerEngine& operator=(const ServerEngine&) = delete;

    TextRows query(std::string_view sql, const Params& params) override {
        const Result r = exec(sql, params);
        const Libpq& pq = libpq();
        const PGresult* res = r.get();
        const int rows = pq.PQntuples(res);
        const int columns = pq.PQnfields(res);
        TextRows out;
        for (int row = 0; row < rows; ++row) {
            out.start_row();
            for (int c = 0; c < columns; ++c) {
                if (!pq.PQgetisnull(res, row, c))
                    out.append(pq.PQgetvalue(res, row, c),
                               static_cast<std::size_t>(pq.PQgetlength(res, row, c)));
                out.end_cell();
            }
        }
        out.shrink_to_fit();
        return out;
    }

    long long run(std::string_view sql, const Params& params) override {
        const Result r = exec(sql, params);
        const char* changed = libpq().PQcmdTuples(r.get());
        long long n = 0;
        if (changed != nullptr) std::from_chars(changed, changed + std::strlen(changed), n);
        return n;
    }

    void begin_write() override { script("BEGIN"); }
    void commit() override {
        Result r;
        try {
            r = run_statement("COMMIT", nullptr);
        } catch (const NoAnswer& e) {
            throw CommitUnknown(e.what());  // it may have reached the server and committed
        }
        if (libpq().PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
            if (answer_lost(r.get())) {
                failed_ = true;
                throw CommitUnknown(error_of(r.get()).what());
            }
            fail(r.get());
        }
        // COMMIT of a transaction that failed earlier answers ROLLBACK, not an error.
        if (std::string_view(libpq().PQcmdStatus(r.get())) != "COMMIT") {
            failed_ = true;
            throw ServerError("the transaction was rolled back");
        }
    }
    void rollback() noexcept override {
        // A connection that failed drops its transaction anyway: nothing to report, and
        // nothing sent to a server that stopped answering.
        if (given_up_) return;
        try {
            const Result r = run_statement("ROLLBACK", nullptr);
            if (r == nullptr || libpq().PQresultStatus(r.get()) != PGRES_COMMAND_OK) failed_ = true;
        } catch (...) {
            failed_ = true;
        }
    }

    // Every column text but the integer key, which the server numbers (a number given on
    // insert, as the setup tool's copy gives one, is taken), and the hidden row_order. Names are
    // quoted, so "Category" keeps its capital and "desc" is a name.
    std::string create_table(const TableDef& table) const override {
        std::string sql = "CREATE TABLE " + quoted(table.name) + " (";
        for (const ColumnDef& c : table.columns) {
            sql += quoted(c.name);
            sql += c.type == ColumnType::integer_key
                       ? " bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, "
                   : c.type == ColumnType::unique_text ? " text UNIQUE, "
                                                       : " text, ";
        }
        sql += quoted(kOrderColumn) + " bigint GENERATED ALWAYS AS IDENTITY UNIQUE";
        for (const FoldedColumn& f : kFoldedColumns)
            if (f.table == table.table) sql += ", " + folded_column_definition(f);
        return sql + ")";
    }
    // Only the shop's own five, as the statements find them (the search path): a database may
    // hold other programs' tables.
    std::string count_tables() const override {
        std::string sql = "SELECT 0";
        for (const TableDef& t : kTables)
            sql += " + (to_regclass('" + quoted(t.name) + "') IS NOT NULL)::int";
        return sql;
    }
    // lower() in the "C" collation folds exactly the letters A to Z, byte by byte, whatever the
    // database's locale (ILIKE, or lower() in that locale, fold every letter it knows: É, Σ,
    // the Kelvin sign); ESCAPE '' since the server's LIKE takes a backslash as an escape unless
    // told otherwise. A column with a stored fold is searched in the fold: the same test on
    // the same bytes, without folding every row's text as it is read.
    std::string like(Table table, std::string_view quoted_column) override {
        for (std::size_t i = 0; i < std::size(kFoldedColumns); ++i) {
            const FoldedColumn& f = kFoldedColumns[i];
            if (f.table != table || quoted_column != quoted(f.column)) continue;
            if (!fold_held_[i]) fold_held_[i] = holds_fold(f);
            if (fold_held_[i]) return quoted(f.folded) + " LIKE " + fold("?") + " ESCAPE ''";
        }
        return fold(std::string(quoted_column)) + " LIKE " + fold("?") + " ESCAPE ''";
    }
    // Asked of the server once a connection, until it says yes: a shop upgraded while a till
    // runs is searched through the fold from the till's next search on.
    bool holds_fold(const FoldedColumn& f) {
        const TextRows n = query(
            "SELECT count(*) FROM pg_attribute WHERE attrelid = to_regclass(?)"
            " AND attname = ? AND attnum > 0 AND NOT attisdropped",
            {quoted(table_def(f.table).name), std::string(f.folded)});
        return !n.empty() && n.cell(0, 0) != "0";
    }
    std::string in_order() const override { return " ORDER BY " + quoted(kOrderColumn); }
    std::string lock_rows() const override { return " FOR UPDATE"; }
    // SHARE conflicts with the ROW EXCLUSIVE lock every INSERT, UPDATE and DELETE holds until
    // its transaction ends, and not with itself.
    std::string lock_table(std::string_view quoted_table) const override {
        return "LOCK TABLE " + std::string(quoted_table) + " IN SHARE MODE";
    }
    // A text key compares as its bytes; an integer key as the number ims.db reads the text as,
    // or NULL, which equals nothing, when it reads as none.
    Param key_value(std::string_view text, ColumnType type) const override {
        if (type != ColumnType::integer_key) return std::string(text);
        if (const auto n = integer_key_number(text)) return *n;
        return std::monostate{};
    }

    void script(const char* sql) {
        const Result r = run_statement(sql, nullptr);
        const ExecStatusType status = libpq().PQresultStatus(r.get());
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) fail(r.get());
    }

    std::string encoding() const {
        const char* e = libpq().PQparameterStatus(conn_, "server_encoding");
        return e != nullptr ? e : "";
    }

    void copy_in(const std::string& sql, std::string_view data) {
        const Libpq& pq = libpq();
        // A copy may take longer than any statement of a till, and blocks as it sends: only
        // the setup tool copies, with no window waiting.
        script("SET statement_timeout = 0");
        {
            const Result start(pq.PQexec(conn_, sql.c_str()));
            if (pq.PQresultStatus(start.get()) != PGRES_COPY_IN) fail(start.get());
        }
        constexpr std::size_t kChunk = 1 << 20;
        bool sent = true;
        for (std::size_t at = 0; at < data.size() && sent; at += kChunk) {
            const std::size_t n = std::min(kChunk, data.size() - at);
            sent = pq.PQputCopyData(conn_, data.data() + at, static_cast<int>(n)) == 1;
        }
        if (sent) sent = pq.PQputCopyEnd(conn_, nullptr) == 1;
        // The copy's outcome comes as one result, also after a failed send.
        std::optional<ServerError> error;
        while (PGresult* raw = pq.PQgetResult(conn_)) {
            const Result r(raw);
            if (pq.PQresultStatus(raw) != PGRES_COMMAND_OK && !error) {
                try {
                    fail(raw);
                } catch (ServerError& e) {
                    error = std::move(e);
                }
            }
        }
        if (error) throw *error;
        if (!sent) fail(nullptr);
        set_statement_timeout();
    }

    // A statement the server runs longer than the till waits for is ended by the server too.
    void set_statement_timeout() {
        const long long limit = answer_limit_ms().load();
        const std::string sql = "SET statement_timeout = " + std::to_string(limit);
        script(sql.c_str());
        timeout_ms_ = limit;
    }

    // Whether the connection is as a new one would be, to be lent again: it never failed or
    // went unanswered, its link stands, and no transaction is open on it.
    bool clean() const noexcept {
        const Libpq& pq = libpq();
        return !given_up_ && !failed_ && pq.PQstatus(conn_) == CONNECTION_OK &&
               pq.PQtransactionStatus(conn_) == PQTRANS_IDLE;
    }

    enum class Check { answers, lost, silent };
    // Before a kept connection is lent again: one round trip, so that what the action then does
    // meets a server that answered a moment ago, as a new connection's would. An idle
    // connection is sent nothing by the server; anything waiting on it (the message of a server
    // that shut down, a closed link) means the link is lost. A server that sends nothing for
    // `limit_ms` is silent, and the connection is given up.
    Check check(long long limit_ms) {
        const Libpq& pq = libpq();
        if (!clean()) return Check::lost;
        const int fd = pq.PQsocket(conn_);
        if (fd < 0) return Check::lost;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) != 0) return Check::lost;
        try {
            // The answer limit changed since it was set: setting it again is the round trip.
            if (timeout_ms_ != answer_limit_ms().load()) {
                const std::string sql =
                    "SET statement_timeout = " + std::to_string(answer_limit_ms().load());
                const Result r = run_statement(sql.c_str(), nullptr, limit_ms);
                if (r == nullptr || pq.PQresultStatus(r.get()) != PGRES_COMMAND_OK)
                    return Check::lost;
                timeout_ms_ = answer_limit_ms().load();
            } else {
                const Result r = run_statement("", nullptr, limit_ms);
                if (r == nullptr || pq.PQresultStatus(r.get()) != PGRES_EMPTY_QUERY)
                    return Check::lost;
            }
        } catch (const NoAnswer&) {
            return Check::silent;
        }
        return clean() ? Check::answers : Check::lost;
    }

    const std::string& server() const { return server_; }

private:
    static std::string fold(const std::string& operand) { return folded(operand); }

    ServerError error_of(const PGresult* result) const {
        const Libpq& pq = libpq();
        const char* primary =
            result != nullptr ? pq.PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        if (primary != nullptr) {
            const char* state = pq.PQresultErrorField(result, PG_DIAG_SQLSTATE);
            return ServerError(primary, state != nullptr ? state : "");
        }
        // Failures of libpq itself (the connection lost) carry no fields, only a message.
        const char* message = result != nullptr ? pq.PQresultErrorMessage(result) : nullptr;
        if (message == nullptr || *message == '\0') message = pq.PQerrorMessage(conn_);
        return ServerError(first_line(message));
    }
    // Any failure leaves the connection to end with its action: it is never lent again.
    [[noreturn]] void fail(const PGresult* result) {
        failed_ = true;
        throw error_of(result);
    }

    // Whether a failed COMMIT's answer was lost rather than given: the connection broke (libpq's
    // own failure, with no error code from the server), or the server ended the session as it
    // went (a connection failure, or a backend terminated or shut down, which may come after
    // the commit is already on the server's disk, waiting for a standby). Any other error is
    // the server's refusal of the commit.
    bool answer_lost(const PGresult* result) const {
        const Libpq& pq = libpq();
        if (result == nullptr || pq.PQstatus(conn_) != CONNECTION_OK) return true;
        const char* state = pq.PQresultErrorField(result, PG_DIAG_SQLSTATE);
        if (state == nullptr) return true;
        const std::string_view code(state);
        return code.starts_with("08") || code.starts_with("57P");
    }

    Result exec(std::string_view sql, const Params& params) {
        const std::size_t n = params.size();
        std::vector<Oid> types(n);
        std::vector<const char*> values(n);
        std::vector<int> lengths(n);
        std::vector<int> formats(n);
        std::vector<std::string> numbers(n);
        for (std::size_t i = 0; i < n; ++i) {
            if (const auto* text = std::get_if<std::string>(&params[i])) {
                // Binary: the bytes reach the server as they are, NUL included, and the
                // server's own checks refuse what a text cannot hold.
                types[i] = kTextOid;
                values[i] = text->data();
                lengths[i] = static_cast<int>(text->size());
                formats[i] = 1;
            } else if (const auto* number = std::get_if<std::int64_t>(&params[i])) {
                types[i] = kInt8Oid;
                numbers[i] = std::to_string(*number);
                values[i] = numbers[i].c_str();
            }  // NULL: no type, no value
        }
        // Without parameters the simple protocol serves: one round trip, and a script of
        // several statements runs too.
        const std::string sql_numbered = numbered(sql);
        const BoundParams bound{static_cast<int>(n), types.data(), values.data(), lengths.data(),
                                formats.data()};
        Result r = n == 0 ? run_statement(std::string(sql).c_str(), nullptr)
                          : run_statement(sql_numbered.c_str(), &bound);
        const ExecStatusType status = libpq().PQresultStatus(r.get());
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) fail(r.get());
        return r;
    }

    // Sends a statement and waits for its answer without blocking on the socket: libpq's own
    // waits have no end, and a server that stopped (SIGSTOP, a frozen machine behind a local
    // socket) never closes the connection. The wait ends when the server sends nothing for the
    // answer limit: the statement is cancelled on the server's side when it answers again,
    // and the connection is given up. Gives the first failed result, or the last.
    Result run_statement(const char* sql, const BoundParams* params, long long limit_ms = 0) {
        const Libpq& pq = libpq();
        if (limit_ms <= 0) limit_ms = answer_limit_ms().load();
        if (given_up_) throw NoAnswer(no_answer_text(limit_ms));
        const int sent =
            params == nullptr
                ? pq.PQsendQuery(conn_, sql)
                : pq.PQsendQueryParams(conn_, sql, params->n, params->types, params->values,
                                       params->lengths, params->formats, 0);
        if (sent != 1) {
            failed_ = true;
            return nullptr;  // the connection failed: PQerrorMessage says how
        }
        Result answer;
        for (;;) {
            if (!wait_for_answer(limit_ms)) {
                give_up();
                throw NoAnswer(no_answer_text(limit_ms));
            }
            PGresult* raw = pq.PQgetResult(conn_);
            if (raw == nullptr) break;
            Result r(raw);
            if (answer == nullptr || !failed_result(answer.get())) answer = std::move(r);
            if (pq.PQstatus(conn_) == CONNECTION_BAD) break;
        }
        return answer;
    }

    // Until libpq holds a whole result (or the connection failed): false when the server sent
    // nothing for the answer limit.
    bool wait_for_answer(long long limit_ms) {
        const Libpq& pq = libpq();
        using Clock = std::chrono::steady_clock;
        const auto limit = std::chrono::milliseconds(limit_ms);
        auto deadline = Clock::now() + limit;
        while (pq.PQisBusy(conn_) != 0) {
            const int fd = pq.PQsocket(conn_);
            if (fd < 0) return true;  // the connection failed: PQgetResult says how
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
            if (ready < 0 && errno != EINTR) return true;
            if (ready <= 0) continue;
            if (pq.PQconsumeInput(conn_) == 0) return true;
            deadline = Clock::now() + limit;  // an answer coming in bytes by bytes is no stop
        }
        return true;
    }

    // The server is asked to cancel the statement; libpq's cancel waits for the server to
    // close its side, which a stopped server never does, so it waits on a thread of its own
    // and the till goes on at once.
    void give_up() {
        given_up_ = true;
        const Libpq& pq = libpq();
        if (PGcancel* cancel = pq.PQgetCancel(conn_)) {
            std::thread([cancel] {
                char ignored[256];
                libpq().PQcancel(cancel, ignored, sizeof ignored);
                libpq().PQfreeCancel(cancel);
            }).detach();
        }
    }

    std::string no_answer_text(long long ms) const {
        return "The database server (" + server_ + ") did not answer within " + waited_text(ms);
    }

    PGconn* conn_;
    std::string server_;
    bool given_up_ = false;
    bool failed_ = false;
    long long timeout_ms_ = -1;  // the statement_timeout set on the server's side
    // Which of kFoldedColumns the server said it holds.
    bool fold_held_[std::size(kFoldedColumns)] = {};
};

// The kept connection lent a second time, to an action inside the one that has it, on the same
// thread: every call goes to the same connection, which stays the outer action's.
class SharedEngine final : public Engine {
public:
    explicit SharedEngine(ServerEngine& engine) : e_(engine) {}
    ServerEngine& server() const { return e_; }

    TextRows query(std::string_view sql, const Params& params) override {
        return e_.query(sql, params);
    }
    TextRows query_listing(std::string_view sql, const Params& params) override {
        return e_.query_listing(sql, params);
    }
    std::optional<std::string> query_value(std::string_view sql, const Params& params) override {
        return e_.query_value(sql, params);
    }
    long long run(std::string_view sql, const Params& params) override {
        return e_.run(sql, params);
    }
    void begin_write() override { e_.begin_write(); }
    void commit() override { e_.commit(); }
    void rollback() noexcept override { e_.rollback(); }
    std::string create_table(const TableDef& table) const override {
        return e_.create_table(table);
    }
    Param key_value(std::string_view text, ColumnType type) const override {
        return e_.key_value(text, type);
    }
    std::string count_tables() const override { return e_.count_tables(); }
    std::string count_tables_named() const override { return e_.count_tables_named(); }
    std::string like(Table table, std::string_view quoted_column) override {
        return e_.like(table, quoted_column);
    }
    std::string in_order() const override { return e_.in_order(); }
    std::string lock_rows() const override { return e_.lock_rows(); }
    std::string lock_table(std::string_view quoted_table) const override {
        return e_.lock_table(quoted_table);
    }

private:
    ServerEngine& e_;
};

ServerEngine& server_engine(Connection& db) {
    if (auto* shared = dynamic_cast<SharedEngine*>(&db.engine())) return shared->server();
    auto* engine = dynamic_cast<ServerEngine*>(&db.engine());
    if (engine == nullptr) throw std::invalid_argument("not a server connection");
    return *engine;
}

}  // namespace

std::string folded_column_definition(const FoldedColumn& fold) {
    return quoted(fold.folded) + " text GENERATED ALWAYS AS (" + folded(quoted(fold.column)) +
           ") STORED";
}

bool holds_folded_column(Connection& db, const FoldedColumn& fold) {
    if (dynamic_cast<ServerEngine*>(&db.engine()) == nullptr &&
        dynamic_cast<SharedEngine*>(&db.engine()) == nullptr)
        return false;
    return server_engine(db).holds_fold(fold);
}

std::string fold_statistics_definition(const FoldStatistics& statistics) {
    return "CREATE STATISTICS " + quoted(statistics.name) + " ON (" +
           folded(quoted(statistics.column)) + ") FROM " + quoted(table_def(statistics.table).name);
}

bool holds_fold_statistics(Connection& db, const FoldStatistics& statistics) {
    if (dynamic_cast<ServerEngine*>(&db.engine()) == nullptr &&
        dynamic_cast<SharedEngine*>(&db.engine()) == nullptr)
        return false;
    const TextRows n = db.query(
        "SELECT count(*) FROM pg_statistic_ext WHERE stxrelid = to_regclass(?) AND stxname = ?",
        {quoted(table_def(statistics.table).name), std::string(statistics.name)});
    return !n.empty() && n.cell(0, 0) != "0";
}

long long server_answer_limit_ms() {
    return answer_limit_ms().load();
}

void set_server_answer_limit_ms(long long ms) {
    answer_limit_ms() = ms > 0 ? ms : kServerAnswerLimitMs;
}

std::optional<std::string> conninfo_problem(const std::string& conninfo) {
    char* error = nullptr;
    PQconninfoOption* options = libpq().PQconninfoParse(conninfo.c_str(), &error);
    if (error != nullptr) libpq().PQfreemem(error);  // it may quote the string: never shown
    if (options == nullptr)
        return "the database server setting is not a connection string libpq can read";
    libpq().PQconninfoFree(options);
    return std::nullopt;
}

bool conninfo_holds_password(const std::string& conninfo) {
    char* error = nullptr;
    PQconninfoOption* options = libpq().PQconninfoParse(conninfo.c_str(), &error);
    if (error != nullptr) libpq().PQfreemem(error);
    if (options == nullptr) return false;
    bool holds = false;
    for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o)
        if (std::strcmp(o->keyword, "password") == 0 && o->val != nullptr && o->val[0] != '\0')
            holds = true;
    libpq().PQconninfoFree(options);
    return holds;
}

namespace {

std::unique_ptr<ServerEngine> open_engine(const std::string& conninfo) {
    const Libpq& pq = libpq();
    if (const auto problem = conninfo_problem(conninfo)) throw OpenError(*problem);
    // The shop's string first; the keys after it override whatever it says. Keepalives and the
    // user timeout end a statement whose network went away instead of waiting on TCP for many
    // minutes; a local socket has neither.
    const char* keys[] = {"dbname",
                          "connect_timeout",
                          "client_encoding",
                          "fallback_application_name",
                          "keepalives",
                          "keepalives_idle",
                          "keepalives_interval",
                          "keepalives_count",
                          "tcp_user_timeout",
                          nullptr};
    const char* values[] = {conninfo.c_str(), "5",    "UTF8", "ims", "1", "5", "1", "3",
                            "10000",          nullptr};
    PGconn* conn = pq.PQconnectdbParams(keys, values, 1);
    if (conn == nullptr) throw OpenError("out of memory connecting to the database server");
    if (pq.PQstatus(conn) != CONNECTION_OK) {
        OpenError error("Cannot reach the database server (" + server_named(conninfo, conn) +
                        "): " + first_line(pq.PQerrorMessage(conn)));
        pq.PQfinish(conn);
        throw error;
    }
    pq.PQsetNoticeProcessor(conn, ignore_notice, nullptr);
    auto engine = std::make_unique<ServerEngine>(conn, server_named(conninfo, conn));
    engine->script("SET lock_timeout = '5s'");
    engine->set_statement_timeout();
    return engine;
}

}  // namespace

Connection server_connection(const std::string& conninfo) {
    return Connection(open_engine(conninfo));
}

// ---- the kept connection ---------------------------------------------------------------------

struct ServerKeeper::State {
    std::string conninfo;
    std::mutex mutex;
    std::unique_ptr<ServerEngine> idle;  // the kept connection while no action has it
    // The connection an action has (the kept one, or the first one opened while none was
    // kept), and the thread it runs on.
    ServerEngine* lent = nullptr;
    std::thread::id lent_to;
    std::atomic<long long> opened{0};
};

ServerKeeper::ServerKeeper(std::string conninfo) : state_(std::make_shared<State>()) {
    state_->conninfo = std::move(conninfo);
}

ServerKeeper::~ServerKeeper() = default;

namespace {

// Reaching the server waits no longer than a new connection's connect_timeout would.
long long reach_limit_ms() {
    return std::min(kServerReachLimitMs, answer_limit_ms().load());
}

// Whether a connection checked before it is lent can be: false when its link is lost; throws
// OpenError, as a new connection would, when the server does not answer.
bool checked_answers(ServerEngine& engine) {
    const long long limit = reach_limit_ms();
    switch (engine.check(limit)) {
        case ServerEngine::Check::answers:
            return true;
        case ServerEngine::Check::lost:
            return false;
        case ServerEngine::Check::silent:
            break;
    }
    throw OpenError("Cannot reach the database server (" + engine.server() +
                    "): it did not answer within " + waited_text(limit));
}

}  // namespace

Connection ServerKeeper::lend() {
    std::unique_ptr<ServerEngine> engine;
    ServerEngine* outer = nullptr;
    {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        engine = std::move(state_->idle);
        if (!engine && state_->lent != nullptr && state_->lent_to == std::this_thread::get_id())
            outer = state_->lent;
    }
    // An action inside the one that has the connection (on its thread, so the outer one waits
    // for it): it shares the connection while no transaction is open on it, and so runs its
    // statements, and any transaction of its own, between the outer action's; inside the outer
    // action's transaction it gets a connection of its own.
    if (outer != nullptr && outer->clean() && checked_answers(*outer))
        return Connection(std::make_unique<SharedEngine>(*outer));
    if (engine && !checked_answers(*engine)) engine.reset();  // a new one below
    if (!engine) {
        engine = open_engine(state_->conninfo);
        ++state_->opened;
    }
    ServerEngine* const lent = engine.get();
    {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->lent == nullptr) {
            state_->lent = lent;
            state_->lent_to = std::this_thread::get_id();
        }
    }
    // The keeper may be gone by the time the action ends: the connection then just closes.
    const std::weak_ptr<State> keeper = state_;
    return Connection(std::move(engine), [keeper](std::unique_ptr<Engine> back) {
        // Only a ServerEngine this keeper made comes back here.
        std::unique_ptr<ServerEngine> server(static_cast<ServerEngine*>(back.release()));
        const std::shared_ptr<State> state = keeper.lock();
        if (!state) return;  // closed as it goes
        const bool clean = server->clean();
        const std::lock_guard<std::mutex> lock(state->mutex);
        if (state->lent == server.get()) state->lent = nullptr;
        // Two actions at once (threads, or one inside another's transaction) each had one:
        // one is kept, a connection that is not as clean as a new one never.
        if (clean && !state->idle) state->idle = std::move(server);
    });
}

bool ServerKeeper::answers() noexcept {
    try {
        const Connection db = lend();
        return true;
    } catch (...) {
        return false;
    }
}

long long ServerKeeper::connections_opened() const {
    return state_->opened.load();
}

std::optional<std::int64_t> integer_key_number(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    if (!reads_as_number(text)) return std::nullopt;
    if (const auto whole = read_integer_text(text)) return whole;
    // A real, or digits too long for 64 bits: it finds a key only when it is a whole number that
    // fits. from_chars, not strtod: the program runs in the user's locale, whose decimal point
    // may not be '.'.
    if (text.front() == '+') text.remove_prefix(1);
    double value = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc())
        return std::nullopt;                          // beyond a double: no key is that large
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (!std::isfinite(value) || value != std::floor(value) || value < -kLimit || value >= kLimit)
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

std::string server_encoding(Connection& db) {
    return server_engine(db).encoding();
}

void copy_in(Connection& db, const std::string& copy_statement, std::string_view data) {
    server_engine(db).copy_in(copy_statement, data);
}

}  // namespace ims

#include "data/server.h"

#include <dlfcn.h>
#include <libpq-fe.h>

#include <utility>

namespace ims {

namespace {

// libpq is loaded with the first server connection, not linked: a shop on ims.db starts without
// it and the two dozen libraries it brings (TLS, Kerberos, LDAP).
#define IMS_LIBPQ_FUNCTIONS(X)                                                              \
    X(PQclear)                                                                              \
    X(PQcmdStatus) X(PQcmdTuples) X(PQconnectdbParams) X(PQconninfoFree) X(PQconninfoParse) \
        X(PQerrorMessage) X(PQexec) X(PQexecParams) X(PQfinish) X(PQfreemem) X(PQgetResult) \
            X(PQgetisnull) X(PQgetlength) X(PQgetvalue) X(PQnfields) X(PQntuples)           \
                X(PQparameterStatus) X(PQputCopyData) X(PQputCopyEnd) X(PQresultErrorField) \
                    X(PQresultErrorMessage) X(PQresultStatus) X(PQsetNoticeProcessor) X(PQstatus)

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
            throw ServerError(std::string("cannot load libpq (package libpq5): ") + dlerror());
        Libpq l;
#define IMS_LIBPQ_LOAD(name)                                             \
    l.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
    if (l.name == nullptr) throw ServerError("libpq.so.5 has no " #name);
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

// Notices (a table created, a transaction already open) would go to standard error.
void ignore_notice(void*, const char*) {}

}  // namespace

std::optional<std::string> conninfo_problem(const std::string& conninfo) {
    char* error = nullptr;
    PQconninfoOption* options = libpq().PQconninfoParse(conninfo.c_str(), &error);
    if (error != nullptr) libpq().PQfreemem(error);  // it may quote the string: never shown
    if (options == nullptr)
        return "the database server setting is not a connection string libpq can read";
    libpq().PQconninfoFree(options);
    return std::nullopt;
}

struct ServerConnection::Result {
    PGresult* result;
    explicit Result(PGresult* r) : result(r) {}
    ~Result() { libpq().PQclear(result); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    Result(Result&& other) noexcept : result(std::exchange(other.result, nullptr)) {}
};

ServerConnection::ServerConnection(const std::string& conninfo) {
    if (const auto problem = conninfo_problem(conninfo)) throw ServerError(*problem);
    // The shop's string first; the keys after it override whatever it says. Keepalives and
    // the user timeout end a statement whose network went away instead of waiting for TCP;
    // they do not apply to a local socket.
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
    conn_ = libpq().PQconnectdbParams(keys, values, 1);
    if (conn_ == nullptr) throw ServerError("out of memory connecting to the database server");
    if (libpq().PQstatus(conn_) != CONNECTION_OK) {
        ServerError error(first_line(libpq().PQerrorMessage(conn_)));
        libpq().PQfinish(std::exchange(conn_, nullptr));
        throw error;
    }
    libpq().PQsetNoticeProcessor(conn_, ignore_notice, nullptr);
    script("SET lock_timeout = '5s'");
}

ServerConnection::~ServerConnection() {
    if (conn_ != nullptr) libpq().PQfinish(conn_);
}

ServerConnection::ServerConnection(ServerConnection&& other) noexcept
    : conn_(std::exchange(other.conn_, nullptr)) {}

ServerConnection& ServerConnection::operator=(ServerConnection&& other) noexcept {
    if (this != &other) {
        if (conn_ != nullptr) libpq().PQfinish(conn_);
        conn_ = std::exchange(other.conn_, nullptr);
    }
    return *this;
}

void ServerConnection::fail(const Result* r) const {
    const PGresult* result = r != nullptr ? r->result : nullptr;
    const char* primary =
        result != nullptr ? libpq().PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    if (primary != nullptr) {
        const char* state = libpq().PQresultErrorField(result, PG_DIAG_SQLSTATE);
        throw ServerError(primary, state != nullptr ? state : "");
    }
    // Failures of libpq itself (the connection lost) carry no fields, only a message.
    const char* message = result != nullptr ? libpq().PQresultErrorMessage(result) : nullptr;
    if (message == nullptr || *message == '\0') message = libpq().PQerrorMessage(conn_);
    throw ServerError(first_line(message));
}

ServerConnection::Result ServerConnection::exec(const std::string& sql, const Params& params) {
    const std::size_t n = params.size();
    std::vector<Oid> types(n);
    std::vector<const char*> values(n);
    std::vector<int> lengths(n);
    std::vector<int> formats(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Param& p = params[i];
        switch (p.kind) {
            case Param::Kind::text:
                // Binary format: the bytes reach the server as they are, NUL included, and the
                // server's own checks refuse what a text cannot hold.
                types[i] = kTextOid;
                values[i] = p.value.data();
                lengths[i] = static_cast<int>(p.value.size());
                formats[i] = 1;
                break;
            case Param::Kind::integer:
                types[i] = kInt8Oid;
                values[i] = p.value.c_str();
                break;
            case Param::Kind::null:
                break;
        }
    }
    Result r(libpq().PQexecParams(conn_, sql.c_str(), static_cast<int>(n), types.data(),
                                  values.data(), lengths.data(), formats.data(), 0));
    const ExecStatusType status = libpq().PQresultStatus(r.result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) fail(&r);
    return r;
}

TextRows ServerConnection::texts(const std::string& sql, const Params& params) {
    const Result r = exec(sql, params);
    const PGresult* res = r.result;
    const int rows = libpq().PQntuples(res);
    const int columns = libpq().PQnfields(res);
    TextRows out;
    for (int row = 0; row < rows; ++row) {
        out.start_row();
        for (int c = 0; c < columns; ++c) {
            if (!libpq().PQgetisnull(res, row, c))
                out.append(libpq().PQgetvalue(res, row, c),
                           static_cast<std::size_t>(libpq().PQgetlength(res, row, c)));
            out.end_cell();
        }
    }
    out.shrink_to_fit();
    return out;
}

std::vector<Row> ServerConnection::rows(const std::string& sql, const Params& params) {
    const Result r = exec(sql, params);
    const PGresult* res = r.result;
    const int count = libpq().PQntuples(res);
    const int columns = libpq().PQnfields(res);
    std::vector<Row> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int row = 0; row < count; ++row) {
        Row& values = out.emplace_back();
        values.reserve(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c)
            values.emplace_back(libpq().PQgetvalue(res, row, c),
                                static_cast<std::size_t>(libpq().PQgetlength(res, row, c)));
    }
    return out;
}

long long ServerConnection::run(const std::string& sql, const Params& params) {
    const Result r = exec(sql, params);
    if (libpq().PQresultStatus(r.result) == PGRES_TUPLES_OK) return libpq().PQntuples(r.result);
    const char* changed = libpq().PQcmdTuples(r.result);
    return changed != nullptr && *changed != '\0' ? std::stoll(changed) : 0;
}

void ServerConnection::script(const std::string& sql) {
    Result r(libpq().PQexec(conn_, sql.c_str()));
    const ExecStatusType status = libpq().PQresultStatus(r.result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) fail(&r);
}

void ServerConnection::copy_in(const std::string& sql, std::string_view data) {
    {
        Result start(libpq().PQexec(conn_, sql.c_str()));
        if (libpq().PQresultStatus(start.result) != PGRES_COPY_IN) fail(&start);
    }
    constexpr std::size_t kChunk = 1 << 20;
    bool sent = true;
    for (std::size_t at = 0; at < data.size() && sent; at += kChunk) {
        const std::size_t n = std::min(kChunk, data.size() - at);
        sent = libpq().PQputCopyData(conn_, data.data() + at, static_cast<int>(n)) == 1;
    }
    if (sent) sent = libpq().PQputCopyEnd(conn_, nullptr) == 1;
    // The copy's outcome comes as one result; a failed send still ends with one.
    bool failed = !sent;
    std::optional<ServerError> error;
    while (PGresult* raw = libpq().PQgetResult(conn_)) {
        Result r(raw);
        if (libpq().PQresultStatus(raw) != PGRES_COMMAND_OK && !error) {
            try {
                fail(&r);
            } catch (ServerError& e) {
                error = std::move(e);
            }
        }
    }
    if (error) throw *error;
    if (failed) fail(nullptr);
}

std::string ServerConnection::server_encoding() {
    const char* encoding = libpq().PQparameterStatus(conn_, "server_encoding");
    return encoding != nullptr ? encoding : "";
}

ServerConnection::Transaction::Transaction(ServerConnection& server) : server_(server) {
    server_.script("BEGIN");
}

ServerConnection::Transaction::~Transaction() {
    if (!open_) return;
    // A connection that failed is dropped with its transaction anyway; nothing to report.
    libpq().PQclear(libpq().PQexec(server_.conn_, "ROLLBACK"));
}

void ServerConnection::Transaction::commit() {
    open_ = false;
    Result r(libpq().PQexec(server_.conn_, "COMMIT"));
    if (libpq().PQresultStatus(r.result) != PGRES_COMMAND_OK) server_.fail(&r);
    // COMMIT of a transaction that failed earlier answers ROLLBACK, not an error.
    if (std::string_view(libpq().PQcmdStatus(r.result)) != "COMMIT")
        throw ServerError("the transaction was rolled back");
}

}  // namespace ims

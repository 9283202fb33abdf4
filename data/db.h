#pragma once
// What a connection to the shop's database is. Every action opens its own connection (on a
// server shop it is lent the till's kept one, data/shop.h), binds every value, commits after
// each write and lets the connection go when done: no transaction stays open between actions.
//
// A Connection is one engine's connection behind one interface: the SQLite file ims.db in the
// shop's folder (the default, data/sqlite.h), or a database server; the shop (data/shop.h)
// knows which. The named operations of data/ (records.h, till.h, accounts.h, schema.h) take a
// Connection and hold every statement the program makes; windows only open a connection and
// hand it on, and never see which engine answers.
//
// A statement writes ? for each parameter and double-quotes every name it takes from the
// catalogue (tables.h). Where the engines' SQL differs, the operation asks the engine for its
// words (Engine's dialect below). A failing statement throws an exception derived from
// std::runtime_error whose what() is the engine's own message, which the user sees after
// "Error due to : ".

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "data/tables.h"
#include "data/text_rows.h"

namespace ims {

// Thrown when the database cannot be reached at all (a folder in the place of ims.db, a
// working directory that cannot be written, a server that does not answer). Windows treat it
// as a silent abandon on ims.db, and tell it in an error dialog on a server shop
// (kit::open_for, kit/guard.h); its message never quotes a connection string.
struct OpenError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Thrown by a commit whose outcome is not known: the COMMIT went out and the connection failed
// before its answer came back (a link lost on the way, a server stopped under it). The
// transaction may have committed or not; only a later look at what it wrote tells. A commit
// the database answered with a refusal is a plain failure, nothing written.
struct CommitUnknown : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline constexpr int kBusyTimeoutMs = 5000;
inline constexpr const char* kDatabaseFile = "ims.db";

// A value bound to one parameter: a text, an integer (which a text column keeps as its decimal
// text), or NULL, which equals nothing.
using Param = std::variant<std::string, std::int64_t, std::monostate>;
using Params = std::vector<Param>;

// One engine's connection. Statements and transactions, then the few words of SQL that differ
// between engines.
class Engine {
public:
    virtual ~Engine() = default;

    // Every row the statement gives, each value as its cell text: TEXT as stored, an integer in
    // plain decimal, a real as the shortest real text (numbers.h), NULL as the empty text.
    virtual TextRows query(std::string_view sql, const Params& params) = 0;
    // The same rows, for a listing: a statement that walks a table once from start to end and
    // wants none of what it walked again. The engine may keep less of it cached meanwhile, so
    // that a listing's peak is its rows and not the pages they came from too.
    virtual TextRows query_listing(std::string_view sql, const Params& params) {
        return query(sql, params);
    }
    // The first cell of the first row the statement gives, as query reads it; nothing when it
    // gives no row.
    virtual std::optional<std::string> query_value(std::string_view sql, const Params& params) {
        const TextRows rows = query(sql, params);
        if (rows.empty()) return std::nullopt;
        return std::string(rows.cell(0, 0));
    }
    // Runs a statement that gives no rows; returns how many rows it changed.
    virtual long long run(std::string_view sql, const Params& params) = 0;

    // A transaction that holds the write lock from its first statement on, so nothing else
    // writes between what it reads and what it writes.
    virtual void begin_write() = 0;
    // Throws CommitUnknown when the outcome is not known, another failure when nothing was
    // written.
    virtual void commit() = 0;
    virtual void rollback() noexcept = 0;

    // The statement that creates a table of the catalogue.
    virtual std::string create_table(const TableDef& table) const = 0;
    // The value a column of the given type is compared with for equality, when the program
    // looks a row up by the column's text (a key loaded from a cell, or typed). SQLite compares
    // an integer key with a text as the number it reads as, so the text itself does.
    virtual Param key_value(std::string_view text, ColumnType /*type*/) const {
        return std::string(text);
    }
    // A statement whose one value is how many tables the database holds.
    virtual std::string count_tables() const {
        return "SELECT count(*) FROM information_schema.tables"
               " WHERE table_schema = current_schema";
    }
    // A statement whose one value is how many tables bear the name bound as its one
    // parameter.
    virtual std::string count_tables_named() const {
        return "SELECT count(*) FROM information_schema.tables"
               " WHERE table_schema = current_schema AND table_name = ?";
    }
    // A test that the quoted column of the table contains a pattern bound as one parameter,
    // '%' text '%': letters A to Z match in either case, '%' and '_' in the text are wildcards,
    // nothing escapes. Not const: an engine may ask its database how the column is kept.
    virtual std::string like(Table table, std::string_view quoted_column) = 0;
    // What ends a SELECT of whole rows so they come in the order they were inserted (empty when
    // the engine keeps that order by itself).
    virtual std::string in_order() const = 0;
    // What ends a SELECT inside a write transaction so the rows it read stay as read until the
    // commit (empty when the write lock already covers them).
    virtual std::string lock_rows() const = 0;
    // What, first in a write transaction, waits until every other transaction writing to the
    // quoted table has ended and keeps new writes to it out until this one ends (empty when
    // the engine needs none: ims.db, whose transactions end with the process that made them).
    virtual std::string lock_table(std::string_view /*quoted_table*/) const { return {}; }

    // The tables this connection found in the database, each asked once (data/till.cpp): the
    // program never drops one, and a table made meanwhile is asked for again until found.
    std::vector<std::string> tables_found;
};

// A connection of its own, or one lent by a keeper (a server shop's kept connection, data/shop.h):
// a lent one goes back to its keeper when the Connection ends, which takes it again only when it
// is as clean as a new one (no transaction open, nothing failed on it).
class Connection {
public:
    using GiveBack = std::function<void(std::unique_ptr<Engine>)>;

    explicit Connection(std::unique_ptr<Engine> engine, GiveBack give_back = {})
        : engine_(std::move(engine)), give_back_(std::move(give_back)) {}
    ~Connection() { release(); }
    Connection(Connection&& other) noexcept
        : engine_(std::move(other.engine_)), give_back_(std::move(other.give_back_)) {}
    Connection& operator=(Connection&& other) noexcept {
        if (this != &other) {
            release();
            engine_ = std::move(other.engine_);
            give_back_ = std::move(other.give_back_);
        }
        return *this;
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    TextRows query(std::string_view sql, const Params& params = {}) {
        return engine_->query(sql, params);
    }
    TextRows query_listing(std::string_view sql, const Params& params = {}) {
        return engine_->query_listing(sql, params);
    }
    std::optional<std::string> query_value(std::string_view sql, const Params& params = {}) {
        return engine_->query_value(sql, params);
    }
    long long run(std::string_view sql, const Params& params = {}) {
        return engine_->run(sql, params);
    }
    Engine& engine() const { return *engine_; }

private:
    void release() noexcept {
        if (engine_ && give_back_) give_back_(std::move(engine_));
        engine_.reset();
    }

    std::unique_ptr<Engine> engine_;
    GiveBack give_back_;
};

// A write transaction on a connection: rolled back when it ends uncommitted.
class WriteTransaction {
public:
    explicit WriteTransaction(Connection& db) : engine_(db.engine()) { engine_.begin_write(); }
    ~WriteTransaction() {
        if (!done_) engine_.rollback();
    }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    void commit() {
        engine_.commit();
        done_ = true;
    }

private:
    Engine& engine_;
    bool done_ = false;
};

// Where a shop keeps its data: the SQLite file, or, when server is not empty, the database
// server a libpq connection string names.
struct DatabasePlace {
    std::string file = kDatabaseFile;
    std::string server;
};
inline DatabasePlace database_file(std::string path) {
    DatabasePlace place;
    place.file = std::move(path);
    return place;
}
inline DatabasePlace database_server(std::string connection_string) {
    DatabasePlace place;
    place.server = std::move(connection_string);
    return place;
}

// Opens a connection to the given place (a shop's is Shop::database(), data/shop.h). Throws
// OpenError when it cannot be reached.
Connection open_database(const DatabasePlace& place);

}  // namespace ims

#include "data/sqlite.h"

#include <sqlite3.h>

#include <array>
#include <charconv>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "data/numbers.h"

namespace ims {

void configure_sqlite() {
    // SQLite refuses (SQLITE_MISUSE) once it is running, and keeps its own settings then.
    static const int configured = sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
    static_cast<void>(configured);
}

SQLite::Database open_db(const std::string& path) {
    configure_sqlite();
    // SQLite opens (and, when missing, creates) the file right away, so a folder in its place or
    // a location that cannot be written fails here. A file that is there but is no database
    // opens fine and fails at its first statement with SQLite's message, which the user sees.
    // A connection lives for one action on one thread, so it needs no mutex of its own; without
    // one, reading a cell (type, text, size) no longer takes a lock three times, which halves
    // the time of reading a large table.
    try {
        SQLite::Database db(path,
                            SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX,
                            kBusyTimeoutMs);
        quoted_names_only(db);
        return db;
    } catch (const SQLite::Exception& e) {
        throw OpenError("cannot open " + path + ": " + e.what());
    }
}

void quoted_names_only(SQLite::Database& db) {
    for (const int option : {SQLITE_DBCONFIG_DQS_DML, SQLITE_DBCONFIG_DQS_DDL}) {
        const int rc = sqlite3_db_config(db.getHandle(), option, 0, nullptr);
        if (rc != SQLITE_OK) throw SQLite::Exception(db.getHandle(), rc);
    }
}

namespace {

// One cell of the row a statement is on, read through SQLite's C API as a value: one column
// call per cell instead of three. SQLite calls such a value unprotected, which matters only
// when other threads share the connection; the program has one thread.
struct RawCell {
    sqlite3_value* value;
    RawCell(sqlite3_stmt* stmt, int i) : value(sqlite3_column_value(stmt, i)) {}
    int type() const { return sqlite3_value_type(value); }
    std::int64_t integer() const { return sqlite3_value_int64(value); }
    double real() const { return sqlite3_value_double(value); }
    const void* blob() const { return sqlite3_value_blob(value); }
    const char* text() const { return reinterpret_cast<const char*>(sqlite3_value_text(value)); }
    int bytes() const { return sqlite3_value_bytes(value); }
};

// The same cell through SQLiteCpp.
struct ColumnCell {
    const SQLite::Column& column;
    int type() const { return column.getType(); }
    std::int64_t integer() const { return column.getInt64(); }
    double real() const { return column.getDouble(); }
    const void* blob() const { return column.getBlob(); }
    const char* text() const { return column.getText(); }
    int bytes() const { return column.getBytes(); }
};

// Appends a cell's text to `out` (a std::string or TextRows): the one place that turns a value
// into its text.
template <typename Cell, typename Out>
void append_cell_text(const Cell& cell, Out& out) {
    switch (cell.type()) {
        case SQLITE_INTEGER: {
            char digits[24];
            const auto end = std::to_chars(digits, digits + sizeof digits, cell.integer()).ptr;
            out.append(digits, static_cast<std::size_t>(end - digits));
            return;
        }
        case SQLITE_FLOAT: {
            const std::string text = shortest_real_text(cell.real());
            out.append(text.data(), text.size());
            return;
        }
        case SQLITE_NULL:
            return;
        case SQLITE_BLOB: {
            const char* bytes = static_cast<const char*>(cell.blob());
            const int size = cell.bytes();
            if (bytes != nullptr && size > 0) out.append(bytes, static_cast<std::size_t>(size));
            return;
        }
        default: {
            // Text first, then its size: that order leaves the text in place. A value may
            // hold NUL bytes, so the size comes from SQLite, not from strlen.
            const char* text = cell.text();
            const int size = cell.bytes();
            if (text != nullptr) out.append(text, static_cast<std::size_t>(size));
            return;
        }
    }
}

// A Column reads whatever row the statement is on, so one set of them serves every row
// (getColumn would copy the statement's shared handle for each cell).
std::vector<SQLite::Column> columns_of(SQLite::Statement& query) {
    const int count = query.getColumnCount();
    std::vector<SQLite::Column> columns;
    columns.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) columns.push_back(query.getColumn(i));
    return columns;
}

}  // namespace

std::string cell_text(const SQLite::Column& column) {
    std::string text;
    append_cell_text(ColumnCell{column}, text);
    return text;
}

std::vector<Row> fetch_all(SQLite::Statement& query) {
    std::vector<Row> rows;
    if (!query.executeStep()) return rows;
    const std::vector<SQLite::Column> columns = columns_of(query);
    rows.reserve(256);
    do {
        Row& row = rows.emplace_back();
        row.reserve(columns.size());
        for (const SQLite::Column& c : columns) append_cell_text(ColumnCell{c}, row.emplace_back());
    } while (query.executeStep());
    return rows;
}

TextRows fetch_texts(SQLite::Statement& query) {
    TextRows rows;
    if (!query.executeStep()) return rows;
    const std::vector<SQLite::Column> columns = columns_of(query);
    do {
        rows.start_row();
        for (const SQLite::Column& c : columns) {
            append_cell_text(ColumnCell{c}, rows);
            rows.end_cell();
        }
    } while (query.executeStep());
    rows.shrink_to_fit();
    return rows;
}

namespace {

using RawStatement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

// Binds a prepared statement's parameters, through SQLite's C API. The texts stay the caller's:
// they must outlive the statement's steps.
void bind(sqlite3* handle, sqlite3_stmt* raw, const Params& params) {
    for (std::size_t i = 0; i < params.size(); ++i) {
        const int index = static_cast<int>(i + 1);
        int rc = SQLITE_OK;
        if (const auto* text = std::get_if<std::string>(&params[i]))
            rc = sqlite3_bind_text(raw, index, text->data(), static_cast<int>(text->size()),
                                   SQLITE_STATIC);
        else if (const auto* number = std::get_if<std::int64_t>(&params[i]))
            rc = sqlite3_bind_int64(raw, index, *number);
        else
            rc = sqlite3_bind_null(raw, index);
        if (rc != SQLITE_OK) throw SQLite::Exception(handle, rc);
    }
}

RawStatement prepare(sqlite3* handle, std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    if (const int rc =
            sqlite3_prepare_v2(handle, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
        rc != SQLITE_OK)
        throw SQLite::Exception(handle, rc);
    return RawStatement(raw, sqlite3_finalize);
}

// Steps through every row, each value as its cell text.
TextRows read_rows(sqlite3* handle, sqlite3_stmt* raw) {
    TextRows rows;
    const int columns = sqlite3_column_count(raw);
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        rows.start_row();
        for (int i = 0; i < columns; ++i) {
            append_cell_text(RawCell{raw, i}, rows);
            rows.end_cell();
        }
    }
    if (rc != SQLITE_DONE) throw SQLite::Exception(handle, rc);
    rows.shrink_to_fit();
    return rows;
}

class SqliteEngine final : public Engine {
public:
    explicit SqliteEngine(SQLite::Database db) : db_(std::move(db)) {}
    // Kept where it was made: recent_ points into statements_.
    SqliteEngine(const SqliteEngine&) = delete;
    SqliteEngine& operator=(const SqliteEngine&) = delete;
    SQLite::Database& database() { return db_; }

    TextRows query(std::string_view sql, const Params& params) override {
        const Use use(*this, sql, params);
        return read_rows(db_.getHandle(), use.stmt);
    }

    // A listing walks each page once, so a page cache of a few pages serves it as well as the
    // whole one; SQLite's cache otherwise fills with every page walked, up to 2 MB, on top of
    // the rows read. Inside a write transaction the cache stays whole: the transaction's own
    // pages must stay in it until the commit.
    TextRows query_listing(std::string_view sql, const Params& params) override {
        if (sqlite3_get_autocommit(db_.getHandle()) != 0 && !listing_cache_) {
            if (!whole_cache_) whole_cache_ = db_.execAndGet("PRAGMA cache_size").getInt64();
            db_.exec("PRAGMA cache_size = " + std::to_string(kListingCachePages));
            listing_cache_ = true;
        }
        return query(sql, params);
    }

    // The same statement as query, its first cell read straight into the text.
    std::optional<std::string> query_value(std::string_view sql, const Params& params) override {
        const Use use(*this, sql, params);
        std::optional<std::string> value;
        int rc = SQLITE_OK;
        while ((rc = sqlite3_step(use.stmt)) == SQLITE_ROW) {
            if (!value) append_cell_text(RawCell{use.stmt, 0}, value.emplace());
        }
        if (rc != SQLITE_DONE) throw SQLite::Exception(db_.getHandle(), rc);
        return value;
    }

    long long run(std::string_view sql, const Params& params) override {
        const Use use(*this, sql, params);
        int rc = SQLITE_OK;
        while ((rc = sqlite3_step(use.stmt)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) throw SQLite::Exception(db_.getHandle(), rc);
        return sqlite3_changes64(db_.getHandle());
    }

    // IMMEDIATE: the write lock is ours from the first read on.
    void begin_write() override {
        if (listing_cache_) {
            db_.exec("PRAGMA cache_size = " + std::to_string(*whole_cache_));
            listing_cache_ = false;
        }
        db_.exec("BEGIN IMMEDIATE");
    }
    // An I/O failure in the middle of a commit leaves the file for its journal to settle at
    // the next reading, which may find the transaction there or not; any other failure (a
    // busy reader, a full disk before the commit record) leaves nothing written.
    void commit() override {
        try {
            db_.exec("COMMIT");
        } catch (const SQLite::Exception& e) {
            if ((e.getErrorCode() & 0xff) == SQLITE_IOERR) throw CommitUnknown(e.what());
            throw;
        }
    }
    void rollback() noexcept override {
        try {
            db_.exec("ROLLBACK");
        } catch (...) {  // nothing was left to roll back
        }
    }

    std::string create_table(const TableDef& table) const override {
        std::string sql = "CREATE TABLE " + quoted(table.name) + " (";
        for (std::size_t i = 0; i < table.columns.size(); ++i) {
            const ColumnDef& c = table.columns[i];
            if (i > 0) sql += ", ";
            sql += quoted(c.name);
            sql += c.type == ColumnType::integer_key   ? " INTEGER PRIMARY KEY AUTOINCREMENT"
                   : c.type == ColumnType::unique_text ? " TEXT UNIQUE"
                                                       : " TEXT";
        }
        return sql + ")";
    }
    std::string count_tables() const override { return "SELECT count(*) FROM sqlite_schema"; }
    std::string count_tables_named() const override {
        return "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = ?";
    }
    // SQLite's LIKE is that test already, and rows come in insertion (rowid) order, kept
    // across updates; the write lock of BEGIN IMMEDIATE covers every row.
    std::string like(Table /*table*/, std::string_view quoted_column) override {
        return std::string(quoted_column) + " LIKE ?";
    }
    std::string in_order() const override { return {}; }
    std::string lock_rows() const override { return {}; }

private:
    bool listing_cache_ = false;               // the cache is a listing's few pages
    std::optional<std::int64_t> whole_cache_;  // the connection's own cache size, as opened

    // A statement in use: prepared once per connection and text (a bill's stock write runs the
    // same two for every line), bound, and reset when done, so that none holds a lock after.
    struct Use {
        sqlite3_stmt* stmt;
        Use(SqliteEngine& engine, std::string_view sql, const Params& params)
            : stmt(engine.prepared(sql)) {
            bind(engine.db_.getHandle(), stmt, params);
        }
        ~Use() {
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
        }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
    };

    sqlite3_stmt* prepared(std::string_view sql) {
        // The two used last are looked at first: a bill's stock write runs the same two by
        // turns, for every line.
        for (const Statements::iterator& used : recent_)
            if (used != statements_.end() && used->first == sql) return used->second.get();
        auto found = statements_.find(sql);
        if (found == statements_.end()) {
            // A connection lives for one action, which runs a handful of statements.
            if (statements_.size() >= kKept) {
                statements_.clear();
                recent_.fill(statements_.end());
            }
            found = statements_.emplace(std::string(sql), prepare(db_.getHandle(), sql)).first;
        }
        recent_[1] = recent_[0];
        recent_[0] = found;
        return found->second.get();
    }

    using Statements = std::map<std::string, RawStatement, std::less<>>;
    static constexpr std::size_t kKept = 16;
    // Declared after the database: the statements are finalized before it closes.
    SQLite::Database db_;
    Statements statements_;
    std::array<Statements::iterator, 2> recent_{statements_.end(), statements_.end()};
};

}  // namespace

TextRows fetch_texts(SQLite::Database& db, std::string_view sql, const Params& params) {
    const RawStatement stmt = prepare(db.getHandle(), sql);
    bind(db.getHandle(), stmt.get(), params);
    return read_rows(db.getHandle(), stmt.get());
}

TextRows fetch_texts(SQLite::Database& db, const char* sql,
                     const std::vector<std::string>& params) {
    return fetch_texts(db, std::string_view(sql), Params(params.begin(), params.end()));
}

Connection sqlite_connection(SQLite::Database db) {
    quoted_names_only(db);
    return Connection(std::make_unique<SqliteEngine>(std::move(db)));
}

SQLite::Database& sqlite_database(Connection& db) {
    auto* engine = dynamic_cast<SqliteEngine*>(&db.engine());
    if (engine == nullptr) throw std::invalid_argument("not an SQLite connection");
    return engine->database();
}

bool is_sqlite(Connection& db) {
    return dynamic_cast<SqliteEngine*>(&db.engine()) != nullptr;
}

}  // namespace ims

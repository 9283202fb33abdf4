#include "data/db.h"

#include <sqlite3.h>

#include <charconv>
#include <limits>
#include <memory>

#include "data/numbers.h"

namespace ims {

SQLite::Database open_db(const std::string& path) {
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

std::uint32_t offset(std::size_t n) {
    if (n > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("more than 4 GB of texts in one table");
    return static_cast<std::uint32_t>(n);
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

TextRows fetch_texts(SQLite::Database& db, const char* sql,
                     const std::vector<std::string>& params) {
    sqlite3* handle = db.getHandle();
    sqlite3_stmt* raw = nullptr;
    if (const int rc = sqlite3_prepare_v2(handle, sql, -1, &raw, nullptr); rc != SQLITE_OK)
        throw SQLite::Exception(handle, rc);
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
    for (std::size_t i = 0; i < params.size(); ++i) {
        const std::string& p = params[i];
        if (const int rc = sqlite3_bind_text(raw, static_cast<int>(i + 1), p.data(),
                                             static_cast<int>(p.size()), SQLITE_STATIC);
            rc != SQLITE_OK)
            throw SQLite::Exception(handle, rc);
    }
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

// ---- TextRows ------------------------------------------------------------------------------

TextRows::TextRows(const std::vector<Row>& rows) {
    std::size_t cells = 0;
    std::size_t bytes = 0;
    for (const Row& r : rows) {
        cells += r.size();
        for (const std::string& c : r) bytes += c.size();
    }
    text_.reserve(bytes);
    lengths_.reserve(cells);
    row_texts_.reserve(rows.size());
    for (const Row& r : rows) add_row(r);
}

Row TextRows::row(std::size_t i) const {
    Row out;
    const std::size_t n = width(i);
    out.reserve(n);
    for (std::size_t c = 0; c < n; ++c) out.emplace_back(cell(i, c));
    return out;
}

void TextRows::start_row() {
    const std::size_t rows = size();
    if (rows == 1) {
        width_ = lengths_.size();
    } else if (rows > 1 && !ragged_ && lengths_.size() - (rows - 1) * width_ != width_) {
        // The row just ended differs in width: from here on each row's first cell is kept.
        ragged_ = true;
        row_cells_.reserve(rows + 1);
        for (std::size_t r = 0; r < rows; ++r) row_cells_.push_back(offset(r * width_));
    }
    if (ragged_) row_cells_.push_back(offset(lengths_.size()));
    row_texts_.push_back(offset(text_.size()));
    cell_begin_ = text_.size();
}

void TextRows::add_row(const Row& row) {
    start_row();
    for (const std::string& c : row) add_cell(c);
}

void TextRows::end_cell() {
    const std::size_t length = text_.size() - cell_begin_;
    offset(text_.size());  // every offset into the texts must fit
    if (length < kLong) {
        lengths_.push_back(static_cast<std::uint8_t>(length));
    } else {
        long_cells_.push_back(std::uint64_t{offset(lengths_.size())} << 32 | offset(length));
        lengths_.push_back(kLong);
    }
    cell_begin_ = text_.size();
}

std::size_t TextRows::long_length(std::size_t cell) const {
    // Longer cells are listed in the order they came, so by index.
    std::size_t lo = 0;
    std::size_t hi = long_cells_.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if ((long_cells_[mid] >> 32) < cell)
            lo = mid + 1;
        else
            hi = mid;
    }
    return static_cast<std::size_t>(long_cells_[lo] & 0xffffffffu);
}

void TextRows::shrink_to_fit() {
    // Growing by doubling can leave half of each buffer unused.
    text_.shrink_to_fit();
    row_texts_.shrink_to_fit();
    lengths_.shrink_to_fit();
    long_cells_.shrink_to_fit();
    row_cells_.shrink_to_fit();
}

std::size_t TextRows::heap_bytes() const {
    return text_.capacity() + row_texts_.capacity() * 4 + lengths_.capacity() +
           long_cells_.capacity() * 8 + row_cells_.capacity() * 4;
}

TextRows::operator std::vector<Row>() const {
    std::vector<Row> out;
    out.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) out.push_back(row(i));
    return out;
}

bool operator==(const TextRows& a, const std::vector<Row>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (a.width(i) != b[i].size()) return false;
        for (std::size_t c = 0; c < b[i].size(); ++c)
            if (a.cell(i, c) != b[i][c]) return false;
    }
    return true;
}

}  // namespace ims

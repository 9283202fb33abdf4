#include "data/db.h"

#include <sqlite3.h>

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
        return SQLite::Database(path,
                                SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX,
                                kBusyTimeoutMs);
    } catch (const SQLite::Exception& e) {
        throw OpenError("cannot open " + path + ": " + e.what());
    }
}

std::string cell_text(const SQLite::Column& column) {
    switch (column.getType()) {
        case SQLITE_INTEGER:
            return std::to_string(column.getInt64());
        case SQLITE_FLOAT:
            return shortest_real_text(column.getDouble());
        case SQLITE_NULL:
            return {};
        case SQLITE_BLOB: {
            const char* bytes = static_cast<const char*>(column.getBlob());
            const int size = column.getBytes();
            return size > 0 ? std::string(bytes, static_cast<std::size_t>(size)) : std::string();
        }
        default: {
            // Text first, then its size: that order leaves the text in place. A value may
            // hold NUL bytes, so the size comes from SQLite, not from strlen.
            const char* text = column.getText();
            const int size = column.getBytes();
            return std::string(text, static_cast<std::size_t>(size));
        }
    }
}

std::vector<Row> fetch_all(SQLite::Statement& query) {
    std::vector<Row> rows;
    if (!query.executeStep()) return rows;

    // A Column reads whatever row the statement is on, so one set of them serves every row
    // (getColumn would copy the statement's shared handle for each cell).
    const int count = query.getColumnCount();
    std::vector<SQLite::Column> columns;
    columns.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) columns.push_back(query.getColumn(i));

    rows.reserve(256);
    do {
        Row& row = rows.emplace_back();
        row.reserve(static_cast<std::size_t>(count));
        for (const SQLite::Column& c : columns) row.push_back(cell_text(c));
    } while (query.executeStep());
    return rows;
}

}  // namespace ims

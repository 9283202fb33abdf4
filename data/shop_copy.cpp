#include "data/shop_copy.h"

#include <algorithm>
#include <charconv>

#include "data/bill_mirror.h"
#include "data/numbers.h"
#include "data/schema.h"
#include "data/server.h"
#include "data/shop.h"
#include "data/shop_make.h"
#include "data/sqlite.h"
#include "data/till.h"

namespace ims {

namespace {

long long number_of(std::string_view text) {
    long long n = 0;
    std::from_chars(text.data(), text.data() + text.size(), n);
    return n;
}

const ColumnDef* integer_key(const TableDef& table) {
    for (const ColumnDef& c : table.columns)
        if (c.type == ColumnType::integer_key) return &c;
    return nullptr;
}

// The number ims.db's AUTOINCREMENT last gave the table, which a deleted row may have taken.
long long last_given(SQLite::Database& file, const TableDef& table) {
    SQLite::Statement has(file,
                          "SELECT count(*) FROM sqlite_schema WHERE name = 'sqlite_sequence'");
    if (!has.executeStep() || has.getColumn(0).getInt() == 0) return 0;
    SQLite::Statement seq(file, "SELECT seq FROM sqlite_sequence WHERE name = ?");
    seq.bind(1, std::string(table.name));
    return seq.executeStep() ? seq.getColumn(0).getInt64() : 0;
}

// The number the server's sequence of the key last gave, which a deleted row may have taken;
// 0 when it gave none.
long long last_numbered(Connection& server, const TableDef& table, const ColumnDef& key) {
    const std::optional<std::string> last = server.query_value(
        "SELECT coalesce(pg_sequence_last_value(CAST(pg_get_serial_sequence(?, ?) AS regclass)), "
        "0)",
        {quoted(table.name), std::string(key.name)});
    return last ? number_of(*last) : 0;
}

// One value in COPY's text format: a backslash, a tab, a line break and a carriage return
// escaped; NULL as \N.
void append_copy_value(std::string& out, const std::optional<std::string>& value) {
    if (!value) {
        out += "\\N";
        return;
    }
    for (const char c : *value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
}

bool continuation(unsigned char c) {
    return c >= 0x80 && c <= 0xbf;
}

}  // namespace

ShopRows read_shop(Connection& from) {
    SQLite::Database* file = is_sqlite(from) ? &sqlite_database(from) : nullptr;
    // Every table of the catalogue the shop holds: committed_bill's rows, say, are bills whose
    // stock committed while their file waits under its hidden name, and the next till would
    // take those bills for ones that never sold without them. A shop made before a table came
    // has none of it; the five are always read, and one missing is the database's error.
    std::vector<TableDef> read(std::begin(kTables), std::end(kTables));
    for (const TableDef& t : tables_held(from))
        if (std::none_of(read.begin(), read.end(),
                         [&](const TableDef& r) { return r.table == t.table; }))
            read.push_back(t);
    ShopRows shop;
    for (const TableDef& table : read) {
        // Each value beside whether it is NULL, which its text alone does not tell.
        std::string sql = "SELECT ";
        for (const ColumnDef& c : table.columns) {
            if (&c != table.columns.data()) sql += ", ";
            sql += quoted(c.name) + ", CASE WHEN " + quoted(c.name) + " IS NULL THEN 1 ELSE 0 END";
        }
        sql += " FROM " + quoted(table.name) + from.engine().in_order();
        const TextRows found = from.query(sql);
        TableRows rows{table.table, {}, 0};
        rows.rows.reserve(found.size());
        const ColumnDef* key = integer_key(table);
        const std::size_t key_at =
            key != nullptr ? static_cast<std::size_t>(key - table.columns.data()) : 0;
        for (std::size_t r = 0; r < found.size(); ++r) {
            auto& row = rows.rows.emplace_back();
            for (std::size_t c = 0; c < table.columns.size(); ++c) {
                if (found.cell(r, 2 * c + 1) == "1")
                    row.emplace_back(std::nullopt);
                else
                    row.emplace_back(std::string(found.cell(r, 2 * c)));
            }
            if (key != nullptr && row[key_at])
                rows.last_key = std::max(rows.last_key, number_of(*row[key_at]));
        }
        if (key != nullptr)
            rows.last_key =
                std::max(rows.last_key, file != nullptr ? last_given(*file, table)
                                                        : last_numbered(from, table, *key));
        shop.push_back(std::move(rows));
    }
    return shop;
}

bool server_can_hold(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xbf;  // the second byte's range
        if (c == 0) return false;
        if (c < 0x80) {
            length = 1;
        } else if (c >= 0xc2 && c <= 0xdf) {
            length = 2;
        } else if (c >= 0xe0 && c <= 0xef) {
            length = 3;
            if (c == 0xe0) low = 0xa0;   // no overlong form
            if (c == 0xed) high = 0x9f;  // no surrogate
        } else if (c >= 0xf0 && c <= 0xf4) {
            length = 4;
            if (c == 0xf0) low = 0x90;
            if (c == 0xf4) high = 0x8f;  // nothing past U+10FFFF
        } else {
            return false;
        }
        if (i + length > n) return false;
        if (length > 1 && (s[i + 1] < low || s[i + 1] > high)) return false;
        for (std::size_t k = 2; k < length; ++k)
            if (!continuation(s[i + k])) return false;
        i += length;
    }
    return true;
}

std::optional<Unstorable> unstorable(const ShopRows& shop) {
    for (const TableRows& t : shop) {
        const TableDef& table = table_def(t.table);
        for (std::size_t r = 0; r < t.rows.size(); ++r) {
            for (std::size_t c = 0; c < t.rows[r].size(); ++c) {
                const std::optional<std::string>& value = t.rows[r][c];
                if (!value || server_can_hold(*value)) continue;
                const bool nul = value->find('\0') != std::string::npos;
                return Unstorable{std::string(table.name), r + 1,
                                  std::string(table.columns[c].name),
                                  nul ? "a NUL byte" : "bytes that are not UTF-8"};
            }
        }
    }
    return std::nullopt;
}

void write_shop(Connection& server, const ShopRows& shop) {
    create_tables(server);  // every table of the catalogue, committed_bill too
    for (const TableRows& t : shop) {
        const TableDef& table = table_def(t.table);
        // The rows go in as they came, so the server numbers their hidden order alike.
        std::string copy = "COPY " + quoted(table.name) + " (";
        for (const ColumnDef& c : table.columns) {
            if (&c != table.columns.data()) copy += ", ";
            copy += quoted(c.name);
        }
        copy += ") FROM STDIN";
        std::string data;
        for (const auto& row : t.rows) {
            for (std::size_t c = 0; c < row.size(); ++c) {
                if (c > 0) data += '\t';
                append_copy_value(data, row[c]);
            }
            data += '\n';
        }
        copy_in(server, copy, data);
        // New keys go on after the largest ims.db gave.
        if (const ColumnDef* key = integer_key(table); key != nullptr && t.last_key >= 1)
            server.query("SELECT setval(CAST(pg_get_serial_sequence(?, ?) AS regclass), ?)",
                         {quoted(table.name), std::string(key->name), std::int64_t{t.last_key}});
    }
    // Rows put in at once leave the planner guessing until autovacuum comes round: a search
    // planned then sorted every product where it could have read them in order.
    analyze_tables(server);
}

void write_shop_file(Connection& file, const ShopRows& shop) {
    SQLite::Database& db = sqlite_database(file);
    for (const TableRows& t : shop) {
        const TableDef& table = table_def(t.table);
        file.run(file.engine().create_table(table));
        std::string insert = "INSERT INTO " + quoted(table.name) + " (";
        std::string marks;
        for (const ColumnDef& c : table.columns) {
            if (&c != table.columns.data()) {
                insert += ", ";
                marks += ", ";
            }
            insert += quoted(c.name);
            marks += "?";
        }
        insert += ") VALUES (" + marks + ")";
        SQLite::Statement add(db, insert);
        const ColumnDef* key = integer_key(table);
        for (const auto& row : t.rows) {
            for (std::size_t c = 0; c < row.size(); ++c) {
                const int at = static_cast<int>(c) + 1;
                if (!row[c])
                    add.bind(at);
                else if (&table.columns[c] == key)
                    add.bind(at, static_cast<std::int64_t>(number_of(*row[c])));
                else
                    add.bind(at, *row[c]);  // as a text, every byte of it
            }
            add.exec();
            add.reset();
            add.clearBindings();
        }
        // AUTOINCREMENT goes on after the largest number the shop ever gave.
        if (key != nullptr && t.last_key >= 1) {
            file.run("DELETE FROM sqlite_sequence WHERE name = ?", {std::string(table.name)});
            file.run("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)",
                     {std::string(table.name), std::int64_t{t.last_key}});
        }
    }
}

namespace {

// The bills committed_bill says committed while their text waits under its hidden name.
std::vector<WaitingBill> waiting_bills(const ShopRows& shop) {
    std::vector<WaitingBill> waiting;
    for (const TableRows& t : shop) {
        if (t.table != Table::committed_bill) continue;
        for (const auto& row : t.rows) {
            if (row.size() < 2 || !row[0] || !row[1]) continue;
            if (const auto number = read_integer_text(*row[1]))
                waiting.push_back({*row[0], *number, true});
        }
    }
    return waiting;
}

std::vector<CopiedTable> copied(const std::filesystem::path& folder, const std::string& conninfo) {
    namespace fs = std::filesystem;
    const fs::path db_file = folder / kDatabaseFile;
    std::error_code ec;
    if (fs::symlink_status(db_file, ec).type() != fs::file_type::regular)
        throw SetupError(db_file.string() + " is no shop database to copy; nothing was changed");
    refuse_database_section(folder / kSettingsFile);

    ShopRows shop;
    try {
        Connection file = open_database(database_file(db_file.string()));
        shop = read_shop(file);
    } catch (const std::exception& e) {
        throw SetupError("cannot read " + db_file.string() + ": " + e.what());
    }
    if (const auto bad = unstorable(shop))
        throw SetupError("cannot copy " + db_file.string() + ": row " + std::to_string(bad->row) +
                         " of " + bad->table + ", column " + bad->column + ", holds " + bad->why +
                         ", which the server cannot store; nothing was changed");

    Connection server = reach_new_server(conninfo);
    std::size_t bills = 0;
    try {
        WriteTransaction tx(server);
        if (holds_tables(server)) throw SetupError(kServerHoldsTables);
        write_shop(server, shop);
        bills = record_bill_folder(server, folder / kBillFolderName, waiting_bills(shop));
        tx.commit();
    } catch (const SetupError&) {
        throw;
    } catch (const std::exception& e) {
        throw SetupError(std::string("cannot copy the shop to the server: ") + e.what() +
                         "; nothing was changed");
    }
    add_server_setting(folder / kSettingsFile, conninfo);

    std::vector<CopiedTable> counts;
    for (const TableRows& t : shop)
        counts.push_back({std::string(table_def(t.table).name), t.rows.size()});
    counts.push_back({std::string(kBillRecordTable.name), bills});
    return counts;
}

}  // namespace

std::vector<CopiedTable> copy_shop_to_server(const std::filesystem::path& folder,
                                             const std::string& conninfo) {
    try {
        return copied(folder, conninfo);
    } catch (const SetupError&) {
        throw;
    } catch (const std::exception& e) {
        throw SetupError(e.what());
    }
}

}  // namespace ims

#include "data/records.h"

#include <algorithm>
#include <stdexcept>

#include "data/dialect.h"

namespace ims {

namespace {

struct TableInfo {
    const char* name;
    std::vector<std::string> columns;
    const char* integer_key = nullptr;  // the key the database numbers
};

const TableInfo& info(Table table) {
    static const TableInfo employee{"employee",
                                    {"eid", "name", "email", "gender", "contact", "dob", "doj",
                                     "pass", "utype", "address", "salary"}};
    static const TableInfo supplier{"supplier", {"invoice", "name", "contact", "desc"}};
    static const TableInfo category{"category", {"cid", "name"}, "cid"};
    static const TableInfo product{
        "product", {"pid", "Category", "Supplier", "name", "price", "qty", "status"}, "pid"};
    static const TableInfo storeinfo{"storeinfo", {"sid", "store_name", "license", "address"}};
    switch (table) {
        case Table::employee:
            return employee;
        case Table::supplier:
            return supplier;
        case Table::category:
            return category;
        case Table::product:
            return product;
        case Table::storeinfo:
            return storeinfo;
    }
    throw std::invalid_argument("unknown table");
}

// The quoted name of one of the table's own columns: the text put into SQL is always ours, never
// the caller's ("desc" is a keyword, so every name is quoted).
std::string column(Table table, std::string_view name) {
    const TableInfo& t = info(table);
    const auto found = std::find(t.columns.begin(), t.columns.end(), name);
    if (found == t.columns.end())
        throw std::invalid_argument(std::string("no column ") + std::string(name) + " in " +
                                    t.name);
    return '"' + *found + '"';
}

std::string quoted_table(Table table) {
    return std::string("\"") + info(table).name + '"';
}

std::string column_list(Table table, const std::vector<std::string>& columns) {
    const std::vector<std::string>& names = columns.empty() ? info(table).columns : columns;
    std::string list;
    for (const std::string& name : names) {
        if (!list.empty()) list += ", ";
        list += column(table, name);
    }
    return list;
}

std::string select(Table table, const std::vector<std::string>& columns) {
    return "SELECT " + column_list(table, columns) + " FROM " + quoted_table(table);
}

bool is_integer_key(Table table, std::string_view col) {
    const char* key = info(table).integer_key;
    return key != nullptr && col == key;
}

// A value for a statement on the server: a text as it is, a text compared with an integer key
// as the integer ims.db would compare.
Param server_value(Table table, std::string_view col, std::string_view value) {
    return is_integer_key(table, col) ? dialect::integer_key_param(value) : Param::text(value);
}

// Runs a statement on either engine: one '?' per value, in order.
struct Bound {
    std::string_view column;  // the column the value goes to or is compared with
    std::string_view value;
};

std::vector<Row> query_rows(Db db, Table table, const std::string& sql,
                            const std::vector<Bound>& values) {
    if (SQLite::Database* file = db.file()) {
        SQLite::Statement query(*file, sql);
        int i = 1;
        for (const Bound& b : values) query.bind(i++, std::string(b.value));
        return fetch_all(query);
    }
    Params params;
    for (const Bound& b : values) params.push_back(server_value(table, b.column, b.value));
    return db.server()->rows(dialect::numbered(sql), params);
}

int changes(Db db, Table table, const std::string& sql, const std::vector<Bound>& values) {
    if (SQLite::Database* file = db.file()) {
        SQLite::Statement statement(*file, sql);
        int i = 1;
        for (const Bound& b : values) statement.bind(i++, std::string(b.value));
        return statement.exec();
    }
    Params params;
    for (const Bound& b : values) params.push_back(server_value(table, b.column, b.value));
    return static_cast<int>(db.server()->run(dialect::numbered(sql), params));
}

std::vector<Row> rows_where(Db db, Table table, std::string_view col, const std::string& test,
                            std::string_view value, const std::vector<std::string>& columns) {
    return query_rows(db, table, select(table, columns) + " WHERE " + test + dialect::in_order(db),
                      {{col, value}});
}

}  // namespace

const char* name_of(Table table) {
    return info(table).name;
}

const std::vector<std::string>& columns_of(Table table) {
    return info(table).columns;
}

std::optional<std::string> integer_key_of(Table table) {
    if (const char* key = info(table).integer_key) return std::string(key);
    return std::nullopt;
}

const std::vector<std::string>& employee_shown() {
    static const std::vector<std::string> shown = [] {
        std::vector<std::string> all = columns_of(Table::employee);
        all.erase(std::find(all.begin(), all.end(), "pass"));
        return all;
    }();
    return shown;
}

std::vector<Row> fetch_rows(Db db, Table table, const std::vector<std::string>& columns) {
    return query_rows(db, table, select(table, columns) + dialect::in_order(db), {});
}

TextRows fetch_row_texts(Db db, Table table, const std::vector<std::string>& columns) {
    const std::string sql = select(table, columns) + dialect::in_order(db);
    if (SQLite::Database* file = db.file()) return fetch_texts(*file, sql.c_str(), {});
    return db.server()->texts(sql);
}

std::vector<Row> find_rows(Db db, Table table, std::string_view col, std::string_view value,
                           const std::vector<std::string>& columns) {
    return rows_where(db, table, col, column(table, col) + " = ?", value, columns);
}

bool has_row(Db db, Table table, std::string_view col, std::string_view value) {
    return !query_rows(db, table,
                       "SELECT 1 FROM " + quoted_table(table) + " WHERE " + column(table, col) +
                           " = ? LIMIT 1",
                       {{col, value}})
                .empty();
}

std::vector<Row> search_rows(Db db, Table table, std::string_view col, std::string_view text,
                             const std::vector<std::string>& columns) {
    std::string pattern;
    pattern.reserve(text.size() + 2);
    pattern.append(1, '%').append(text).append(1, '%');
    // The pattern is compared as a text, whatever the column.
    return rows_where(db, table, "", dialect::like(db, column(table, col)), pattern, columns);
}

long long insert_row(Db db, Table table, const std::vector<Value>& values) {
    std::string names, marks;
    std::vector<Bound> bound;
    for (const Value& v : values) {
        if (!names.empty()) {
            names += ", ";
            marks += ", ";
        }
        names += column(table, v.first);
        marks += '?';
        bound.push_back({v.first, v.second});
    }
    const std::string insert =
        "INSERT INTO " + quoted_table(table) + " (" + names + ") VALUES (" + marks + ")";
    if (SQLite::Database* file = db.file()) {
        changes(db, table, insert, bound);
        return file->getLastInsertRowid();
    }
    const char* key = info(table).integer_key;
    const std::vector<Row> made = query_rows(
        db, table, insert + " RETURNING \"" + (key != nullptr ? key : kOrderColumn) + '"', bound);
    return made.empty() ? 0 : std::stoll(made.front().front());
}

int update_rows(Db db, Table table, std::string_view key, std::string_view key_value,
                const std::vector<Value>& values) {
    if (values.empty()) throw std::invalid_argument("an update needs a column to set");
    std::string sets;
    std::vector<Bound> bound;
    for (const Value& v : values) {
        if (!sets.empty()) sets += ", ";
        sets += column(table, v.first) + " = ?";
        bound.push_back({v.first, v.second});
    }
    bound.push_back({key, key_value});
    return changes(
        db, table,
        "UPDATE " + quoted_table(table) + " SET " + sets + " WHERE " + column(table, key) + " = ?",
        bound);
}

int delete_rows(Db db, Table table, std::string_view key, std::string_view key_value) {
    return changes(db, table,
                   "DELETE FROM " + quoted_table(table) + " WHERE " + column(table, key) + " = ?",
                   {{key, key_value}});
}

std::optional<std::string> column_for(std::string_view choice,
                                      const std::vector<SearchChoice>& map) {
    for (const SearchChoice& c : map)
        if (c.choice == choice) return std::string(c.column);
    return std::nullopt;
}

}  // namespace ims

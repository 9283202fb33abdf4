#include "data/records.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace ims {

namespace {

const TableDef& info(Table table) {
    const auto i = static_cast<std::size_t>(table);
    if (i >= std::size(kTables)) throw std::invalid_argument("unknown table");
    return kTables[i];
}

// The quoted name of one of the table's own columns: the text put into SQL is always ours, never
// the caller's ("desc" is a keyword, so every name is quoted).
std::string column(Table table, std::string_view name) {
    const TableDef& t = info(table);
    const auto found = std::find_if(t.columns.begin(), t.columns.end(),
                                    [&](const ColumnDef& c) { return c.name == name; });
    if (found == t.columns.end())
        throw std::invalid_argument("no column " + std::string(name) + " in " +
                                    std::string(t.name));
    return quoted(found->name);
}

std::string quoted_table(Table table) {
    return quoted(info(table).name);
}

std::string column_list(Table table, const std::vector<std::string>& columns) {
    const std::vector<std::string>& names = columns.empty() ? columns_of(table) : columns;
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

std::vector<Row> rows_where(Connection& db, Table table, const std::vector<std::string>& columns,
                            const std::string& test, std::string_view value) {
    return db.rows(select(table, columns) + " WHERE " + test + db.engine().in_order(),
                   {std::string(value)});
}

const ColumnDef* integer_key(Table table) {
    for (const ColumnDef& c : info(table).columns)
        if (c.type == ColumnType::integer_key) return &c;
    return nullptr;
}

}  // namespace

const std::vector<std::string>& employee_shown() {
    static const std::vector<std::string> shown = [] {
        std::vector<std::string> all = columns_of(Table::employee);
        all.erase(std::find(all.begin(), all.end(), "pass"));
        return all;
    }();
    return shown;
}

std::vector<Row> fetch_rows(Connection& db, Table table, const std::vector<std::string>& columns) {
    return fetch_row_texts(db, table, columns);
}

TextRows fetch_row_texts(Connection& db, Table table, const std::vector<std::string>& columns) {
    return db.query(select(table, columns) + db.engine().in_order());
}

std::vector<Row> find_rows(Connection& db, Table table, std::string_view col,
                           std::string_view value, const std::vector<std::string>& columns) {
    return rows_where(db, table, columns, column(table, col) + " = ?", value);
}

bool has_row(Connection& db, Table table, std::string_view col, std::string_view value) {
    return !db.query("SELECT 1 FROM " + quoted_table(table) + " WHERE " + column(table, col) +
                         " = ? LIMIT 1",
                     {std::string(value)})
                .empty();
}

std::vector<Row> search_rows(Connection& db, Table table, std::string_view col,
                             std::string_view text, const std::vector<std::string>& columns) {
    std::string pattern;
    pattern.reserve(text.size() + 2);
    pattern.append(1, '%').append(text).append(1, '%');
    return rows_where(db, table, columns, db.engine().like(column(table, col)), pattern);
}

long long insert_row(Connection& db, Table table, const std::vector<Value>& values) {
    std::string names, marks;
    Params params;
    params.reserve(values.size());
    for (const Value& v : values) {
        if (!names.empty()) {
            names += ", ";
            marks += ", ";
        }
        names += column(table, v.first);
        marks += '?';
        params.emplace_back(v.second);
    }
    std::string sql =
        "INSERT INTO " + quoted_table(table) + " (" + names + ") VALUES (" + marks + ")";
    const ColumnDef* key = integer_key(table);
    if (key == nullptr) {
        db.run(sql, params);
        return 0;
    }
    const TextRows given = db.query(sql + " RETURNING " + quoted(key->name), params);
    long long id = 0;
    if (!given.empty()) {
        const std::string_view text = given.cell(0, 0);
        std::from_chars(text.data(), text.data() + text.size(), id);
    }
    return id;
}

std::vector<Value> in_column_order(Table table, const Row& values) {
    std::vector<Value> out;
    for (const ColumnDef& c : info(table).columns)
        if (c.type != ColumnType::integer_key) out.emplace_back(std::string(c.name), std::string());
    if (out.size() != values.size())
        throw std::invalid_argument("a row of " + std::string(info(table).name) + " takes " +
                                    std::to_string(out.size()) + " values");
    for (std::size_t i = 0; i < values.size(); ++i) out[i].second = values[i];
    return out;
}

int update_rows(Connection& db, Table table, std::string_view key, std::string_view key_value,
                const std::vector<Value>& values) {
    if (values.empty()) throw std::invalid_argument("an update needs a column to set");
    std::string sets;
    Params params;
    params.reserve(values.size() + 1);
    for (const Value& v : values) {
        if (!sets.empty()) sets += ", ";
        sets += column(table, v.first) + " = ?";
        params.emplace_back(v.second);
    }
    params.emplace_back(std::string(key_value));
    return static_cast<int>(db.run(
        "UPDATE " + quoted_table(table) + " SET " + sets + " WHERE " + column(table, key) + " = ?",
        params));
}

int delete_rows(Connection& db, Table table, std::string_view key, std::string_view key_value) {
    return static_cast<int>(
        db.run("DELETE FROM " + quoted_table(table) + " WHERE " + column(table, key) + " = ?",
               {std::string(key_value)}));
}

std::optional<std::string> column_for(std::string_view choice,
                                      const std::vector<SearchChoice>& map) {
    for (const SearchChoice& c : map)
        if (c.choice == choice) return std::string(c.column);
    return std::nullopt;
}

}  // namespace ims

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

TextRows rows_where(Connection& db, Table table, const std::vector<std::string>& columns,
                    const std::string& test, Param value) {
    return db.query_listing(select(table, columns) + " WHERE " + test + db.engine().in_order(),
                            {std::move(value)});
}

// The value a column is compared with for equality, as the engine compares that column's type.
Param equal_to(Connection& db, Table table, std::string_view col, std::string_view value) {
    for (const ColumnDef& c : info(table).columns)
        if (c.name == col) return db.engine().key_value(value, c.type);
    return std::string(value);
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

TextRows fetch_rows(Connection& db, Table table, const std::vector<std::string>& columns) {
    return db.query_listing(select(table, columns) + db.engine().in_order());
}

TextRows find_rows(Connection& db, Table table, std::string_view col, std::string_view value,
                   const std::vector<std::string>& columns) {
    return rows_where(db, table, columns, column(table, col) + " = ?",
                      equal_to(db, table, col, value));
}

bool has_row(Connection& db, Table table, std::string_view col, std::string_view value) {
    return !db.query("SELECT 1 FROM " + quoted_table(table) + " WHERE " + column(table, col) +
                         " = ? LIMIT 1",
                     {equal_to(db, table, col, value)})
                .empty();
}

TextRows search_rows(Connection& db, Table table, std::string_view col, std::string_view text,
                     const std::vector<std::string>& columns) {
    std::string pattern;
    pattern.reserve(text.size() + 2);
    pattern.append(1, '%').append(text).append(1, '%');
    return rows_where(db, table, columns, db.engine().like(table, column(table, col)),
                      std::move(pattern));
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
    params.push_back(equal_to(db, table, key, key_value));
    return static_cast<int>(db.run(
        "UPDATE " + quoted_table(table) + " SET " + sets + " WHERE " + column(table, key) + " = ?",
        params));
}

int delete_rows(Connection& db, Table table, std::string_view key, std::string_view key_value) {
    return static_cast<int>(
        db.run("DELETE FROM " + quoted_table(table) + " WHERE " + column(table, key) + " = ?",
               {equal_to(db, table, key, key_value)}));
}

ProductUpdate update_loaded_product(Connection& db, std::string_view pid, const Stock& loaded,
                                    const std::vector<Value>& values) {
    WriteTransaction transaction(db);
    const std::string stored = R"(SELECT "name", "qty", "status" FROM "product" WHERE "pid" = ?)";
    const Param key = equal_to(db, Table::product, "pid", pid);
    const TextRows before = db.query(stored + db.engine().lock_rows(), {key});
    if (before.empty()) return {ProductUpdate::Gone, {}, {}};
    // Compared as the row showed them: the cell texts.
    for (std::size_t i = 0; i < before.size(); ++i) {
        Stock now{std::string(before.cell(i, 1)), std::string(before.cell(i, 2))};
        if (now != loaded)
            return {ProductUpdate::StockChanged, std::string(before.cell(i, 0)), std::move(now)};
    }

    update_rows(db, Table::product, "pid", pid, values);
    // What the row holds now, as a refill would show it, is the stock the form goes on from.
    ProductUpdate written{ProductUpdate::Written, {}, {}};
    const TextRows after = db.query(stored, {key});
    if (!after.empty())
        written.stored = {std::string(after.cell(0, 1)), std::string(after.cell(0, 2))};
    transaction.commit();
    return written;
}

namespace {

long long count_of(std::string_view text) {
    long long n = 0;
    std::from_chars(text.data(), text.data() + text.size(), n);
    return n;
}

// Whether writing the employee rows whose eid equals eid, leaving them with the user type
// `becomes` (none: deleted), would remove the last account of user type exactly "Admin". The
// user type is read as text, the way the login reads it.
bool removes_last_admin(Connection& db, std::string_view eid,
                        const std::optional<std::string>& becomes) {
    static const std::string kAdmin = "Admin";
    if (becomes == kAdmin) return false;
    // Where reading does not take the write lock, the Admin rows are locked first, so that two
    // screens removing two different Admins cannot both count the other one as remaining.
    if (const std::string lock = db.engine().lock_rows(); !lock.empty())
        db.query(R"(SELECT 1 FROM "employee" WHERE CAST("utype" AS TEXT) = ?)" + lock, {kAdmin});
    const TextRows admins =
        db.query(R"(SELECT count(*), coalesce(sum(CASE WHEN "eid" = ? THEN 1 ELSE 0 END), 0))"
                 R"( FROM "employee" WHERE CAST("utype" AS TEXT) = ?)",
                 {std::string(eid), kAdmin});
    const long long all = count_of(admins.cell(0, 0));
    const long long written = count_of(admins.cell(0, 1));
    return written > 0 && written == all;
}

}  // namespace

bool delete_employee_keeping_admin(Connection& db, std::string_view eid) {
    WriteTransaction transaction(db);
    if (removes_last_admin(db, eid, std::nullopt)) return false;
    delete_rows(db, Table::employee, "eid", eid);
    transaction.commit();
    return true;
}

bool update_employee_keeping_admin(Connection& db, std::string_view eid,
                                   const std::vector<Value>& values) {
    WriteTransaction transaction(db);
    // Without a user type among the values every row keeps its own, and nothing is removed.
    const auto utype = std::find_if(values.begin(), values.end(),
                                    [](const Value& v) { return v.first == "utype"; });
    if (utype != values.end() && removes_last_admin(db, eid, utype->second)) return false;
    update_rows(db, Table::employee, "eid", eid, values);
    transaction.commit();
    return true;
}

std::optional<std::string> column_for(std::string_view choice,
                                      const std::vector<SearchChoice>& map) {
    for (const SearchChoice& c : map)
        if (c.choice == choice) return std::string(c.column);
    return std::nullopt;
}

KeyCheck check_key(Connection& db, Table table, std::string_view col, std::string_view key,
                   KeyMust must) {
    if (key.empty()) return KeyCheck::Empty;
    const bool there = has_row(db, table, col, key);
    return there == (must == KeyMust::Exist) ? KeyCheck::Passes : KeyCheck::Refused;
}

Search search_by_choice(Connection& db, Table table, std::string_view choice, std::string_view text,
                        const std::vector<SearchChoice>& map,
                        const std::vector<std::string>& columns) {
    // Only the fixed map names a column.
    const std::optional<std::string> col = column_for(choice, map);
    if (!col) return {Search::NoChoice, {}};
    if (text.empty()) return {Search::NoText, {}};
    return {Search::Found, search_rows(db, table, *col, text, columns)};
}

Search search_by_key(Connection& db, Table table, std::string_view key_column,
                     std::string_view text) {
    if (text.empty()) return {Search::NoText, {}};
    TextRows found = find_rows(db, table, key_column, text);
    if (found.size() > 1) {  // the first row found, alone
        TextRows first;
        first.add_row(found.front());
        found = std::move(first);
    }
    return {Search::Found, std::move(found)};
}

}  // namespace ims

#include "data/records.h"

#include <algorithm>
#include <stdexcept>

namespace ims {

namespace {

struct TableInfo {
    const char* name;
    std::vector<std::string> columns;
};

const TableInfo& info(Table table) {
    static const TableInfo employee{"employee",
                                    {"eid", "name", "email", "gender", "contact", "dob", "doj",
                                     "pass", "utype", "address", "salary"}};
    static const TableInfo supplier{"supplier", {"invoice", "name", "contact", "desc"}};
    static const TableInfo category{"category", {"cid", "name"}};
    static const TableInfo product{
        "product", {"pid", "Category", "Supplier", "name", "price", "qty", "status"}};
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

std::vector<Row> rows_where(SQLite::Database& db, Table table, std::string_view col,
                            const char* test, std::string_view value,
                            const std::vector<std::string>& columns) {
    SQLite::Statement query(db, select(table, columns) + " WHERE " + column(table, col) + test);
    query.bind(1, std::string(value));
    return fetch_all(query);
}

}  // namespace

const std::vector<std::string>& columns_of(Table table) {
    return info(table).columns;
}

const std::vector<std::string>& employee_shown() {
    static const std::vector<std::string> shown = [] {
        std::vector<std::string> all = columns_of(Table::employee);
        all.erase(std::find(all.begin(), all.end(), "pass"));
        return all;
    }();
    return shown;
}

std::vector<Row> fetch_rows(SQLite::Database& db, Table table,
                            const std::vector<std::string>& columns) {
    SQLite::Statement query(db, select(table, columns));
    return fetch_all(query);
}

TextRows fetch_row_texts(SQLite::Database& db, Table table,
                         const std::vector<std::string>& columns) {
    return fetch_texts(db, select(table, columns).c_str(), {});
}

std::vector<Row> find_rows(SQLite::Database& db, Table table, std::string_view col,
                           std::string_view value, const std::vector<std::string>& columns) {
    return rows_where(db, table, col, " = ?", value, columns);
}

bool has_row(SQLite::Database& db, Table table, std::string_view col, std::string_view value) {
    SQLite::Statement query(
        db, "SELECT 1 FROM " + quoted_table(table) + " WHERE " + column(table, col) + " = ?");
    query.bind(1, std::string(value));
    return query.executeStep();
}

std::vector<Row> search_rows(SQLite::Database& db, Table table, std::string_view col,
                             std::string_view text, const std::vector<std::string>& columns) {
    std::string pattern;
    pattern.reserve(text.size() + 2);
    pattern.append(1, '%').append(text).append(1, '%');
    return rows_where(db, table, col, " LIKE ?", pattern, columns);
}

long long insert_row(SQLite::Database& db, Table table, const std::vector<Value>& values) {
    std::string names, marks;
    for (const Value& v : values) {
        if (!names.empty()) {
            names += ", ";
            marks += ", ";
        }
        names += column(table, v.first);
        marks += '?';
    }
    SQLite::Statement insert(
        db, "INSERT INTO " + quoted_table(table) + " (" + names + ") VALUES (" + marks + ")");
    int i = 1;
    for (const Value& v : values) insert.bind(i++, v.second);
    insert.exec();
    return db.getLastInsertRowid();
}

int update_rows(SQLite::Database& db, Table table, std::string_view key, std::string_view key_value,
                const std::vector<Value>& values) {
    if (values.empty()) throw std::invalid_argument("an update needs a column to set");
    std::string sets;
    for (const Value& v : values) {
        if (!sets.empty()) sets += ", ";
        sets += column(table, v.first) + " = ?";
    }
    SQLite::Statement update(db, "UPDATE " + quoted_table(table) + " SET " + sets + " WHERE " +
                                     column(table, key) + " = ?");
    int i = 1;
    for (const Value& v : values) update.bind(i++, v.second);
    update.bind(i, std::string(key_value));
    return update.exec();
}

int delete_rows(SQLite::Database& db, Table table, std::string_view key,
                std::string_view key_value) {
    SQLite::Statement erase(
        db, "DELETE FROM " + quoted_table(table) + " WHERE " + column(table, key) + " = ?");
    erase.bind(1, std::string(key_value));
    return erase.exec();
}

ProductUpdate update_loaded_product(SQLite::Database& db, std::string_view pid, const Stock& loaded,
                                    const std::vector<Value>& values) {
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    SQLite::Statement stored(db,
                             R"(SELECT "name", "qty", "status" FROM "product" WHERE "pid" = ?)");
    stored.bind(1, std::string(pid));
    if (!stored.executeStep()) return {ProductUpdate::Gone, {}, {}};
    // Compared as the row showed them: the cell texts.
    do {
        Stock now{cell_text(stored.getColumn(1)), cell_text(stored.getColumn(2))};
        if (now != loaded)
            return {ProductUpdate::StockChanged, cell_text(stored.getColumn(0)), std::move(now)};
    } while (stored.executeStep());
    stored.reset();

    update_rows(db, Table::product, "pid", pid, values);
    // What the row holds now, as a refill would show it, is the stock the form goes on from.
    ProductUpdate written{ProductUpdate::Written, {}, {}};
    if (stored.executeStep())
        written.stored = {cell_text(stored.getColumn(1)), cell_text(stored.getColumn(2))};
    transaction.commit();
    return written;
}

namespace {

// Whether writing the employee rows whose eid equals eid, leaving them with the user type
// `becomes` (none: deleted), would remove the last account of user type exactly "Admin". The
// user type is read as text, the way the login reads it.
bool removes_last_admin(SQLite::Database& db, std::string_view eid,
                        const std::optional<std::string>& becomes) {
    static const std::string kAdmin = "Admin";
    if (becomes == kAdmin) return false;
    SQLite::Statement admins(db, R"(SELECT count(*), coalesce(sum("eid" = ?), 0) FROM "employee")"
                                 R"( WHERE CAST("utype" AS TEXT) = ?)");
    admins.bind(1, std::string(eid));
    admins.bind(2, kAdmin);
    admins.executeStep();
    const long long all = admins.getColumn(0).getInt64();
    const long long written = admins.getColumn(1).getInt64();
    return written > 0 && written == all;
}

}  // namespace

bool delete_employee_keeping_admin(SQLite::Database& db, std::string_view eid) {
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    if (removes_last_admin(db, eid, std::nullopt)) return false;
    delete_rows(db, Table::employee, "eid", eid);
    transaction.commit();
    return true;
}

bool update_employee_keeping_admin(SQLite::Database& db, std::string_view eid,
                                   const std::vector<Value>& values) {
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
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

}  // namespace ims

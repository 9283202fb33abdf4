#pragma once
// Rows for the databases of the core tests and the benchmarks, given as the values of their
// table's columns in order, the integer key left out.

#include <string>
#include <vector>

#include "data/db.h"
#include "data/records.h"
#include "data/tables.h"

namespace ims::test {

inline long long add_row(Connection& db, Table table, const Row& values) {
    return insert_row(db, table, in_column_order(table, values));
}

// Every row of the table, in the order a screen lists them, each as the table's name then its
// values, "\x01" for a NULL: what must be the same on both sides of a copy or a restore.
inline std::vector<std::vector<std::string>> rows_with_nulls(Connection& db, const TableDef& t) {
    std::string sql = "SELECT ";
    for (const ColumnDef& c : t.columns) {
        if (&c != t.columns.data()) sql += ", ";
        sql += "CASE WHEN " + quoted(c.name) + " IS NULL THEN 'null' ELSE 'value' END, " +
               quoted(c.name);
    }
    std::vector<std::vector<std::string>> all;
    for (const Row& r : db.query(sql + " FROM " + quoted(t.name) + db.engine().in_order())) {
        std::vector<std::string> row{std::string(t.name)};
        for (std::size_t i = 0; i < r.size(); i += 2)
            row.push_back(r[i] == "null" ? "\x01" : r[i + 1]);
        all.push_back(std::move(row));
    }
    return all;
}

}  // namespace ims::test

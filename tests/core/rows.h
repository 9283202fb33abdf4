#pragma once
// Rows for the databases of the core tests and the benchmarks, given as the values of their
// table's columns in order, the integer key left out.

#include "data/db.h"
#include "data/records.h"

namespace ims::test {

inline long long add_row(Connection& db, Table table, const Row& values) {
    return insert_row(db, table, in_column_order(table, values));
}

}  // namespace ims::test

#include "data/schema.h"

namespace ims {

void create_tables(Connection& db) {
    for (const TableDef& table : kTables) db.run(db.engine().create_table(table));
    db.run(db.engine().create_table(kCommittedBillTable));
}

bool holds_tables(Connection& db) {
    const TextRows count = db.query(db.engine().count_tables());
    return !count.empty() && count.cell(0, 0) != "0";
}

}  // namespace ims

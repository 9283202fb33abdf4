#include "data/schema.h"

namespace ims {

std::vector<TableDef> catalogue_tables(const Connection& db) {
    std::vector<TableDef> tables(std::begin(kTables), std::end(kTables));
    tables.push_back(kCommittedBillTable);
    if (db.engine().records_bill_texts()) tables.push_back(kBillRecordTable);
    return tables;
}

void create_tables(Connection& db) {
    for (const TableDef& table : catalogue_tables(db)) db.run(db.engine().create_table(table));
}

bool holds_tables(Connection& db) {
    const TextRows count = db.query(db.engine().count_tables());
    return !count.empty() && count.cell(0, 0) != "0";
}

}  // namespace ims

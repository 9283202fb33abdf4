#include "data/schema.h"

#include "data/sqlite.h"

namespace ims {

namespace {

bool holds_table(Connection& db, const TableDef& table) {
    const TextRows count = db.query(db.engine().count_tables_named(), {std::string(table.name)});
    return !count.empty() && count.cell(0, 0) != "0";
}

}  // namespace

void create_tables(Connection& db) {
    for (const TableDef& table : catalogue_tables(on_server(db)))
        db.run(db.engine().create_table(table));
}

bool holds_tables(Connection& db) {
    const TextRows count = db.query(db.engine().count_tables());
    return !count.empty() && count.cell(0, 0) != "0";
}

bool on_server(Connection& db) {
    return !is_sqlite(db);
}

std::vector<TableDef> tables_held(Connection& db) {
    std::vector<TableDef> held;
    for (const CatalogueTable& t : kCatalogue)
        if (holds_table(db, t.def)) held.push_back(t.def);
    return held;
}

std::vector<TableDef> missing_tables(Connection& db) {
    std::vector<TableDef> missing;
    for (const TableDef& t : catalogue_tables(on_server(db)))
        if (!holds_table(db, t)) missing.push_back(t);
    return missing;
}

std::vector<std::string> add_missing_tables(Connection& db) {
    WriteTransaction tx(db);
    std::vector<std::string> added;
    // Looked at again inside the transaction: another upgrade may have added one meanwhile.
    for (const TableDef& t : missing_tables(db)) {
        db.run(db.engine().create_table(t));
        added.emplace_back(t.name);
    }
    tx.commit();
    return added;
}

}  // namespace ims

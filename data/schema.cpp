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

std::vector<FoldedColumn> missing_folds(Connection& db) {
    std::vector<FoldedColumn> missing;
    if (!on_server(db)) return missing;
    for (const FoldedColumn& f : kFoldedColumns)
        if (holds_table(db, table_def(f.table)) && !holds_folded_column(db, f))
            missing.push_back(f);
    return missing;
}

AddedParts add_missing_parts(Connection& db) {
    WriteTransaction tx(db);
    AddedParts added;
    for (const TableDef& t : missing_tables(db)) {
        db.run(db.engine().create_table(t));
        added.tables.emplace_back(t.name);
    }
    // A table made just now has its folds already.
    for (const FoldedColumn& f : missing_folds(db)) {
        const std::string table = quoted(table_def(f.table).name);
        db.run("ALTER TABLE " + table + " ADD COLUMN " + folded_column_definition(f));
        db.run("ANALYZE " + table);
        added.folds.push_back(f);
    }
    tx.commit();
    return added;
}

void analyze_tables(Connection& db) {
    if (!on_server(db)) return;
    for (const TableDef& t : tables_held(db)) db.run("ANALYZE " + quoted(t.name));
}

}  // namespace ims

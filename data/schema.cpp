#include "data/schema.h"

#include <algorithm>

#include "data/sqlite.h"

namespace ims {

bool holds_table(Connection& db, const TableDef& table) {
    const TextRows count = db.query(db.engine().count_tables_named(), {std::string(table.name)});
    return !count.empty() && count.cell(0, 0) != "0";
}

void create_tables(Connection& db) {
    const bool server = on_server(db);
    for (const TableDef& table : catalogue_tables(server)) db.run(db.engine().create_table(table));
    if (server)
        for (const FoldStatistics& s : kFoldStatistics) db.run(fold_statistics_definition(s));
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
    std::vector<Table> changed;
    for (const FoldedColumn& f : missing_folds(db)) {
        db.run("ALTER TABLE " + quoted(table_def(f.table).name) + " ADD COLUMN " +
               folded_column_definition(f));
        added.folds.push_back(f);
        changed.push_back(f.table);
    }
    for (const FoldStatistics& s : missing_fold_statistics(db)) {
        db.run(fold_statistics_definition(s));
        added.statistics.push_back(s);
        changed.push_back(s.table);
    }
    for (const TableDef& t : tables_held(db))
        if (std::find(changed.begin(), changed.end(), t.table) != changed.end())
            db.run("ANALYZE " + quoted(t.name));
    tx.commit();
    return added;
}

std::vector<FoldStatistics> missing_fold_statistics(Connection& db) {
    std::vector<FoldStatistics> missing;
    if (!on_server(db)) return missing;
    for (const FoldStatistics& s : kFoldStatistics)
        if (holds_table(db, table_def(s.table)) && !holds_fold_statistics(db, s))
            missing.push_back(s);
    return missing;
}

void analyze_tables(Connection& db) {
    if (!on_server(db)) return;
    for (const TableDef& t : tables_held(db)) db.run("ANALYZE " + quoted(t.name));
}

}  // namespace ims

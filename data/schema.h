#pragma once
// Making a shop's tables. The till itself never creates tables; the shop-folder tool and the
// test fixtures do, from the one catalogue (tables.h).

#include <string>
#include <vector>

#include "data/db.h"
#include "data/server.h"

namespace ims {

// Creates every table of the catalogue a shop of the connection's engine has
// (catalogue_tables): employee, supplier, category, product and storeinfo with their columns in
// the fixed order, and beside them committed_bill, the till's record of bills saved across a
// stop. Every column is TEXT except the integer keys cid and pid. On a server also the stored
// folds and the statistics the searches go by (data/server.h).
void create_tables(Connection& db);

// Whether the database holds any table at all: a shop's, or anything else's.
bool holds_tables(Connection& db);
// Whether it holds this table of the catalogue, asked now.
bool holds_table(Connection& db, const TableDef& table);

// Whether the connection is a server's rather than ims.db's.
bool on_server(Connection& db);

// The tables of the catalogue (any engine's) that the database holds, in the catalogue's order.
std::vector<TableDef> tables_held(Connection& db);

// The tables of the catalogue a shop of this engine has that the database lacks: what a shop
// made by an earlier version is missing (add_missing_tables adds them).
std::vector<TableDef> missing_tables(Connection& db);

// Creates every table missing_tables names, in one transaction, and returns their names.
std::vector<std::string> add_missing_tables(Connection& db);

// The stored folds of searched columns (data/server.h's kFoldedColumns) that a server shop made
// by an earlier version lacks, in a table it holds: none on ims.db, which folds as it compares.
std::vector<FoldedColumn> missing_folds(Connection& db);
// The same for the statistics on the folds of other searched columns (kFoldStatistics).
std::vector<FoldStatistics> missing_fold_statistics(Connection& db);

// What a shop of this version has that the database lacked, once added.
struct AddedParts {
    std::vector<std::string> tables;  // in the catalogue's order
    std::vector<FoldedColumn> folds;
    std::vector<FoldStatistics> statistics;
};
// Everything missing_tables, missing_folds and missing_fold_statistics name, added in one
// transaction: the tables, then each fold (the server computes it for every row there is) and
// each statistics object, their table then analysed so that searches are planned knowing them.
AddedParts add_missing_parts(Connection& db);

// Has the server gather the statistics its planner goes by on every table of the catalogue
// the database holds: after a copy or a restore has put the rows in at once. Nothing on ims.db.
void analyze_tables(Connection& db);

}  // namespace ims

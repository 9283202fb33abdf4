#pragma once
// Making a shop's tables. The till itself never creates tables; the shop-folder tool and the
// test fixtures do, from the one catalogue (tables.h).

#include <vector>

#include "data/db.h"

namespace ims {

// Every table a shop on the connection's engine has, in the order they are created: the five,
// committed_bill (the till's record of bills saved across a stop), and on a server bill_record
// (every bill of the shop, data/tables.h).
std::vector<TableDef> catalogue_tables(const Connection& db);

// Creates those tables with their columns in the fixed order. Every column is TEXT except the
// integer keys cid and pid.
void create_tables(Connection& db);

// Whether the database holds any table at all: a shop's, or anything else's.
bool holds_tables(Connection& db);

}  // namespace ims

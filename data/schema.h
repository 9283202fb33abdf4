#pragma once
// Making a shop's tables. The till itself never creates tables; the shop-folder tool and the
// test fixtures do, from the one catalogue (tables.h).

#include "data/db.h"

namespace ims {

// Creates employee, supplier, category, product and storeinfo with their columns in the fixed
// order, and beside them committed_bill, the till's record of bills saved across a stop.
// Every column is TEXT except the integer keys cid and pid.
void create_tables(Connection& db);

// Whether the database holds any table at all: a shop's, or anything else's.
bool holds_tables(Connection& db);

}  // namespace ims

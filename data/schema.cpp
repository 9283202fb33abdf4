#include "data/schema.h"

namespace ims {

void create_tables(Connection& db) {
    for (const TableDef& table : kTables) db.run(db.engine().create_table(table));
}

}  // namespace ims

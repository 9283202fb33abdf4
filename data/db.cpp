#include "data/db.h"

#include "data/server.h"
#include "data/sqlite.h"

namespace ims {

Connection open_database(const DatabasePlace& place) {
    if (!place.server.empty()) return server_connection(place.server);
    return sqlite_connection(open_db(place.file));
}

}  // namespace ims

#include "data/db.h"

#include <utility>

#include "data/server.h"
#include "data/sqlite.h"

namespace ims {

namespace {

DatabasePlace& place_in_use() {
    static DatabasePlace place;
    return place;
}

}  // namespace

void use_database(DatabasePlace place) {
    place_in_use() = std::move(place);
}

const DatabasePlace& shop_database() {
    return place_in_use();
}

Connection open_database() {
    return open_database(shop_database());
}

Connection open_database(const DatabasePlace& place) {
    if (!place.server.empty()) return server_connection(place.server);
    return sqlite_connection(open_db(place.file));
}

}  // namespace ims

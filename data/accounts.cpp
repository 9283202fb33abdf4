#include "data/accounts.h"

namespace ims {

std::optional<Account> find_account(Connection& db, std::string_view eid) {
    const TextRows found = db.query(
        R"(SELECT "pass", "utype" FROM "employee" WHERE "eid" = ? LIMIT 1)", {std::string(eid)});
    if (found.empty()) return std::nullopt;
    return Account{std::string(found.cell(0, 0)), std::string(found.cell(0, 1))};
}

}  // namespace ims

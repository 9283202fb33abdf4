#pragma once
// The accounts the login window checks against.

#include <optional>
#include <string>
#include <string_view>

#include "data/db.h"

namespace ims {

// What a login needs of an account: its stored password (a hash, or a legacy clear value) and
// its user type.
struct Account {
    std::string pass;
    std::string utype;
};

// The account with this employee ID (the database's equality test); nothing when there is none.
std::optional<Account> find_account(Connection& db, std::string_view eid);

}  // namespace ims

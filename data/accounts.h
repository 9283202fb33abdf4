#pragma once
// The accounts the login window checks against, and the setup tool's way back into the back
// office when every Admin password is forgotten.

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

// Adds an account as a new shop and the way back in make one: the ID, name, user type and stored
// password (a hash) given, the rest as the employee screen saves an empty form.
void add_account(Connection& db, std::string_view eid, std::string_view name,
                 std::string_view utype, const std::string& pass);

// A new password for the Admin account eid, or a new Admin account of that ID when there is
// none (named "Administrator", as a new shop's). The account is the one a login with that ID
// reads (find_account); when it is of another user type nothing is written. pass is stored as
// given (the caller hashes it). The look and the write are one write transaction.
enum class AdminChange { NewPassword, Added, NotAnAdmin };
AdminChange set_admin_password(Connection& db, std::string_view eid, const std::string& pass);

}  // namespace ims

#pragma once
// The one way back into the back office once every Admin password is forgotten: a new password
// for an Admin account, or a new Admin account. Nothing else in the shop changes. It works on a
// server shop's tables too: the server its ims.ini names.

#include <filesystem>
#include <functional>
#include <string>

#include "data/accounts.h"

namespace ims {

struct AdminRecovered {
    std::string id;
    AdminChange change = AdminChange::NewPassword;  // NewPassword or Added
};

// The account's ID is asked once the shop's database is open; the new password once the ID is
// known to be an Admin's or nobody's (`exists` tells which). An empty ID or password, an
// account of another user type and a folder that holds no shop are refused. Throws SetupError.
AdminRecovered recover_admin(
    const std::filesystem::path& folder, const std::function<std::string()>& account_id,
    const std::function<std::string(const std::string& id, bool exists)>& new_password);

}  // namespace ims

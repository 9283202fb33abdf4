#pragma once
// The one way back into the back office once every Admin password is forgotten: a new password
// for an Admin account, or a new Admin account. Nothing else in the shop changes. It works on a
// server shop's tables too: the server its ims.ini names.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "data/accounts.h"
#include "data/schema.h"

namespace ims {

struct AdminRecovered {
    std::string id;
    AdminChange change = AdminChange::NewPassword;  // NewPassword or Added
};

// The account's ID is asked once the shop's database is open. An ID that is nobody's becomes a
// new Admin account only when add_new(id) says so (the one who asked may have mistyped an ID);
// then the new password is asked, once the ID is known to be an Admin's or a new one's (`exists`
// tells which). An empty ID, an account of another user type, a new one not to be added, a
// password of fewer than kAdminPasswordMin characters (data/shop_make.h) and a folder that holds
// no shop are refused. Throws SetupError.
AdminRecovered recover_admin(
    const std::filesystem::path& folder, const std::function<std::string()>& account_id,
    const std::function<bool(const std::string& id)>& add_new,
    const std::function<std::string(const std::string& id, bool exists)>& new_password);

// Brings a shop made by an earlier version up to this one: every table of the catalogue a shop
// of its engine has (data/schema.h's missing_tables) that its database lacks is made, all in
// one transaction, on ims.db or on the server its ims.ini names; the rows already there stay as
// they are. Returns the names of the tables made, in the catalogue's order (none when nothing
// was missing). A folder that holds no shop, or a database without the five tables, is refused
// with nothing changed. Throws SetupError.
std::vector<std::string> upgrade_shop(const std::filesystem::path& folder);
// The same, with the stored folds of searched columns a server shop made by an earlier version
// lacks (data/schema.h's missing_folds) added in that transaction too: what was added.
AddedParts upgrade_shop_parts(const std::filesystem::path& folder);

}  // namespace ims

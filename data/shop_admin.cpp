#include "data/shop_admin.h"

#include <sodium.h>

#include <system_error>

#include "data/passwords.h"
#include "data/schema.h"
#include "data/shop.h"
#include "data/shop_make.h"

namespace fs = std::filesystem;

namespace ims {

namespace {

Connection opened(const Shop& shop) {
    if (!shop.on_server()) return shop.open();
    try {
        return shop.open();
    } catch (const OpenError& e) {
        throw SetupError(std::string("cannot reach the database server: ") + e.what());
    }
}

AdminRecovered recovered(
    const fs::path& folder, const std::function<std::string()>& account_id,
    const std::function<bool(const std::string& id)>& add_new,
    const std::function<std::string(const std::string& id, bool exists)>& new_password) {
    const Shop shop(folder);
    // A shop on a server has its accounts there.
    const fs::path db_file = folder / kDatabaseFile;
    std::error_code ec;
    if (!shop.on_server() && (!fs::is_regular_file(db_file, ec) || fs::file_size(db_file, ec) == 0))
        throw SetupError(folder.string() +
                         " holds no shop (no ims.db, or an empty one); nothing was changed");
    init_crypto();
    Connection db = opened(shop);
    AdminRecovered result;
    result.id = account_id();
    const std::string& id = result.id;
    if (id.empty()) throw SetupError("the account ID must not be empty; nothing was changed");
    const std::optional<Account> account = find_account(db, id);
    if (account && account->utype != "Admin")
        throw SetupError("the account " + id + " is of user type " + account->utype +
                         ", not Admin; nothing was changed");
    if (!account && !add_new(id))
        throw SetupError("there is no account " + id +
                         ", and no new one was added; nothing was changed");
    std::string password = new_password(id, account.has_value());
    // The typed password goes from memory however this ends.
    const struct Wipe {
        std::string& text;
        ~Wipe() { sodium_memzero(text.data(), text.size()); }
    } wipe{password};
    if (const std::optional<std::string> refused = admin_password_refusal(password))
        throw SetupError(*refused);
    const std::string hash = hash_password(password);
    result.change = set_admin_password(db, id, hash);
    if (result.change == AdminChange::NotAnAdmin)  // changed since it was looked up
        throw SetupError("the account " + id + " is not of user type Admin; nothing was changed");
    return result;
}

AddedParts upgraded(const fs::path& folder) {
    const fs::path db_file = folder / kDatabaseFile;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) throw SetupError(folder.string() + " is not a folder");
    const Shop shop(folder);
    if (!shop.on_server() && (!fs::is_regular_file(db_file, ec) || fs::file_size(db_file, ec) == 0))
        throw SetupError(folder.string() +
                         " holds no shop (no ims.db, or an empty one); nothing was changed");
    Connection db = opened(shop);
    for (const TableDef& t : missing_tables(db))
        for (const TableDef& five : kTables)
            if (five.table == t.table)
                throw SetupError("the shop's database has no table " + std::string(t.name) +
                                 ", which no version of ims-setup leaves out: it is no shop's; "
                                 "nothing was changed");
    return add_missing_parts(db);
}

}  // namespace

std::vector<std::string> upgrade_shop(const fs::path& folder) {
    return upgrade_shop_parts(folder).tables;
}

AddedParts upgrade_shop_parts(const fs::path& folder) {
    try {
        return upgraded(folder);
    } catch (const SetupError&) {
        throw;
    } catch (const std::exception& e) {
        throw SetupError(std::string(e.what()) + "; nothing was changed");
    }
}

AdminRecovered recover_admin(
    const fs::path& folder, const std::function<std::string()>& account_id,
    const std::function<bool(const std::string& id)>& add_new,
    const std::function<std::string(const std::string& id, bool exists)>& new_password) {
    try {
        return recovered(folder, account_id, add_new, new_password);
    } catch (const SetupError&) {
        throw;
    } catch (const std::exception& e) {
        throw SetupError(e.what());
    }
}

}  // namespace ims

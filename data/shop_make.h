#pragma once
// Making a shop in a folder: its tables on ims.db there or on a PostgreSQL server, bill/,
// images/ with the six pictures and a default ims.ini; and the settings lines that name a
// server. ims-setup and the New Shop window both make shops this way.
//
//   DIR/ims.db     the five tables and committed_bill, one store row, the Admin account
//                  (and, for the demo, sample records and an Employee account)
//   DIR/bill/      empty
//   DIR/images/    the pictures (data/shop_pictures.h); one already there is the shop's own
//   DIR/ims.ini    the default settings, unless the folder has its own; a server shop's
//                  names the server in [database] server="CONNINFO"
//
// A folder that already holds ims.db is refused and left alone, unless that ims.db is an empty
// file: the till leaves one behind when it is started in a folder that is no shop yet. Every
// refusal comes before the first write.

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/db.h"
#include "data/shop.h"

namespace ims {

// Thrown for every refusal and failure of making, copying or recovering a shop: what() is one
// line for the person who asked, and says whether anything was changed.
struct SetupError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kFirstAdminId = "1001";

struct NewShop {
    std::filesystem::path folder;
    bool demo = false;   // sample records and an Employee account, both passwords made up
    std::string server;  // a libpq connection string; empty for ims.db in the folder
    // The folder of the program making the shop: the pictures are looked for beside it.
    std::filesystem::path program_folder;
};

struct MadeAccount {
    std::string eid, name, utype;
    std::string password;  // made up for the demo, to be shown once; empty when it was asked for
};

struct MadeShop {
    std::filesystem::path pictures;  // the folder the pictures were copied from
    std::vector<MadeAccount> accounts;
};

// Makes the shop. admin_password is asked (not for the demo) only once nothing can refuse any
// more; what it throws ends the making with nothing written. Throws SetupError.
MadeShop make_shop(const NewShop& shop, const std::function<std::string()>& admin_password);

// ---- ims.ini ---------------------------------------------------------------------------
//
// The server line is what tells a server shop from one on ims.db: a backup of a server shop is
// the server's to make (pg_dump with that connection string), not a copy of ims.db.

// The shop in the folder as the setup operations read it: its settings from ims.ini only when
// that is a plain file, so that a folder or a pipe in its place reads as no settings rather
// than an error or a wait.
Shop shop_in(const std::filesystem::path& folder);

// Writes the default settings, unless the file is there already (then it is the shop's own).
void write_default_settings(const std::filesystem::path& ini);
// Refuses a settings file that already has a [database] section: it is not ours to change.
void refuse_database_section(const std::filesystem::path& ini);
// Adds the [database] section naming the server at the end of the settings, writing the
// default settings first when there are none.
void add_server_setting(const std::filesystem::path& ini, const std::string& conninfo);

// Connects to a server for a new shop's tables and checks it before anything is written: its
// database UTF-8, since a shop's texts are, and none of the five tables there yet. The
// connection string is never part of a message: it may hold a password.
Connection reach_new_server(const std::string& conninfo);

// The refusal of a database that already holds a shop's tables.
inline constexpr const char* kServerHoldsTables =
    "the database already holds tables of a shop (employee, supplier, category, product or "
    "storeinfo); nothing was changed";

}  // namespace ims

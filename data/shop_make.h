#pragma once
// Making a shop in a folder: its tables on ims.db there or on a PostgreSQL server, bill/,
// images/ with the six pictures and a default ims.ini; and the settings lines that name a
// server. ims-setup and the New Shop window both make shops this way.
//
//   DIR/ims.db     the five tables and committed_bill, one store row (the name and address
//                  given, or the defaults), the Admin account (and, for the demo, sample
//                  records and an Employee account)
//   DIR/bill/      empty
//   DIR/images/    the pictures (data/shop_pictures.h); one already there is the shop's own
//   DIR/ims.ini    the default settings with the footer lines given, unless the folder has
//                  its own; a server shop's names the server in [database] server="CONNINFO"
//
// A folder that already holds ims.db is refused and left alone, unless that ims.db is an empty
// file: the till leaves one behind when it is started in a folder that is no shop yet. Every
// refusal comes before the first write.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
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

// What a new shop's bills and billing window show: the store's name and address (its storeinfo
// row, heading every bill) and the footer's web and email lines (ims.ini's [footer]). An empty
// field takes its default (store_defaults). The address is lines, each ending in a line break
// (one is added after the last when it has none), as the store information screen keeps it.
struct StoreDetails {
    std::string name;
    std::string address;
    std::string web;
    std::string email;
};

struct NewShop {
    std::filesystem::path folder;
    bool demo = false;   // sample records and an Employee account, both passwords made up
    std::string server;  // a libpq connection string; empty for ims.db in the folder
    // The folder of the program making the shop: the pictures are looked for beside it.
    std::filesystem::path program_folder;
    StoreDetails store;  // what was given; an empty field is asked for, or takes the default
};

struct MadeAccount {
    std::string eid, name, utype;
    std::string password;  // made up for the demo, to be shown once; empty when it was asked for
};

struct MadeShop {
    std::filesystem::path pictures;  // the folder the pictures were copied from
    std::vector<MadeAccount> accounts;
};

// An Admin password: at least this many characters (Unicode characters, not bytes), in every
// way an Admin password is set here. The employee screen keeps its own rule.
inline constexpr std::size_t kAdminPasswordMin = 8;
inline constexpr const char* kAdminPasswordShort = "the password must be at least 8 characters";
// The refusal of an Admin password ("the password must not be empty", kAdminPasswordShort), or
// nothing when it will do.
std::optional<std::string> admin_password_refusal(std::string_view password);

// What an empty field of a new shop's details takes: the name and address of an empty shop
// ("My Shop", "1 Main Street\nYour Town\n") or of the demo, and the program's footer lines...
StoreDetails store_defaults(bool demo);
// ...or, for a shop in `folder`, the footer lines of the folder's own ims.ini when it has one:
// that file is kept as it is.
StoreDetails store_defaults(const std::filesystem::path& folder, bool demo);

// Makes the shop. Once nothing about the folder, the pictures or the server can refuse any
// more, store_details (when given) is handed the details given and their defaults, to fill in
// the fields it asks for; then the details are checked (a name, web or email line of one line,
// UTF-8 text; footer lines that differ from those of an ims.ini already there are refused, as
// that file stays as it is), and last admin_password is asked (not for the demo). What either
// throws ends the making with nothing written. Throws SetupError.
MadeShop make_shop(const NewShop& shop, const std::function<std::string()>& admin_password,
                   const std::function<void(StoreDetails& given, const StoreDetails& defaults)>&
                       store_details = {});

// ---- ims.ini ---------------------------------------------------------------------------
//
// The server line is what tells a server shop from one on ims.db: a backup of a server shop is
// the server's to make (pg_dump with that connection string), not a copy of ims.db.

// Writes the default settings, unless the file is there already (then it is the shop's own).
void write_default_settings(const std::filesystem::path& ini);
// The same with the footer's web and email lines given (written with ini_text, so that they
// read back exactly).
void write_default_settings(const std::filesystem::path& ini, const std::string& web,
                            const std::string& email);
// Refuses a settings file that already has a [database] section: it is not ours to change.
void refuse_database_section(const std::filesystem::path& ini);
// Adds the [database] section naming the server at the end of the settings, writing the
// default settings first when there are none. The file is made readable and writable by its
// owner only (0600) before the line goes in, whatever its mode was: it names the server's host
// and user.
void add_server_setting(const std::filesystem::path& ini, const std::string& conninfo);

// Connects to a server for a new shop's tables and checks it before anything is written: no
// password in the string (kConninfoPassword), its database UTF-8, since a shop's texts are, and
// none of the five tables there yet. The connection string is never part of a message.
Connection reach_new_server(const std::string& conninfo);

// Connects to a server, refusing a connection string that holds a password
// (kConninfoPassword); a server that cannot be reached is a SetupError too. The connection
// string is never part of a message.
Connection reach_server(const std::string& conninfo);

// ---- a second till -------------------------------------------------------------------------
//
// A till's folder for a shop whose tables are already on a server: bill/, images/ with the
// pictures (as a new shop gets them) and ims.ini naming the server (0600), never ims.db.

struct JoinedShop {
    std::filesystem::path pictures;    // the folder the pictures were copied from
    std::vector<std::string> missing;  // catalogue tables the shop lacks (ims-setup --upgrade)
};

// Refuses, before the first write, a connection string holding a password, a server that
// cannot be reached or holds no shop (the five tables), and a folder that holds a shop already
// (its own ims.db, or an ims.ini with a [database] section). An ims.ini already in the folder
// is kept, the server line added to it. Throws SetupError.
JoinedShop join_shop(const std::filesystem::path& folder, const std::string& conninfo,
                     const std::filesystem::path& program_folder);

// The refusal of a database without a shop's tables.
inline constexpr const char* kServerHoldsNoShop =
    "the database holds no shop (no tables employee, supplier, category, product and "
    "storeinfo): ims-setup --server CONNINFO DIR makes one; nothing was changed";

// The refusal of a connection string that holds a password: given on a command line it shows in
// the process list, and the shop's ims.ini would keep it.
inline constexpr const char* kConninfoPassword =
    "the connection string holds a password, which would show in the process list and be stored "
    "in ims.ini: put it in libpq's password file (~/.pgpass, mode 0600) instead; nothing was "
    "changed";

// The refusal of a database that already holds a shop's tables.
inline constexpr const char* kServerHoldsTables =
    "the database already holds tables of a shop (employee, supplier, category, product or "
    "storeinfo); nothing was changed";

}  // namespace ims

#include "data/shop_make.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>

#include "data/accounts.h"
#include "data/ini.h"
#include "data/passwords.h"
#include "data/records.h"
#include "data/schema.h"
#include "data/server.h"
#include "data/shop.h"
#include "data/shop_copy.h"
#include "data/shop_pictures.h"

namespace fs = std::filesystem;

namespace ims {

namespace {

constexpr const char* kDemoEmployeeId = "1002";

void wipe(std::string& s) {
    if (!s.empty()) sodium_memzero(s.data(), s.size());
    s.clear();
}

// Twelve characters from an alphabet without look-alikes (no 0/O, 1/l/I), about 70 bits.
std::string random_password() {
    static constexpr std::string_view kAlphabet =
        "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string out;
    for (int i = 0; i < 12; ++i)
        out += kAlphabet[randombytes_uniform(static_cast<std::uint32_t>(kAlphabet.size()))];
    return out;
}

// ---- the folder ----------------------------------------------------------------------

void make_dir(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir)) throw SetupError("cannot create " + dir.string());
}

// A picture already in the folder is the shop's own; it stays.
void copy_pictures(const fs::path& from, const fs::path& to) {
    for (const char* name : kShopPictures) {
        std::error_code ec;
        fs::copy_file(from / name, to / name, fs::copy_options::skip_existing, ec);
        if (ec) throw SetupError("cannot copy " + (from / name).string() + ": " + ec.message());
    }
}

// ---- the records ---------------------------------------------------------------------

// Adds one row given as the values of its table's columns in order (the integer key left out).
void add(Connection& db, Table table, const Row& values) {
    insert_row(db, table, in_column_order(table, values));
}

void fill_demo_records(Connection& db) {
    for (const char* c : {"Groceries", "Beverages", "Snacks", "Household"})
        add(db, Table::category, {c});

    add(db, Table::supplier,
        {"S101", "Greenfield Foods", "0161 555 0101", "Rice, flour, pulses and spices\n"});
    add(db, Table::supplier,
        {"S102", "Riverside Drinks", "0161 555 0102",
         "Tea, coffee and soft drinks\nDelivers on Mondays\n"});
    add(db, Table::supplier,
        {"S103", "Brightway Supplies", "0161 555 0103", "Cleaning and household goods\n"});

    const Row products[] = {
        {"Groceries", "Greenfield Foods", "Basmati Rice 5kg", "12.50", "40", "Active"},
        {"Groceries", "Greenfield Foods", "Brown Basmati Rice 1kg", "3.25", "25", "Active"},
        {"Groceries", "Greenfield Foods", "Red Lentils 500g", "1.80", "30", "Active"},
        {"Groceries", "Greenfield Foods", "Plain Flour 1.5kg", "1.15", "0", "Inactive"},
        {"Beverages", "Riverside Drinks", "Black Tea 80 bags", "2.40", "18", "Active"},
        {"Beverages", "Riverside Drinks", "Ground Coffee 250g", "4.75", "12", "Active"},
        {"Beverages", "Riverside Drinks", "Sparkling Water 1L", "0.65", "48", "Active"},
        {"Beverages", "Riverside Drinks", "Mango Juice 1L", "1.99", "0", "Inactive"},
        {"Snacks", "Greenfield Foods", "Salted Peanuts 200g", "1.20", "35", "Active"},
        {"Snacks", "Greenfield Foods", "Oat Biscuits", "1.45", "22", "Active"},
        {"Household", "Brightway Supplies", "Washing-up Liquid", "1.30", "15", "Active"},
        {"Household", "Brightway Supplies", "Kitchen Towels 2 rolls", "2.10", "8", "Inactive"},
    };
    for (const Row& p : products) add(db, Table::product, p);
}

// An account as it is stored: its password hashed.
struct StoredAccount {
    std::string eid, name, utype, pass;
};

// What a new shop is made of besides its folder: the store row's name and address, every
// field filled in, and the accounts as they are stored.
struct ShopRecords {
    StoreDetails store;
    bool demo = false;
    std::vector<StoredAccount> accounts;
};

// The shop's records: the tables, the store row, the accounts and, for the demo, the sample
// records; one transaction, on either engine. `where` is the refusal of a database that
// already holds tables.
void fill_shop(Connection& db, const ShopRecords& records, const std::string& where) {
    const bool demo = records.demo;
    const std::vector<StoredAccount>& accounts = records.accounts;
    WriteTransaction tx(db);
    if (holds_tables(db)) throw SetupError(where);
    create_tables(db);
    add(db, Table::storeinfo,
        {"1", records.store.name, demo ? "LIC-2024-0117" : "LIC-0000", records.store.address});
    for (const StoredAccount& a : accounts) add_account(db, a.eid, a.name, a.utype, a.pass);
    if (demo) fill_demo_records(db);
    tx.commit();
}

std::string already_exists(const fs::path& file) {
    return file.string() + " already exists; nothing was changed";
}

// A regular file of no bytes, not a link: no database yet, and nothing to lose.
bool is_empty_file(const fs::path& file) {
    struct stat info {};
    return ::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0;
}

// The file is created here, exclusively, so a database that appears meanwhile is never
// overwritten; it is removed again if filling it fails. An empty file already there is filled
// instead, and only while it still holds nothing when the write lock is taken.
void write_database(const fs::path& file, const ShopRecords& records) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool made = fd >= 0;
    if (made) {
        ::close(fd);
    } else {
        if (errno != EEXIST)
            throw SetupError("cannot create " + file.string() + ": " + std::strerror(errno));
        // Owner-only like a file made here: it is to hold the password hashes.
        const int existing = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat info {};
        const bool empty = existing >= 0 && ::fstat(existing, &info) == 0 &&
                           S_ISREG(info.st_mode) && info.st_size == 0;
        const bool owner_only = empty && ::fchmod(existing, 0600) == 0;
        const int error = errno;
        if (existing >= 0) ::close(existing);
        if (!empty) throw SetupError(already_exists(file));
        if (!owner_only)
            throw SetupError("cannot make " + file.string() +
                             " the owner's only: " + std::strerror(error));
    }

    try {
        Connection db = open_database(database_file(file.string()));
        fill_shop(db, records, already_exists(file));
    } catch (const SetupError&) {
        throw;  // someone else's database: not ours to remove
    } catch (const std::exception& e) {
        std::error_code ec;
        if (made) fs::remove(file, ec);
        throw SetupError("cannot write " + file.string() + ": " + e.what());
    }
}

void write_server_database(Connection& db, const ShopRecords& records) {
    try {
        fill_shop(db, records, kServerHoldsTables);
    } catch (const SetupError&) {
        throw;
    } catch (const std::exception& e) {
        throw SetupError(std::string("cannot write the shop's tables on the server: ") + e.what());
    }
}

// Everything that can refuse, before the first write: what is in the folder's place, then the
// pictures, then the server.
void refuse_unusable_folder(const NewShop& shop) {
    const fs::path db_file = shop.folder / kDatabaseFile;
    std::error_code ec;
    // Anything at all under that name, even a dangling link or a folder, means hands off; only
    // an empty file holds no shop.
    const fs::file_type there = fs::symlink_status(db_file, ec).type();
    if (there != fs::file_type::not_found && there != fs::file_type::none &&
        !is_empty_file(db_file)) {
        if (!shop.server.empty())
            throw SetupError(db_file.string() +
                             " already exists; --copy-to moves that shop to a server. Nothing "
                             "was changed");
        throw SetupError(already_exists(db_file));
    }
    if (fs::exists(shop.folder, ec) && !fs::is_directory(shop.folder, ec))
        throw SetupError(shop.folder.string() + " exists and is not a folder");
    if (!shop.server.empty()) refuse_database_section(shop.folder / kSettingsFile);
}

bool one_line(std::string_view text) {
    return text.find_first_of("\r\n") == std::string_view::npos;
}

// The details given, each empty field its default, checked. The footer lines go to a new
// ims.ini only: one already in the folder stays as it is, so they must be its own.
StoreDetails settled_details(StoreDetails given, const StoreDetails& defaults,
                             const fs::path& ini) {
    const struct {
        std::string& field;
        const std::string& fallback;
        const char* what;
        bool lines;
    } fields[] = {
        {given.name, defaults.name, "the store's name", false},
        {given.address, defaults.address, "the store's address", true},
        {given.web, defaults.web, "the footer's web line", false},
        {given.email, defaults.email, "the footer's email line", false},
    };
    for (const auto& f : fields) {
        if (f.field.empty()) f.field = f.fallback;
        if (!server_can_hold(f.field))
            throw SetupError(std::string(f.what) + " is not UTF-8 text; nothing was changed");
        if (!f.lines && !one_line(f.field))
            throw SetupError(std::string(f.what) + " must be one line; nothing was changed");
    }
    if (given.address.back() != '\n') given.address += '\n';
    // As write_default_settings decides whether the file is there.
    std::error_code ec;
    if (fs::exists(ini, ec) && (given.web != defaults.web || given.email != defaults.email))
        throw SetupError(ini.string() +
                         " is already there and stays as it is: change the footer's web and email "
                         "lines there; nothing was changed");
    return given;
}

MadeShop made(const NewShop& shop, const std::function<std::string()>& admin_password,
              const std::function<void(StoreDetails&, const StoreDetails&)>& store_details) {
    refuse_unusable_folder(shop);
    MadeShop result;
    result.pictures = picture_source(shop.program_folder);
    std::optional<Connection> server;
    if (!shop.server.empty()) server.emplace(reach_new_server(shop.server));

    const fs::path ini = shop.folder / kSettingsFile;
    const StoreDetails defaults = store_defaults(shop.folder, shop.demo);
    StoreDetails given = shop.store;
    if (store_details) store_details(given, defaults);
    ShopRecords records{settled_details(std::move(given), defaults, ini), shop.demo, {}};

    init_crypto();
    std::vector<StoredAccount>& stored = records.accounts;
    if (shop.demo) {
        result.accounts.push_back({kFirstAdminId, "Administrator", "Admin", random_password()});
        result.accounts.push_back({kDemoEmployeeId, "Sam Taylor", "Employee", random_password()});
        for (const MadeAccount& a : result.accounts)
            stored.push_back({a.eid, a.name, a.utype, hash_password(a.password)});
    } else {
        std::string asked = admin_password ? admin_password() : std::string();
        if (const std::optional<std::string> refused = admin_password_refusal(asked)) {
            wipe(asked);
            throw SetupError(*refused);
        }
        result.accounts.push_back({kFirstAdminId, "Administrator", "Admin", {}});
        const MadeAccount& a = result.accounts.back();
        try {
            stored.push_back({a.eid, a.name, a.utype, hash_password(asked)});
        } catch (...) {
            wipe(asked);
            throw;
        }
        wipe(asked);
    }

    make_dir(shop.folder);
    make_dir(shop.folder / kBillFolderName);
    make_dir(shop.folder / kPictureFolderName);
    copy_pictures(result.pictures, shop.folder / kPictureFolderName);
    if (server) {
        write_server_database(*server, records);
        write_default_settings(ini, records.store.web, records.store.email);
        add_server_setting(ini, shop.server);
    } else {
        write_default_settings(ini, records.store.web, records.store.email);
        write_database(shop.folder / kDatabaseFile, records);
    }
    return result;
}

// ---- ims.ini ---------------------------------------------------------------------------

// Plain INI text as QSettings reads it: a quoted value keeps its commas and turns \n into a
// line break. The footer's lines come between the two parts.
constexpr const char* kDefaultSettingsHead =
    "; Settings of this shop, read by ims when it starts.\n"
    "\n"
    "[login]\n"
    "; The notice under the login box; \\n starts a new line (four lines fit).\n"
    "notice=\"Welcome! Log in with your employee ID.\\nForgot your password?\\n"
    "Ask the shop manager to reset it.\"\n"
    "\n"
    "[footer]\n"
    "; Shown at the bottom of the billing window.\n";
constexpr const char* kDefaultSettingsTail =
    "\n"
    "[print]\n"
    "; The program that prints a bill; the text file to print is added as its last argument.\n"
    "command=lp\n";

}  // namespace

std::optional<std::string> admin_password_refusal(std::string_view password) {
    if (password.empty()) return "the password must not be empty";
    // Characters, not bytes: every byte but the continuation bytes of UTF-8 starts one.
    const auto starts = std::count_if(password.begin(), password.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
    });
    if (static_cast<std::size_t>(starts) < kAdminPasswordMin) return kAdminPasswordShort;
    return std::nullopt;
}

StoreDetails store_defaults(bool demo) {
    const ShopSettings footer;
    if (demo)
        return {"Brelvane Corner Shop", "12 Market Street\nRiverside\n", footer.web_address,
                footer.support_email};
    return {"My Shop", "1 Main Street\nYour Town\n", footer.web_address, footer.support_email};
}

StoreDetails store_defaults(const fs::path& folder, bool demo) {
    StoreDetails defaults = store_defaults(demo);
    const ShopSettings own = Shop(folder).settings();
    defaults.web = own.web_address;
    defaults.email = own.support_email;
    return defaults;
}

MadeShop make_shop(
    const NewShop& shop, const std::function<std::string()>& admin_password,
    const std::function<void(StoreDetails& given, const StoreDetails& defaults)>& store_details) {
    try {
        return made(shop, admin_password, store_details);
    } catch (const SetupError&) {
        throw;
    } catch (const std::exception& e) {
        throw SetupError(e.what());
    }
}

void write_default_settings(const fs::path& ini) {
    const ShopSettings defaults;
    write_default_settings(ini, defaults.web_address, defaults.support_email);
}

void write_default_settings(const fs::path& ini, const std::string& web, const std::string& email) {
    std::error_code ec;
    if (fs::exists(ini, ec)) return;
    std::ofstream out(ini, std::ios::binary);
    out << kDefaultSettingsHead << "web=" << ini_text(web) << "\nemail=" << ini_text(email) << '\n'
        << kDefaultSettingsTail;
    out.close();
    if (!out) throw SetupError("cannot write " + ini.string());
}

void refuse_database_section(const fs::path& ini) {
    if (Shop(ini.parent_path()).settings().database_section)
        throw SetupError(ini.string() + " already has a [database] section; nothing was changed");
}

void add_server_setting(const fs::path& ini, const std::string& conninfo) {
    write_default_settings(ini);
    std::error_code ec;
    fs::permissions(ini, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace,
                    ec);
    if (ec) throw SetupError("cannot make " + ini.string() + " private: " + ec.message());
    std::ofstream out(ini, std::ios::binary | std::ios::app);
    out << "\n[database]\n"
           "; The shop's tables are on this PostgreSQL server: a libpq connection string.\n"
           "; A password belongs in libpq's password file (~/.pgpass), never here.\n"
           "server="
        << ini_text(conninfo) << '\n';
    out.close();
    if (!out) throw SetupError("cannot write " + ini.string());
}

Connection reach_server(const std::string& conninfo) {
    try {
        if (conninfo_holds_password(conninfo)) throw SetupError(kConninfoPassword);
    } catch (const OpenError& e) {  // libpq would not load
        throw SetupError(std::string("cannot reach the database server: ") + e.what());
    }
    Connection db = [&] {
        try {
            return open_database(database_server(conninfo));
        } catch (const OpenError& e) {
            throw SetupError(std::string("cannot reach the database server: ") + e.what());
        }
    }();
    return db;
}

Connection reach_new_server(const std::string& conninfo) {
    Connection db = reach_server(conninfo);
    if (const std::string encoding = server_encoding(db); encoding != "UTF8")
        throw SetupError("the database's encoding is " + encoding +
                         ", not UTF8 (make it with createdb -E UTF8 -T template0); nothing was "
                         "changed");
    if (holds_tables(db)) throw SetupError(kServerHoldsTables);
    return db;
}

// ---- a till's folder for a shop on a server -------------------------------------------

namespace {

JoinedShop joined(const fs::path& folder, const std::string& conninfo,
                  const fs::path& program_folder) {
    const fs::path db_file = folder / kDatabaseFile;
    std::error_code ec;
    const fs::file_type there = fs::symlink_status(db_file, ec).type();
    if (there != fs::file_type::not_found && there != fs::file_type::none &&
        !is_empty_file(db_file))
        throw SetupError(db_file.string() +
                         " already exists: the folder holds a shop of its own; nothing was "
                         "changed");
    if (fs::exists(folder, ec) && !fs::is_directory(folder, ec))
        throw SetupError(folder.string() + " exists and is not a folder");
    refuse_database_section(folder / kSettingsFile);
    JoinedShop result;
    result.pictures = picture_source(program_folder);

    {
        Connection server = reach_server(conninfo);
        std::vector<std::string> lacking;
        for (const TableDef& t : kTables)
            if (!holds_table(server, t)) lacking.emplace_back(t.name);
        if (!lacking.empty())
            throw SetupError(lacking.size() == std::size(kTables)
                                 ? std::string(kServerHoldsNoShop)
                                 : "the database holds only part of a shop (no table " +
                                       lacking.front() + "); nothing was changed");
        for (const TableDef& t : missing_tables(server)) result.missing.emplace_back(t.name);
    }

    make_dir(folder);
    make_dir(folder / kBillFolderName);
    make_dir(folder / kPictureFolderName);
    copy_pictures(result.pictures, folder / kPictureFolderName);
    add_server_setting(folder / kSettingsFile, conninfo);
    return result;
}

}  // namespace

JoinedShop join_shop(const fs::path& folder, const std::string& conninfo,
                     const fs::path& program_folder) {
    try {
        return joined(folder, conninfo, program_folder);
    } catch (const SetupError&) {
        throw;
    } catch (const std::exception& e) {
        throw SetupError(e.what());
    }
}

}  // namespace ims

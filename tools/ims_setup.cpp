// ims-setup: prepares a shop folder for the till, backs it up, restores it, and lets an
// administrator back in.
//
//   ims-setup [--demo] [--server CONNINFO] DIR
//   ims-setup --copy-to CONNINFO DIR
//   ims-setup --backup DIR [ARCHIVE]
//   ims-setup --restore ARCHIVE DIR
//   ims-setup --admin DIR
//
// DIR gets ims.db (the five tables, one store row, an Admin account), bill/, images/ with the
// six pictures and a default ims.ini. The Admin's password is asked twice without echo on a
// terminal, or read from the first line of standard input otherwise. --demo adds sample
// records and an Employee account, makes up both passwords and prints them once. A folder
// that already holds ims.db is refused and left alone, unless that ims.db is an empty file:
// the till leaves one behind when it is started in a folder that is no shop yet.
//
// With --server the tables go to a PostgreSQL server instead (a libpq connection string: a
// database there that holds none of them yet), and ims.ini names it in [database] server=.
// --copy-to moves the shop of DIR to such a server: every row of its ims.db, byte for byte and
// in order, then the server line in ims.ini; ims.db stays as it was, a backup. The connection
// string is never printed: it may hold a password.
//
// --backup writes one archive of the shop (data/backup.h) and checks it; --restore checks an
// archive and puts it in place, keeping what it replaces; --admin sets a new password for an
// Admin account, or adds one (the ID and the password are asked for, or read from the first
// two lines of standard input). --admin works on a server shop's tables too; a server shop's
// backup is the server's (pg_dump), so --backup refuses one.

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "data/accounts.h"
#include "data/backup.h"
#include "data/clock.h"
#include "data/db.h"
#include "data/passwords.h"
#include "data/records.h"
#include "data/schema.h"
#include "data/server.h"
#include "data/shop_copy.h"

namespace fs = std::filesystem;

namespace {

constexpr std::array<const char*, 6> kPictures = {"catlogin.jpg", "brelvane.png", "menu_im.png",
                                                  "cat.jpg",      "kitten.jpg",   "kitten2.jpg"};

constexpr const char* kAdminId = "1001";
constexpr const char* kEmployeeId = "1002";

// Thrown for every failure that ends the run; main prints it as one line.
struct SetupError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string shown(const fs::path& p) {
    return p.string();
}

// ---- where the pictures come from ------------------------------------------------------

fs::path executable_dir(const char* argv0) {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) self = fs::absolute(argv0, ec);
    return self.parent_path();
}

// IMS_ASSETS, when set, is the only place looked at, so a wrong override is reported rather
// than quietly replaced. Otherwise the install this program belongs to (wherever it was
// moved), then the configured install location, then the source tree.
fs::path picture_dir(const char* argv0) {
    if (const char* env = std::getenv("IMS_ASSETS"); env != nullptr && *env != '\0') {
        std::error_code ec;
        if (!fs::is_directory(env, ec))
            throw SetupError(std::string("IMS_ASSETS names no folder: ") + env);
        return env;
    }
    const std::vector<fs::path> candidates = {
        (executable_dir(argv0) / ".." / "share" / "ims" / "images").lexically_normal(),
        IMS_INSTALLED_ASSETS,
        IMS_SOURCE_ASSETS,
    };
    for (const fs::path& dir : candidates) {
        std::error_code ec;
        if (fs::is_directory(dir, ec)) return dir;
    }
    throw SetupError("cannot find the pictures (looked in " + shown(candidates[0]) + ", " +
                     shown(candidates[1]) + " and " + shown(candidates[2]) +
                     "); set IMS_ASSETS to the folder that holds them");
}

void check_pictures(const fs::path& dir) {
    for (const char* name : kPictures) {
        std::error_code ec;
        if (!fs::is_regular_file(dir / name, ec))
            throw SetupError("picture missing: " + shown(dir / name));
    }
}

// ---- passwords -----------------------------------------------------------------------

// Echo comes back even when the user gives up with Ctrl-C at the prompt.
termios g_saved_terminal;
volatile std::sig_atomic_t g_terminal_changed = 0;

extern "C" void restore_terminal_and_quit(int sig) {
    if (g_terminal_changed) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
    constexpr char nl = '\n';
    (void)!write(STDERR_FILENO, &nl, 1);
    _exit(128 + sig);
}

std::string strip_line_end(std::string line) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::string read_line_without_echo(const char* prompt) {
    if (tcgetattr(STDIN_FILENO, &g_saved_terminal) != 0)
        throw SetupError("cannot switch the terminal's echo off");
    termios quiet = g_saved_terminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;

    struct sigaction act = {};
    act.sa_handler = restore_terminal_and_quit;
    sigemptyset(&act.sa_mask);
    struct sigaction old_int = {};
    struct sigaction old_term = {};
    sigaction(SIGINT, &act, &old_int);
    sigaction(SIGTERM, &act, &old_term);
    g_terminal_changed = 1;
    // Echo goes off before the prompt shows, so nothing typed after it can appear; a terminal
    // that refuses is never asked for a password it would show.
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) {
        g_terminal_changed = 0;
        sigaction(SIGINT, &old_int, nullptr);
        sigaction(SIGTERM, &old_term, nullptr);
        throw SetupError("cannot switch the terminal's echo off");
    }
    std::cerr << prompt << std::flush;

    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line));

    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
    g_terminal_changed = 0;
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGTERM, &old_term, nullptr);
    if (!got) std::cerr << '\n';
    return strip_line_end(line);
}

void wipe(std::string& s) {
    if (!s.empty()) sodium_memzero(s.data(), s.size());
    s.clear();
}

// Asked twice on a terminal; otherwise the next line of standard input (`line` tells which
// one it is in the error message).
std::string admin_password(const std::string& prompt = "Password for the Admin account: ",
                           const char* line = "first") {
    std::string first;
    if (isatty(STDIN_FILENO)) {
        first = read_line_without_echo(prompt.c_str());
        if (first.empty()) throw SetupError("the password must not be empty");
        std::string again = read_line_without_echo("The same password again: ");
        const bool same = first == again;
        wipe(again);
        if (!same) {
            wipe(first);
            throw SetupError("the two passwords differ");
        }
    } else {
        std::getline(std::cin, first);
        first = strip_line_end(first);
        if (first.empty())
            throw SetupError(std::string("the password must not be empty (give it on the ") + line +
                             " line of input)");
    }
    return first;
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
    if (ec || !fs::is_directory(dir)) throw SetupError("cannot create " + shown(dir));
}

// A picture or settings file already in the folder is the shop's own; it stays.
void copy_pictures(const fs::path& from, const fs::path& to) {
    for (const char* name : kPictures) {
        std::error_code ec;
        fs::copy_file(from / name, to / name, fs::copy_options::skip_existing, ec);
        if (ec) throw SetupError("cannot copy " + shown(from / name) + ": " + ec.message());
    }
}

// Plain INI text as QSettings reads it: a quoted value keeps its commas and turns \n into a
// line break.
constexpr const char* kDefaultSettings =
    "; Settings of this shop, read by ims when it starts.\n"
    "\n"
    "[login]\n"
    "; The notice under the login box; \\n starts a new line (four lines fit).\n"
    "notice=\"Welcome! Log in with your employee ID.\\nForgot your password?\\n"
    "Ask the shop manager to reset it.\"\n"
    "\n"
    "[footer]\n"
    "; Shown at the bottom of the billing window.\n"
    "web=www.example.com\n"
    "email=support@example.com\n"
    "\n"
    "[print]\n"
    "; The program that prints a bill; the text file to print is added as its last argument.\n"
    "command=lp\n";

void write_settings(const fs::path& file) {
    std::error_code ec;
    if (fs::exists(file, ec)) return;
    std::ofstream out(file, std::ios::binary);
    out << kDefaultSettings;
    out.close();
    if (!out) throw SetupError("cannot write " + shown(file));
}

// ---- the server line of ims.ini --------------------------------------------------------
//
// A shop on a server names it in ims.ini as [database] server="CONNINFO", quoted as QSettings
// reads it (the program reads it with the rest of its settings, kit/settings.h). The line is
// what tells a server shop from one on ims.db: a backup of a server shop is the server's to
// make (pg_dump with that connection string), not a copy of ims.db.

bool is_section(std::string_view line, std::string_view name) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
        line.remove_suffix(1);
    return line.size() == name.size() + 2 && line.front() == '[' && line.back() == ']' &&
           line.substr(1, name.size()) == name;
}

// Whether the settings file already has a [database] section (then it is not ours to change).
bool has_database_section(const fs::path& ini) {
    std::ifstream in(ini, std::ios::binary);
    for (std::string line; std::getline(in, line);)
        if (is_section(line, "database")) return true;
    return false;
}

std::string quoted_setting(const std::string& value) {
    std::string out = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

// Adds the [database] section at the end of the settings, writing the default settings first
// when the folder has none.
void write_server_setting(const fs::path& ini, const std::string& conninfo) {
    write_settings(ini);
    std::ofstream out(ini, std::ios::binary | std::ios::app);
    out << "\n[database]\n"
           "; The shop's tables are on this PostgreSQL server: a libpq connection string.\n"
           "; A password belongs in libpq's password file (~/.pgpass), never here.\n"
           "server="
        << quoted_setting(conninfo) << '\n';
    out.close();
    if (!out) throw SetupError("cannot write " + shown(ini));
}

// The refusals a folder meets before a server is named in its settings.
void check_settings_name_no_server(const fs::path& ini) {
    if (has_database_section(ini))
        throw SetupError(shown(ini) + " already has a [database] section; nothing was changed");
}

// The server a shop folder's settings name, in the forms QSettings reads for one text: quoted
// (with \" and \\ inside), or plain; nothing when there is none.
std::optional<std::string> server_setting(const fs::path& ini) {
    std::ifstream in(ini, std::ios::binary);
    bool in_database = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string_view l = line;
        while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
        if (!l.empty() && l.front() == '[') {
            in_database = is_section(l, "database");
            continue;
        }
        if (!in_database || l.substr(0, 6) != "server") continue;
        l.remove_prefix(6);
        while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
        if (l.empty() || l.front() != '=') continue;
        l.remove_prefix(1);
        while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
        while (!l.empty() && (l.back() == ' ' || l.back() == '\t')) l.remove_suffix(1);
        if (l.empty() || l.front() != '"') return std::string(l);
        std::string value;
        for (std::size_t i = 1; i < l.size() && l[i] != '"'; ++i) {
            if (l[i] == '\\' && i + 1 < l.size()) ++i;
            value += l[i];
        }
        return value;
    }
    return std::nullopt;
}

// ---- the database --------------------------------------------------------------------

struct Account {
    std::string eid, name, utype, password;
};

// Adds one row given as the values of its table's columns in order (the integer key left out).
void add(ims::Connection& db, ims::Table table, const ims::Row& values) {
    ims::insert_row(db, table, ims::in_column_order(table, values));
}

void fill_demo_records(ims::Connection& db) {
    for (const char* c : {"Groceries", "Beverages", "Snacks", "Household"})
        add(db, ims::Table::category, {c});

    add(db, ims::Table::supplier,
        {"S101", "Greenfield Foods", "0161 555 0101", "Rice, flour, pulses and spices\n"});
    add(db, ims::Table::supplier,
        {"S102", "Riverside Drinks", "0161 555 0102",
         "Tea, coffee and soft drinks\nDelivers on Mondays\n"});
    add(db, ims::Table::supplier,
        {"S103", "Brightway Supplies", "0161 555 0103", "Cleaning and household goods\n"});

    const ims::Row products[] = {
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
    for (const ims::Row& p : products) add(db, ims::Table::product, p);
}

// The shop's records: the five tables, the store row, the accounts and, for the demo, the
// sample records; one transaction, on either engine.
void fill_shop(ims::Connection& db, const std::vector<Account>& accounts, bool demo,
               const std::string& where) {
    ims::WriteTransaction tx(db);
    if (ims::holds_tables(db)) throw SetupError(where);
    ims::create_tables(db);
    if (demo)
        add(db, ims::Table::storeinfo,
            {"1", "Brelvane Corner Shop", "LIC-2024-0117", "12 Market Street\nRiverside\n"});
    else
        add(db, ims::Table::storeinfo, {"1", "My Shop", "LIC-0000", "1 Main Street\nYour Town\n"});
    for (const Account& a : accounts) {
        // An empty address is one line break, as the employee screen saves one.
        ims::insert_row(db, ims::Table::employee,
                        {{"eid", a.eid},
                         {"name", a.name},
                         {"email", ""},
                         {"gender", "Select"},
                         {"contact", ""},
                         {"dob", ""},
                         {"doj", ""},
                         {"pass", ims::hash_password(a.password)},
                         {"utype", a.utype},
                         {"address", "\n"},
                         {"salary", ""}});
    }
    if (demo) fill_demo_records(db);
    tx.commit();
}

[[noreturn]] void refuse_existing(const fs::path& file) {
    throw SetupError(shown(file) + " already exists; nothing was changed");
}

// A regular file of no bytes, not a link: no database yet, and nothing to lose.
bool is_empty_file(const fs::path& file) {
    struct stat info {};
    return ::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0;
}

// The file is created here, exclusively, so a database that appears meanwhile is never
// overwritten; it is removed again if filling it fails. An empty file already there is filled
// instead, and only while it still holds nothing when the write lock is taken.
void write_database(const fs::path& file, const std::vector<Account>& accounts, bool demo) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool made = fd >= 0;
    if (made) {
        ::close(fd);
    } else {
        if (errno != EEXIST)
            throw SetupError("cannot create " + shown(file) + ": " + std::strerror(errno));
        // Owner-only like a file made here: it is to hold the password hashes.
        const int existing = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat info {};
        const bool empty = existing >= 0 && ::fstat(existing, &info) == 0 &&
                           S_ISREG(info.st_mode) && info.st_size == 0;
        const bool owner_only = empty && ::fchmod(existing, 0600) == 0;
        const int error = errno;
        if (existing >= 0) ::close(existing);
        if (!empty) refuse_existing(file);
        if (!owner_only)
            throw SetupError("cannot make " + shown(file) +
                             " the owner's only: " + std::strerror(error));
    }

    try {
        ims::Connection db = ims::open_database(ims::database_file(file.string()));
        fill_shop(db, accounts, demo, shown(file) + " already exists; nothing was changed");
    } catch (const SetupError&) {
        throw;  // someone else's database: not ours to remove
    } catch (const std::exception& e) {
        std::error_code ec;
        if (made) fs::remove(file, ec);
        throw SetupError("cannot write " + shown(file) + ": " + e.what());
    }
}

// ---- a shop on a server -------------------------------------------------------------

constexpr const char* kServerHoldsTables =
    "the database already holds tables of a shop (employee, supplier, category, product or "
    "storeinfo); nothing was changed";

// Connects and checks the database before anything is written: UTF-8, since a shop's texts
// are, and none of the five tables there yet.
ims::Connection reach_server(const std::string& conninfo) {
    ims::Connection db = [&] {
        try {
            return ims::open_database(ims::database_server(conninfo));
        } catch (const ims::OpenError& e) {
            throw SetupError(std::string("cannot reach the database server: ") + e.what());
        }
    }();
    if (const std::string encoding = ims::server_encoding(db); encoding != "UTF8")
        throw SetupError("the database's encoding is " + encoding +
                         ", not UTF8 (make it with createdb -E UTF8 -T template0); nothing was "
                         "changed");
    if (ims::holds_tables(db)) throw SetupError(kServerHoldsTables);
    return db;
}

void write_server_database(ims::Connection& db, const std::vector<Account>& accounts, bool demo) {
    try {
        fill_shop(db, accounts, demo, kServerHoldsTables);
    } catch (const SetupError&) {
        throw;
    } catch (const std::exception& e) {
        throw SetupError(std::string("cannot write the shop's tables on the server: ") + e.what());
    }
}

// --copy-to: every row of DIR's ims.db to new tables on the server, then the server line in
// ims.ini. Everything that can refuse comes first; a failure while copying leaves the server as
// it was (one transaction) and the folder untouched.
int copy_shop(const std::string& conninfo, const fs::path& dir) {
    const fs::path db_file = dir / "ims.db";
    std::error_code ec;
    if (fs::symlink_status(db_file, ec).type() != fs::file_type::regular)
        throw SetupError(shown(db_file) + " is no shop database to copy; nothing was changed");
    check_settings_name_no_server(dir / "ims.ini");

    ims::ShopRows shop;
    try {
        ims::Connection file = ims::open_database(ims::database_file(db_file.string()));
        shop = ims::read_shop(file);
    } catch (const std::exception& e) {
        throw SetupError("cannot read " + shown(db_file) + ": " + e.what());
    }
    if (const auto bad = ims::unstorable(shop))
        throw SetupError("cannot copy " + shown(db_file) + ": row " + std::to_string(bad->row) +
                         " of " + bad->table + ", column " + bad->column + ", holds " + bad->why +
                         ", which the server cannot store; nothing was changed");

    ims::Connection server = reach_server(conninfo);
    try {
        ims::WriteTransaction tx(server);
        if (ims::holds_tables(server)) throw SetupError(kServerHoldsTables);
        ims::write_shop(server, shop);
        tx.commit();
    } catch (const SetupError&) {
        throw;
    } catch (const std::exception& e) {
        throw SetupError(std::string("cannot copy the shop to the server: ") + e.what() +
                         "; nothing was changed");
    }
    write_server_setting(dir / "ims.ini", conninfo);

    std::cout << "Copied the shop of " << shown(dir) << " to the database server:";
    const char* separator = " ";
    for (const ims::TableRows& t : shop) {
        std::cout << separator << ims::table_def(t.table).name << " " << t.rows.size()
                  << (t.rows.size() == 1 ? " row" : " rows");
        separator = ", ";
    }
    std::cout << ".\nThe shop now uses the server; " << shown(db_file) << " is left as it was.\n";
    return 0;
}

constexpr const char* kUsage =
    "usage: ims-setup [--demo] [--server CONNINFO] DIR\n"
    "       ims-setup --copy-to CONNINFO DIR\n"
    "       ims-setup --backup DIR [ARCHIVE]\n"
    "       ims-setup --restore ARCHIVE DIR\n"
    "       ims-setup --admin DIR\n";

int usage() {
    std::cerr << kUsage;
    return 2;
}

// ---- backup, restore and a way back in -------------------------------------------------

void print_contents(const ims::BackupContents& c) {
    std::cout << "  ims.db    " << c.database_bytes << " bytes, integrity check ok:";
    const char* sep = " ";
    for (const ims::TableCount& t : c.tables) {
        std::cout << sep << t.rows << ' ' << t.table;
        sep = ", ";
    }
    std::cout << " rows\n";
    std::cout << "  ims.ini   " << (c.settings ? "kept" : "none (the defaults apply)") << '\n';
    std::cout << "  bill/     " << c.bills.size() << (c.bills.size() == 1 ? " bill" : " bills")
              << '\n';
    std::cout << "  images/   " << c.pictures.size()
              << (c.pictures.size() == 1 ? " picture" : " pictures") << '\n';
}

bool is_option(const std::string& arg) {
    return !arg.empty() && arg[0] == '-';
}

int run_backup(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2 || is_option(args[0]) ||
        (args.size() == 2 && is_option(args[1])))
        return usage();
    ims::init_crypto();
    const fs::path shop = args[0];
    // The tables of a shop on a server are the server's to back up, with its own tools.
    if (server_setting(shop / "ims.ini"))
        throw SetupError(shown(shop) +
                         " keeps its tables on the database server its ims.ini names: back them "
                         "up there (pg_dump with that connection string); nothing was written");
    const fs::path archive = args.size() == 2
                                 ? fs::path(args[1])
                                 : fs::path(ims::default_backup_name(ims::system_now()));
    const ims::BackupReport report = ims::backup_shop(shop, archive);
    std::cout << "Backup of " << shown(shop) << " written to " << shown(archive) << " ("
              << fs::file_size(archive) << " bytes) and checked: read back whole, the database's "
              << "integrity check passed, every file the same byte for byte as in the shop.\n"
              << "It holds:\n";
    print_contents(report.contents);
    for (const std::string& name : report.skipped)
        std::cout << "Not backed up (not a plain file): " << name << '\n';
    return 0;
}

int run_restore(const std::vector<std::string>& args) {
    if (args.size() != 2 || is_option(args[0]) || is_option(args[1])) return usage();
    ims::init_crypto();
    const fs::path archive = args[0], dir = args[1];
    const ims::RestoreReport report = ims::restore_shop(archive, dir);
    std::cout << "Restored " << shown(dir) << " from " << shown(archive)
              << " (checked whole first). It holds:\n";
    print_contents(report.contents);
    if (report.moved.empty()) {
        std::cout << "Nothing was replaced.\n";
    } else {
        std::cout << "What it replaced is kept in " << shown(report.kept) << ":";
        for (const std::string& name : report.moved) std::cout << ' ' << name;
        std::cout << '\n';
    }
    return 0;
}

std::string account_id() {
    std::string id;
    if (isatty(STDIN_FILENO)) std::cerr << "ID of the Admin account: " << std::flush;
    std::getline(std::cin, id);
    id = strip_line_end(id);
    if (id.empty()) throw SetupError("the account ID must not be empty; nothing was changed");
    return id;
}

// The one way back into the back office once every Admin password is forgotten: a new password
// for an Admin account, or a new Admin account. Nothing else in the shop changes.
int run_admin(const std::vector<std::string>& args) {
    if (args.size() != 1 || is_option(args[0])) return usage();
    const fs::path dir = args[0];
    const fs::path db_file = dir / "ims.db";
    // A shop on a server has its accounts there.
    const std::optional<std::string> server = server_setting(dir / "ims.ini");
    std::error_code ec;
    if (!server && (!fs::is_regular_file(db_file, ec) || fs::file_size(db_file, ec) == 0))
        throw SetupError(shown(dir) +
                         " holds no shop (no ims.db, or an empty one); nothing was changed");
    ims::init_crypto();
    ims::Connection db = [&] {
        if (!server) return ims::open_database(ims::database_file(db_file.string()));
        try {
            return ims::open_database(ims::database_server(*server));
        } catch (const ims::OpenError& e) {
            throw SetupError(std::string("cannot reach the database server: ") + e.what());
        }
    }();
    const std::string id = account_id();
    const std::optional<ims::Account> account = ims::find_account(db, id);
    if (account && account->utype != "Admin")
        throw SetupError("the account " + id + " is of user type " + account->utype +
                         ", not Admin; nothing was changed");
    if (!account) std::cerr << "No account " << id << " yet: it is added, of user type Admin.\n";
    std::string password = admin_password("New password for " + id + ": ", "second");
    const std::string hash = ims::hash_password(password);
    wipe(password);
    switch (ims::set_admin_password(db, id, hash)) {
        case ims::AdminChange::NewPassword:
            std::cout << "The Admin account " << id << " has a new password.\n";
            break;
        case ims::AdminChange::Added:
            std::cout << "Added the Admin account " << id
                      << "; log in with the password you chose.\n";
            break;
        case ims::AdminChange::NotAnAdmin:  // changed since it was looked up
            throw SetupError("the account " + id +
                             " is not of user type Admin; nothing was changed");
    }
    return 0;
}

int run(int argc, char** argv) {
    if (argc >= 2) {
        const std::string_view option = argv[1];
        const std::vector<std::string> rest(argv + 2, argv + argc);
        if (option == "--backup") return run_backup(rest);
        if (option == "--restore") return run_restore(rest);
        if (option == "--admin") return run_admin(rest);
    }
    bool demo = false;
    std::optional<std::string> server;
    std::optional<std::string> copy_to;
    std::optional<fs::path> dir;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--demo" && !dir) {
            demo = true;
        } else if ((arg == "--server" || arg == "--copy-to") && !dir) {
            if (i + 1 == argc) return usage();
            (arg == "--server" ? server : copy_to) = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            std::cout
                << kUsage
                << "\n"
                   "  [--demo] DIR     prepares DIR as a shop folder: ims.db, bill/, images/ and\n"
                   "                   ims.ini; --demo adds sample records and accounts\n"
                   "  --server CONNINFO\n"
                   "                   with [--demo] DIR: keeps the shop's tables on the\n"
                   "                   PostgreSQL server that the libpq connection string\n"
                   "                   CONNINFO names (\"host=... dbname=...\" or\n"
                   "                   \"postgresql://...\"), in a database that holds none of\n"
                   "                   them yet, instead of ims.db; ims.ini names the server\n"
                   "  --copy-to CONNINFO DIR\n"
                   "                   moves the shop in DIR to such a server: every row of\n"
                   "                   DIR/ims.db goes to new tables there, then ims.ini names\n"
                   "                   the server; ims.db is left as it was\n"
                   "  --backup DIR [ARCHIVE]\n"
                   "                   writes one archive of the shop in DIR (its database, "
                   "bills,\n"
                   "                   ims.ini and pictures) while the tills go on selling, "
                   "checks\n"
                   "                   it and prints what it holds; ARCHIVE defaults to\n"
                   "                   ims-backup-{date}-{time}.tar here\n"
                   "  --restore ARCHIVE DIR\n"
                   "                   checks ARCHIVE whole, then restores it into DIR (a new "
                   "folder\n"
                   "                   or an existing shop), keeping what it replaces in\n"
                   "                   DIR/replaced-{date}-{time}/\n"
                   "  --admin DIR      a new password for an Admin account, or a new Admin "
                   "account,\n"
                   "                   in the shop in DIR; nothing else changes\n"
                   "\n"
                   "Passwords are asked twice without echo on a terminal, or read from standard\n"
                   "input (--admin: the account ID on the first line, the password on the "
                   "second).\n"
                   "See ims-setup(1).\n";
            return 0;
        } else if (!arg.empty() && arg[0] == '-' && !dir) {
            return usage();
        } else if (!dir) {
            dir = fs::path(arg);
        } else {
            return usage();
        }
    }
    if (!dir || dir->empty()) return usage();
    if (copy_to && (server || demo)) return usage();
    if (copy_to) return copy_shop(*copy_to, *dir);

    // Everything that can refuse comes before the first write.
    const fs::path db_file = *dir / "ims.db";
    std::error_code ec;
    // Anything at all under that name, even a dangling link or a folder, means hands off; only
    // an empty file holds no shop.
    const fs::file_type there = fs::symlink_status(db_file, ec).type();
    if (there != fs::file_type::not_found && there != fs::file_type::none &&
        !is_empty_file(db_file)) {
        if (server)
            throw SetupError(shown(db_file) +
                             " already exists; --copy-to moves that shop to a server. Nothing "
                             "was changed");
        refuse_existing(db_file);
    }
    if (fs::exists(*dir, ec) && !fs::is_directory(*dir, ec))
        throw SetupError(shown(*dir) + " exists and is not a folder");
    if (server) check_settings_name_no_server(*dir / "ims.ini");

    const fs::path pictures = picture_dir(argv[0]);
    check_pictures(pictures);
    std::optional<ims::Connection> server_db;
    if (server) server_db.emplace(reach_server(*server));

    ims::init_crypto();
    std::vector<Account> accounts;
    if (demo) {
        accounts.push_back({kAdminId, "Administrator", "Admin", random_password()});
        accounts.push_back({kEmployeeId, "Sam Taylor", "Employee", random_password()});
    } else {
        accounts.push_back({kAdminId, "Administrator", "Admin", admin_password()});
    }

    make_dir(*dir);
    make_dir(*dir / "bill");
    make_dir(*dir / "images");
    copy_pictures(pictures, *dir / "images");
    if (server_db) {
        write_server_database(*server_db, accounts, demo);
        write_server_setting(*dir / "ims.ini", *server);
    } else {
        write_settings(*dir / "ims.ini");
        write_database(db_file, accounts, demo);
    }

    std::cout << "Shop folder ready: " << shown(*dir) << " (pictures from " << shown(pictures)
              << ")\n";
    if (server_db) std::cout << "Its tables are on the database server its ims.ini names.\n";
    for (Account& a : accounts) {
        if (demo) std::cout << a.utype << ": ID " << a.eid << "  password " << a.password << '\n';
        wipe(a.password);
    }
    if (demo)
        std::cout << "These passwords are shown only now.\n";
    else
        std::cout << "Log in as ID " << kAdminId << " with the password you chose.\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "ims-setup: " << e.what() << '\n';
        return 1;
    }
}

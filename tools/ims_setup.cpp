// ims-setup: prepares a shop folder for the till.
//
//   ims-setup [--demo] DIR
//
// DIR gets ims.db (the five tables, one store row, an Admin account), bill/, images/ with the
// six pictures and a default ims.ini. The Admin's password is asked twice without echo on a
// terminal, or read from the first line of standard input otherwise. --demo adds sample
// records and an Employee account, makes up both passwords and prints them once. A folder
// that already holds ims.db is refused and left alone, unless that ims.db is an empty file:
// the till leaves one behind when it is started in a folder that is no shop yet.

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

#include "data/db.h"
#include "data/passwords.h"
#include "data/records.h"
#include "data/schema.h"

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

std::string admin_password() {
    std::string first;
    if (isatty(STDIN_FILENO)) {
        first = read_line_without_echo("Password for the Admin account: ");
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
            throw SetupError("the password must not be empty (give it on the first line of input)");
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
        ims::Connection db = ims::connect(ims::database_file(file.string()));
        ims::WriteTransaction tx(db);
        if (ims::holds_tables(db)) refuse_existing(file);
        ims::create_tables(db);
        if (demo)
            add(db, ims::Table::storeinfo,
                {"1", "Brelvane Corner Shop", "LIC-2024-0117", "12 Market Street\nRiverside\n"});
        else
            add(db, ims::Table::storeinfo,
                {"1", "My Shop", "LIC-0000", "1 Main Street\nYour Town\n"});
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
    } catch (const SetupError&) {
        throw;  // someone else's database: not ours to remove
    } catch (const std::exception& e) {
        std::error_code ec;
        if (made) fs::remove(file, ec);
        throw SetupError("cannot write " + shown(file) + ": " + e.what());
    }
}

int usage() {
    std::cerr << "usage: ims-setup [--demo] DIR\n";
    return 2;
}

int run(int argc, char** argv) {
    bool demo = false;
    std::optional<fs::path> dir;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--demo" && !dir) {
            demo = true;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << "usage: ims-setup [--demo] DIR\n"
                         "Prepares DIR as a shop folder: ims.db, bill/, images/ and ims.ini.\n";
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

    // Everything that can refuse comes before the first write.
    const fs::path db_file = *dir / "ims.db";
    std::error_code ec;
    // Anything at all under that name, even a dangling link or a folder, means hands off; only
    // an empty file holds no shop.
    const fs::file_type there = fs::symlink_status(db_file, ec).type();
    if (there != fs::file_type::not_found && there != fs::file_type::none &&
        !is_empty_file(db_file))
        refuse_existing(db_file);
    if (fs::exists(*dir, ec) && !fs::is_directory(*dir, ec))
        throw SetupError(shown(*dir) + " exists and is not a folder");

    const fs::path pictures = picture_dir(argv[0]);
    check_pictures(pictures);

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
    write_settings(*dir / "ims.ini");
    write_database(db_file, accounts, demo);

    std::cout << "Shop folder ready: " << shown(*dir) << " (pictures from " << shown(pictures)
              << ")\n";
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

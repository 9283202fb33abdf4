// ims-setup: prepares a shop folder for the till, backs it up, restores it, and lets an
// administrator back in.
//
//   ims-setup [--demo] [--server CONNINFO] [--store-name TEXT] [--address TEXT] [--web TEXT]
//             [--email TEXT] DIR|--shop
//   ims-setup --copy-to CONNINFO DIR
//   ims-setup --join CONNINFO DIR|--shop
//   ims-setup --backup DIR [ARCHIVE]
//   ims-setup --backup --shop [DIR] [ARCHIVE]
//   ims-setup --backup DIR|--shop [DIR] --into [FOLDER] [--keep N]
//   ims-setup --restore ARCHIVE DIR|--shop [--server CONNINFO]
//   ims-setup --admin [--new] DIR|--shop
//   ims-setup --upgrade DIR|--shop
//
// --shop in the place of DIR is the default shop folder, where `ims --shop` works.
//
// DIR gets ims.db (the five tables, one store row, an Admin account), bill/, images/ with the
// six pictures and a default ims.ini. The store's name and address (the store row) and the
// footer's web and email lines (ims.ini) are the options', or asked on a terminal (an empty
// answer takes the default), or else the defaults: nothing more is read from an input that is
// not a terminal. The Admin's password, of at least 8 characters, is asked twice without echo on
// a terminal, or read from the first line of standard input otherwise. --demo adds sample
// records and an Employee account, makes up both passwords and prints them once; it asks
// nothing. A folder
// that already holds ims.db is refused and left alone, unless that ims.db is an empty file:
// the till leaves one behind when it is started in a folder that is no shop yet.
//
// With --server the tables go to a PostgreSQL server instead (a libpq connection string: a
// database there that holds none of them yet), and ims.ini names it in [database] server=.
// --copy-to moves the shop of DIR to such a server: every row of its ims.db, byte for byte and
// in order, then the server line in ims.ini (made 0600); ims.db stays as it was, a backup. Both
// make every table of the catalogue, and refuse a connection string holding a password (it
// would show in the process list): libpq's password file holds it. The connection string is
// never printed. --join makes the folder of one more till of a shop already on a server: bill/,
// images/ and ims.ini naming the server (0600), never ims.db; the server must hold a shop.
//
// --backup writes one archive of the shop (data/backup.h) and checks it; --shop without a DIR
// names the default shop folder, the menu's `ims --shop`. --into writes it under its dated name
// into FOLDER (by default $XDG_DATA_HOME/ims/backups) and --keep then removes the oldest such
// archives there beyond the last N: what the daily timer of the package runs. --restore checks an
// archive and puts it in place, keeping what it replaces; --admin sets a new password for an
// Admin account, or adds one (the ID and the password are asked for, or read from the first
// two lines of standard input). An ID that is no account's is added only once the terminal's
// user says yes, or with --new when the input is not a terminal: a mistyped ID would otherwise
// make one more Admin. --admin works on a server shop's tables too. --backup of a server shop
// takes its tables as one snapshot of the server's, beside the folder's files; --restore with
// --server puts an archive (of either kind of shop) onto an empty server database and makes DIR
// a till's folder naming it.
//
// --upgrade adds the tables of this version that a shop made by an earlier one lacks, and on a
// server the stored folds its searches compare, in one transaction, on either engine, and says
// which.
//
// The work is the core's (data/shop_make.h, shop_copy.h, shop_admin.h, backup.h); this is its
// command line: the arguments, the password prompts and what is printed.

#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/backup.h"
#include "data/clock.h"
#include "data/passwords.h"
#include "data/shop.h"
#include "data/shop_admin.h"
#include "data/shop_copy.h"
#include "data/shop_make.h"
#include "data/shop_pictures.h"
#include "data/terminal_text.h"

namespace fs = std::filesystem;

namespace {

using ims::SetupError;

// Names reach the terminal escaped (a bill's name may hold ESC sequences or bidirectional
// marks that would rewrite or reorder what the administrator reads).
std::string shown(const fs::path& p) {
    return ims::terminal_text(p.string());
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
// one it is in the error message). The core holds it to the Admin password rules; on a terminal
// they are told before it is typed again.
std::string admin_password(const std::string& prompt = "Password for the Admin account: ",
                           const char* line = "first") {
    std::string first;
    if (isatty(STDIN_FILENO)) {
        first = read_line_without_echo(prompt.c_str());
        if (const std::optional<std::string> refused = ims::admin_password_refusal(first)) {
            wipe(first);
            throw SetupError(*refused);
        }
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

// ---- making and copying a shop --------------------------------------------------------

// One line typed on the terminal, shown as it is typed; the end of input is an empty answer.
std::string answer(const std::string& prompt) {
    std::cerr << prompt << std::flush;
    std::string line;
    if (!std::getline(std::cin, line)) std::cerr << '\n';
    return strip_line_end(line);
}

// An address as it is shown in a prompt: its lines one after the other.
std::string on_one_line(std::string text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    for (std::string::size_type at = 0; (at = text.find('\n', at)) != std::string::npos;)
        text.replace(at, 1, " / ");
    return text;
}

// The store's details as the options give them; one given as "" is the default, not asked.
struct StoreOptions {
    ims::StoreDetails values;
    bool name = false, address = false, web = false, email = false;
    bool all() const { return name && address && web && email; }
    bool any() const { return name || address || web || email; }
};

// The store's details not given as options, asked on the terminal; an empty answer is the
// default the prompt shows. The address is asked a line at a time, up to an empty line.
void ask_store_details(const StoreOptions& given, ims::StoreDetails& store,
                       const ims::StoreDetails& defaults) {
    if (given.all()) return;
    std::cerr << "The store, as its bills show it; press Enter for what is in brackets.\n";
    if (!given.name) store.name = answer("Store name [" + defaults.name + "]: ");
    if (!given.address) {
        std::string line = answer("Address, first line [" + on_one_line(defaults.address) + "]: ");
        for (int n = 2; !line.empty(); ++n) {
            store.address += line + '\n';
            line = answer("Address, line " + std::to_string(n) + " [no more lines]: ");
        }
    }
    if (!given.web) store.web = answer("Web line of the footer [" + defaults.web + "]: ");
    if (!given.email) store.email = answer("Email line of the footer [" + defaults.email + "]: ");
}

int make_shop(const fs::path& dir, bool demo, const std::optional<std::string>& server,
              const StoreOptions& store, const char* argv0) {
    ims::NewShop shop{dir, demo, server.value_or(""), ims::running_program_folder(argv0),
                      store.values};
    // The demo asks nothing; an input that is not a terminal gives the password only.
    std::function<void(ims::StoreDetails&, const ims::StoreDetails&)> ask;
    if (!demo && isatty(STDIN_FILENO))
        ask = [&store](ims::StoreDetails& details, const ims::StoreDetails& defaults) {
            ask_store_details(store, details, defaults);
        };
    ims::MadeShop made = ims::make_shop(
        shop, [] { return admin_password(); }, ask);
    std::cout << "Shop folder ready: " << shown(dir) << " (pictures from " << shown(made.pictures)
              << ")\n";
    if (server) std::cout << "Its tables are on the database server its ims.ini names.\n";
    for (ims::MadeAccount& a : made.accounts) {
        if (demo) std::cout << a.utype << ": ID " << a.eid << "  password " << a.password << '\n';
        wipe(a.password);
    }
    if (demo)
        std::cout << "These passwords are shown only now.\n";
    else
        std::cout << "Log in as ID " << made.accounts.front().eid
                  << " with the password you chose.\n";
    return 0;
}

// The connection string is never printed: it may hold a password.
int copy_shop(const std::string& conninfo, const fs::path& dir) {
    const std::vector<ims::CopiedTable> copied = ims::copy_shop_to_server(dir, conninfo);
    std::cout << "Copied the shop of " << shown(dir) << " to the database server:";
    const char* separator = " ";
    for (const ims::CopiedTable& t : copied) {
        std::cout << separator << t.table << " " << t.rows << (t.rows == 1 ? " row" : " rows");
        separator = ", ";
    }
    std::cout << ".\nThe shop now uses the server; " << shown(dir / "ims.db")
              << " is left as it was.\n";
    return 0;
}

constexpr const char* kUsage =
    "usage: ims-setup [--demo] [--server CONNINFO] [--store-name TEXT] [--address TEXT]\n"
    "                 [--web TEXT] [--email TEXT] DIR|--shop\n"
    "       ims-setup --copy-to CONNINFO DIR\n"
    "       ims-setup --join CONNINFO DIR|--shop\n"
    "       ims-setup --backup DIR [ARCHIVE]\n"
    "       ims-setup --backup --shop [DIR] [ARCHIVE]\n"
    "       ims-setup --backup DIR|--shop [DIR] --into [FOLDER] [--keep N]\n"
    "       ims-setup --restore ARCHIVE DIR|--shop [--server CONNINFO]\n"
    "       ims-setup --admin [--new] DIR|--shop\n"
    "       ims-setup --upgrade DIR|--shop\n";

int usage() {
    std::cerr << kUsage;
    return 2;
}

// ---- backup, restore and a way back in -------------------------------------------------

void print_contents(const ims::BackupContents& c) {
    if (c.server)
        std::cout << "  tables    a snapshot of the server's, " << c.database_bytes
                  << " bytes, integrity check ok:";
    else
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

// What --backup is asked to do.
struct BackupRequest {
    fs::path shop;
    std::optional<fs::path> archive;  // none: the dated name, here or in `into`
    std::optional<fs::path> into;     // the folder of kept backups
    std::size_t keep = 0;             // 0: every archive in `into` stays
};

std::optional<std::size_t> count_of(const std::string& text) {
    std::size_t n = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, n);
    if (error != std::errc() || at != end || n == 0 || n > 100000) return std::nullopt;
    return n;
}

// DIR|--shop [DIR] then [ARCHIVE] or --into [FOLDER] [--keep N]. A bare --shop is the default
// shop folder; one name after it is DIR when it is a folder (an archive is never written over
// anything), and ARCHIVE otherwise.
std::optional<BackupRequest> backup_request(const std::vector<std::string>& args) {
    if (args.empty()) return std::nullopt;
    BackupRequest r;
    bool bare_shop = false, into = false;
    std::optional<std::size_t> keep;
    std::vector<fs::path> names;
    if (args[0] == "--shop") {
        bare_shop = true;
    } else if (args[0].rfind("--shop=", 0) == 0 && args[0].size() > 7) {
        r.shop = args[0].substr(7);
    } else if (!is_option(args[0])) {
        r.shop = args[0];
    } else {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--into" && !into) {
            into = true;
            if (i + 1 < args.size() && !is_option(args[i + 1])) r.into = args[++i];
        } else if (arg == "--keep" && !keep && i + 1 < args.size()) {
            if (!(keep = count_of(args[++i]))) return std::nullopt;
        } else if (is_option(arg) || into || keep || arg.empty()) {
            return std::nullopt;
        } else {
            names.push_back(arg);
        }
    }
    if (keep && !into) return std::nullopt;
    std::error_code ec;
    if (bare_shop && !names.empty() &&
        (into || names.size() == 2 || fs::is_directory(names[0], ec))) {
        r.shop = names.front();
        names.erase(names.begin());
    } else if (bare_shop) {
        r.shop = ims::default_shop_folder();
    }
    if (names.size() > (into ? 0 : 1)) return std::nullopt;
    if (!names.empty()) r.archive = names.front();
    if (into && !r.into) r.into = ims::default_backup_folder();
    r.keep = keep.value_or(0);
    return r;
}

int run_backup(const std::vector<std::string>& args) {
    const std::optional<BackupRequest> request = backup_request(args);
    if (!request) return usage();
    ims::init_crypto();
    const fs::path& shop = request->shop;
    fs::path archive;
    ims::BackupReport report;
    ims::KeptBackupReport kept;
    if (request->into) {
        kept = ims::backup_into(shop, *request->into, ims::system_now(), request->keep);
        archive = kept.archive;
        report = kept.backup;
    } else {
        archive = request->archive.value_or(fs::path(ims::default_backup_name(ims::system_now())));
        report = ims::backup_shop(shop, archive);
    }
    std::cout << "Backup of " << shown(shop) << " written to " << shown(archive) << " ("
              << fs::file_size(archive) << " bytes) and checked: read back whole, the database's "
              << "integrity check passed, every file the same byte for byte as in the shop"
              << (report.contents.server ? ", every row the same as the server gave" : "") << ".\n"
              << "It holds:\n";
    print_contents(report.contents);
    for (const std::string& name : report.skipped)
        std::cout << "Not backed up (not a plain file): " << ims::terminal_text(name) << '\n';
    for (const fs::path& old : kept.removed)
        std::cout << "Removed the older backup " << shown(old) << '\n';
    if (request->keep != 0)
        std::cout << shown(*request->into) << " holds the last " << kept.held
                  << (kept.held == 1 ? " backup" : " backups") << " (up to " << request->keep
                  << " are kept).\n";
    // The backup is written; an old one that could not go is still a failure to be seen.
    for (const std::string& why : kept.not_removed)
        std::cerr << "ims-setup: " << ims::terminal_text(why) << '\n';
    return kept.not_removed.empty() ? 0 : 1;
}

// A bare --shop in the place of a shop folder names the default one, as `ims --shop` works in.
std::optional<fs::path> shop_folder(const std::string& arg) {
    if (arg == "--shop") return ims::default_shop_folder();
    if (is_option(arg) || arg.empty()) return std::nullopt;
    return fs::path(arg);
}

// ARCHIVE DIR|--shop, and --server CONNINFO before, between or after them.
int run_restore(std::vector<std::string> args) {
    std::optional<std::string> server;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--server") continue;
        if (server || i + 1 == args.size() || args[i + 1].empty()) return usage();
        server = args[i + 1];
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                   args.begin() + static_cast<std::ptrdiff_t>(i + 2));
        --i;
    }
    if (args.size() != 2 || is_option(args[0])) return usage();
    const std::optional<fs::path> into = shop_folder(args[1]);
    if (!into) return usage();
    ims::init_crypto();
    const fs::path archive = args[0], dir = *into;
    const ims::RestoreReport report =
        server ? ims::restore_to_server(archive, dir, *server) : ims::restore_shop(archive, dir);
    std::cout << "Restored " << shown(dir) << " from " << shown(archive)
              << " (checked whole first). It holds:\n";
    if (server)
        std::cout << "Its tables are on the database server its ims.ini names now; other tills "
                     "join it with ims-setup --join.\n";
    print_contents(report.contents);
    if (report.moved.empty()) {
        std::cout << "Nothing was replaced.\n";
    } else {
        std::cout << "What it replaced is kept in " << shown(report.kept) << ":";
        for (const std::string& name : report.moved) std::cout << ' ' << ims::terminal_text(name);
        std::cout << '\n';
    }
    return 0;
}

// Whether an ID that is no account's becomes a new Admin account: the terminal's user is asked;
// otherwise only --new says so.
bool add_new_admin(const std::string& id, bool new_given) {
    if (new_given) return true;
    if (!isatty(STDIN_FILENO))
        throw SetupError("there is no account " + id +
                         "; ims-setup --admin --new adds it as a new Admin account. Nothing was "
                         "changed");
    const std::string yes =
        answer("No account " + id + " yet: add a new Admin account with this ID? [y/N] ");
    return yes == "y" || yes == "Y" || yes == "yes" || yes == "Yes" || yes == "YES";
}

std::string account_id() {
    std::string id;
    if (isatty(STDIN_FILENO)) std::cerr << "ID of the Admin account: " << std::flush;
    std::getline(std::cin, id);
    id = strip_line_end(id);
    if (id.empty()) throw SetupError("the account ID must not be empty; nothing was changed");
    return id;
}

// [--new] DIR, in either order.
int run_admin(const std::vector<std::string>& args) {
    bool new_given = false;
    std::optional<fs::path> dir;
    for (const std::string& arg : args) {
        if (arg == "--new" && !new_given)
            new_given = true;
        else if (!dir && shop_folder(arg))
            dir = shop_folder(arg);
        else
            return usage();
    }
    if (!dir) return usage();
    const ims::AdminRecovered done = ims::recover_admin(
        *dir, account_id,
        [new_given](const std::string& id) { return add_new_admin(id, new_given); },
        [](const std::string& id, bool exists) {
            if (!exists)
                std::cerr << "No account " << id << " yet: it is added, of user type Admin.\n";
            return admin_password("New password for " + id + ": ", "second");
        });
    if (done.change == ims::AdminChange::Added)
        std::cout << "Added the Admin account " << done.id
                  << "; log in with the password you chose.\n";
    else
        std::cout << "The Admin account " << done.id << " has a new password.\n";
    return 0;
}

// The connection string is never printed: it may hold a password.
int join_shop(const std::vector<std::string>& args, const char* argv0) {
    if (args.size() != 2 || args[0].empty() || is_option(args[0])) return usage();
    const std::optional<fs::path> dir = shop_folder(args[1]);
    if (!dir) return usage();
    const ims::JoinedShop joined =
        ims::join_shop(*dir, args[0], ims::running_program_folder(argv0));
    std::cout << "Till folder ready: " << shown(*dir) << " (pictures from "
              << shown(joined.pictures) << ")\n"
              << "It works on the shop whose tables are on the database server its ims.ini "
                 "names.\n";
    if (!joined.missing.empty()) {
        std::cout << "The shop was made by an earlier version and lacks the table";
        const char* separator = joined.missing.size() == 1 ? " " : "s ";
        for (const std::string& table : joined.missing) {
            std::cout << separator << table;
            separator = ", ";
        }
        std::cout << ": run ims-setup --upgrade " << shown(*dir) << " once.\n";
    }
    return 0;
}

int run_upgrade(const std::vector<std::string>& args) {
    if (args.size() != 1) return usage();
    const std::optional<fs::path> dir = shop_folder(args[0]);
    if (!dir) return usage();
    const ims::AddedParts added = ims::upgrade_shop_parts(*dir);
    if (added.tables.empty() && added.folds.empty() && added.statistics.empty()) {
        std::cout << "The shop of " << shown(*dir)
                  << " has every table this version needs; nothing was changed.\n";
        return 0;
    }
    std::cout << "Added to the shop of " << shown(*dir);
    if (!added.tables.empty()) {
        std::cout << (added.tables.size() == 1 ? " the table" : " the tables");
        const char* separator = " ";
        for (const std::string& table : added.tables) {
            std::cout << separator << table;
            separator = ", ";
        }
    }
    const char* joining = added.tables.empty() ? " " : " and ";
    for (const ims::FoldedColumn& f : added.folds) {
        std::cout << joining << "the column " << f.folded << " of the table "
                  << ims::table_def(f.table).name << " (its " << f.column
                  << " texts folded, which searches compare)";
        joining = ", ";
    }
    for (const ims::FoldStatistics& st : added.statistics) {
        std::cout << joining << "the statistics " << st.name << " (on the folded " << st.column
                  << " texts of the table " << ims::table_def(st.table).name
                  << ", which searches are planned by)";
        joining = ", ";
    }
    std::cout << ", which this version needs; nothing else was changed.\n";
    return 0;
}

int run(int argc, char** argv) {
    if (argc >= 2) {
        const std::string_view option = argv[1];
        const std::vector<std::string> rest(argv + 2, argv + argc);
        if (option == "--backup") return run_backup(rest);
        if (option == "--restore") return run_restore(rest);
        if (option == "--admin") return run_admin(rest);
        if (option == "--join") return join_shop(rest, argv[0]);
        if (option == "--upgrade") return run_upgrade(rest);
    }
    bool demo = false;
    std::optional<std::string> server;
    std::optional<std::string> copy_to;
    std::optional<fs::path> dir;
    // The store's details: an empty value is the default, as an empty answer is.
    StoreOptions store;
    const struct {
        std::string_view option;
        std::string& value;
        bool& given;
    } store_options[] = {{"--store-name", store.values.name, store.name},
                         {"--address", store.values.address, store.address},
                         {"--web", store.values.web, store.web},
                         {"--email", store.values.email, store.email}};
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const auto store_option = std::find_if(std::begin(store_options), std::end(store_options),
                                               [&](const auto& o) { return o.option == arg; });
        if (arg == "--demo" && !dir) {
            demo = true;
        } else if ((arg == "--server" || arg == "--copy-to") && !dir) {
            if (i + 1 == argc || *argv[i + 1] == '\0') return usage();
            (arg == "--server" ? server : copy_to) = argv[++i];
        } else if (store_option != std::end(store_options) && !dir) {
            if (i + 1 == argc || store_option->given) return usage();
            store_option->given = true;
            store_option->value = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            const ims::StoreDetails empty_shop = ims::store_defaults(false);
            std::cout
                << kUsage
                << "\n"
                   "  [--demo] DIR     prepares DIR as a shop folder: ims.db, bill/, images/ and\n"
                   "                   ims.ini; --demo adds sample records and accounts\n"
                   "  --store-name TEXT, --address TEXT\n"
                   "                   the name and address at the head of every bill (each line\n"
                   "                   of TEXT a line of the address), by default "
                << empty_shop.name << ",\n"
                << "                   " << on_one_line(empty_shop.address)
                << " (the demo's own for --demo)\n"
                   "  --web TEXT, --email TEXT\n"
                   "                   the two lines of the billing window's footer, in ims.ini;\n"
                   "                   by default "
                << empty_shop.web << " and " << empty_shop.email
                << ";\n"
                   "                   each not given is asked on a terminal (Enter: the\n"
                   "                   default), else, and for --demo, it is the default\n"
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
                   "  --join CONNINFO DIR\n"
                   "                   makes DIR the folder of one more till of the shop whose\n"
                   "                   tables are on that server: bill/, images/ and an ims.ini\n"
                   "                   naming the server; no ims.db\n"
                   "  --backup DIR [ARCHIVE]\n"
                   "                   writes one archive of the shop in DIR (its database, "
                   "bills,\n"
                   "                   ims.ini and pictures) while the tills go on selling, "
                   "checks\n"
                   "                   it and prints what it holds; ARCHIVE defaults to\n"
                   "                   ims-backup-{date}-{time}.tar here; a server shop's\n"
                   "                   tables are one snapshot of the server's\n"
                   "  --backup --shop [DIR] [ARCHIVE]\n"
                   "                   the same; --shop without DIR backs up the default shop\n"
                   "                   folder, as `ims --shop` works in it:\n"
                   "                   "
                << shown(ims::default_shop_folder())
                << "\n"
                   "                   (one name after --shop is DIR when it is a folder, "
                   "else\n"
                   "                   ARCHIVE)\n"
                   "  --into [FOLDER] [--keep N]\n"
                   "                   with --backup, instead of ARCHIVE: writes the archive "
                   "under\n"
                   "                   its dated name into FOLDER, made when missing, by default\n"
                   "                   "
                << shown(ims::default_backup_folder())
                << ";\n"
                   "                   then removes the oldest archives named so there beyond\n"
                   "                   the last N (nothing else, and only once the new one is\n"
                   "                   checked)\n"
                   "  --restore ARCHIVE DIR\n"
                   "                   checks ARCHIVE whole, then restores it into DIR (a new "
                   "folder\n"
                   "                   or an existing shop), keeping what it replaces in\n"
                   "                   DIR/replaced-{date}-{time}/\n"
                   "  --restore ARCHIVE DIR --server CONNINFO\n"
                   "                   the same onto an empty database on a server (of a server\n"
                   "                   shop's backup or an ims.db shop's): the tables go there\n"
                   "                   in one transaction, DIR's ims.ini names it, no ims.db\n"
                   "  --admin DIR      a new password for an Admin account, or a new Admin "
                   "account,\n"
                   "                   in the shop in DIR; nothing else changes. An ID that is\n"
                   "                   no account's is added after a question on a terminal\n"
                   "  --admin --new DIR\n"
                   "                   the same, and an ID that is no account's is added without\n"
                   "                   a question; without --new, an input that is not a\n"
                   "                   terminal adds no account\n"
                   "  --upgrade DIR    adds to the shop in DIR every table this version needs "
                   "that\n"
                   "                   it lacks (a shop made by an earlier version), in one\n"
                   "                   transaction, on ims.db or its server (there also the\n"
                   "                   product names' stored fold, which searches compare, and\n"
                   "                   the statistics they are planned by); says which\n"
                   "  --shop           in the place of DIR (making a shop, --restore, --admin):\n"
                   "                   the default shop folder, where `ims --shop` and the menu\n"
                   "                   entry work\n"
                   "\n"
                   "Passwords are asked twice without echo on a terminal, or read from standard\n"
                   "input (--admin: the account ID on the first line, the password on the "
                   "second).\n"
                   "An Admin password has at least 8 characters.\n"
                   "ims-setup --version prints the version.\n"
                   "See ims-setup(1).\n";
            return 0;
        } else if (arg == "--shop" && !dir) {
            dir = ims::default_shop_folder();
        } else if (!arg.empty() && arg[0] == '-' && !dir) {
            return usage();
        } else if (!dir) {
            dir = fs::path(arg);
        } else {
            return usage();
        }
    }
    if (!dir || dir->empty()) return usage();
    if (copy_to && (server || demo || store.any())) return usage();
    if (copy_to) return copy_shop(*copy_to, *dir);
    return make_shop(*dir, demo, server, store, argv[0]);
}

}  // namespace

int main(int argc, char** argv) {
    // As ims answers it: the name and the version on standard output.
    if (argc == 2 &&
        (std::string_view(argv[1]) == "--version" || std::string_view(argv[1]) == "-v")) {
        std::signal(SIGPIPE, SIG_IGN);
        std::cout << "ims-setup " IMS_VERSION "\n" << std::flush;
        if (std::cout) return 0;
        const int error = errno;
        std::cerr << "ims-setup: cannot write the version: "
                  << (error ? std::strerror(error) : "write error") << '\n';
        return 1;
    }
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "ims-setup: " << ims::terminal_text(e.what()) << '\n';
        return 1;
    }
}

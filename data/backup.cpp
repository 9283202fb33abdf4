#include "data/backup.h"

#include <fcntl.h>
#include <sodium.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>

#include "data/archive.h"
#include "data/bill_mirror.h"
#include "data/bills.h"
#include "data/db.h"
#include "data/server.h"
#include "data/shop.h"
#include "data/shop_copy.h"
#include "data/shop_make.h"
#include "data/sqlite.h"
#include "data/tables.h"
#include "data/till.h"

namespace fs = std::filesystem;

namespace ims {

namespace {

const std::string kTop = "shop";
const std::string kDatabaseMember = "shop/ims.db";
// A server shop's tables as they were at one moment, in an SQLite file of their own: not the
// shop's ims.db, which a till would take for its database.
const std::string kServerDatabaseMember = "shop/server.db";
const std::string kSettingsMember = "shop/ims.ini";
const std::string kBillFolderMember = "shop/bill";
const std::string kPictureFolderMember = "shop/images";
constexpr std::uint64_t kManifestLimit = 64 << 20;

std::string errno_text() {
    return std::strerror(errno);
}

// A private folder under the temporary folder, removed with what it holds.
class Scratch {
public:
    explicit Scratch(const char* tag) {
        std::string pattern = (fs::temp_directory_path() / ("ims-" + std::string(tag) + "-XXXXXX"));
        if (::mkdtemp(pattern.data()) == nullptr)
            throw BackupError("cannot make a temporary folder: " + errno_text());
        path = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    fs::path path;
};

std::string random_suffix() {
    unsigned char bytes[6];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

bool is_there(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(p, ec);
    return !ec && fs::exists(st);
}

bool is_plain_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(p, ec));
}

struct stat stat_of(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0)
        throw BackupError("cannot read " + p.string() + ": " + errno_text());
    return st;
}

// A file name inside bill/ or images/ that a backup holds and a restore writes: hidden names
// are a bill still being written, and a line break would not fit the manifest.
bool plain_name(std::string_view name) {
    return !name.empty() && name[0] != '.' && name.find('/') == std::string_view::npos &&
           name.find('\n') == std::string_view::npos;
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

enum class Kind { Folder, Database, Settings, Bill, Picture, Other };

Kind kind_of(const TarMember& m) {
    if (m.folder)
        return m.name == kTop || m.name == kBillFolderMember || m.name == kPictureFolderMember
                   ? Kind::Folder
                   : Kind::Other;
    if (m.name == kDatabaseMember || m.name == kServerDatabaseMember) return Kind::Database;
    if (m.name == kSettingsMember) return Kind::Settings;
    const std::string bill = kBillFolderMember + "/", picture = kPictureFolderMember + "/";
    if (starts_with(m.name, bill) && plain_name(std::string_view(m.name).substr(bill.size())))
        return Kind::Bill;
    if (starts_with(m.name, picture) && plain_name(std::string_view(m.name).substr(picture.size())))
        return Kind::Picture;
    return Kind::Other;
}

std::string last_part(const std::string& name) {
    return name.substr(name.rfind('/') + 1);
}

// The member's path inside the shop folder ("bill/1.txt" for "shop/bill/1.txt").
fs::path in_shop(const std::string& member) {
    return member.substr(kTop.size() + 1);
}

// ---- the database ----------------------------------------------------------------------

// SQLite's online backup. One step copies every page under one read lock, so the copy is
// consistent, and a till's commit meanwhile only waits (within its busy timeout) for as long
// as the copy takes; a lock held by a till when the copy starts is waited for the same way.
void copy_database(const fs::path& from, const fs::path& to) {
    try {
        configure_sqlite();
        SQLite::Database source(from.string(), SQLite::OPEN_READONLY, kBusyTimeoutMs);
        quoted_names_only(source);
        SQLite::Database target(to.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        quoted_names_only(target);
        sqlite3_backup* copy =
            sqlite3_backup_init(target.getHandle(), "main", source.getHandle(), "main");
        if (copy == nullptr)
            throw BackupError("cannot copy the database: " +
                              std::string(sqlite3_errmsg(target.getHandle())));
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int rc;
        while ((rc = sqlite3_backup_step(copy, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            if (std::chrono::steady_clock::now() > give_up) break;
            sqlite3_sleep(25);
        }
        sqlite3_backup_finish(copy);
        if (rc != SQLITE_DONE)
            throw BackupError("cannot copy the database: " + std::string(sqlite3_errstr(rc)));
    } catch (const SQLite::Exception& e) {
        throw BackupError("cannot copy the database " + from.string() + ": " + e.what());
    }
}

// The integrity check and the five tables with their row counts.
std::vector<TableCount> check_database(const fs::path& file) {
    try {
        SQLite::Database db(file.string(), SQLite::OPEN_READONLY);
        quoted_names_only(db);
        SQLite::Statement check(db, "PRAGMA integrity_check");
        std::string verdict = check.executeStep() ? check.getColumn(0).getString() : "";
        if (verdict != "ok")
            throw BackupError("its database fails the integrity check: " + verdict);
        std::vector<TableCount> counts;
        for (const TableDef& def : kTables) {
            const std::string table(def.name);
            SQLite::Statement there(
                db, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = ?");
            there.bind(1, table);
            there.executeStep();
            if (there.getColumn(0).getInt() == 0)
                throw BackupError("its database has no table " + table);
            // The table names are the catalogue's.
            counts.push_back(
                {table, db.execAndGet("SELECT count(*) FROM " + ims::quoted(table)).getInt64()});
        }
        return counts;
    } catch (const SQLite::Exception& e) {
        throw BackupError(std::string("its database cannot be read: ") + e.what());
    }
}

// ---- the manifest ----------------------------------------------------------------------

struct FileEntry {
    std::string name, sha256;
    std::uint64_t size = 0;
};

// An ims.db shop's archive keeps the first version's manifest, which earlier versions read; a
// server shop's is the second, which they refuse as a newer one's.
std::string manifest_text(const std::vector<FileEntry>& files, bool server) {
    std::string text = server ? "ims-backup 2\ndatabase server " + kServerDatabaseMember + "\n"
                              : "ims-backup 1\ndatabase sqlite " + kDatabaseMember + "\n";
    for (const FileEntry& f : files)
        text += "file " + f.sha256 + " " + std::to_string(f.size) + " " + f.name + "\n";
    return text;
}

std::vector<FileEntry> parse_manifest(const std::string& text, const std::string& shown,
                                      bool& server) {
    const BackupError bad(shown + " is damaged: its manifest is unreadable");
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || (line != "ims-backup 1" && line != "ims-backup 2")) {
        if (starts_with(line, "ims-backup "))
            throw BackupError(shown + " was written by a newer ims-setup (" + line + ")");
        throw bad;
    }
    const bool second = line == "ims-backup 2";
    if (!std::getline(in, line)) throw bad;
    server = second && line == "database server " + kServerDatabaseMember;
    if (!server && line != "database sqlite " + kDatabaseMember) throw bad;
    std::vector<FileEntry> files;
    while (std::getline(in, line)) {
        if (!starts_with(line, "file ")) throw bad;
        FileEntry f;
        const std::size_t size_at = 5 + 64 + 1;
        if (line.size() < size_at + 2 || line[size_at - 1] != ' ') throw bad;
        f.sha256 = line.substr(5, 64);
        const std::size_t name_at = line.find(' ', size_at);
        if (name_at == std::string::npos || name_at == size_at) throw bad;
        const std::string size_text = line.substr(size_at, name_at - size_at);
        if (size_text.find_first_not_of("0123456789") != std::string::npos || size_text.size() > 19)
            throw bad;
        f.size = std::stoull(size_text);
        f.name = line.substr(name_at + 1);
        files.push_back(std::move(f));
    }
    return files;
}

// ---- reading an archive ----------------------------------------------------------------

struct Checked {
    BackupContents contents;
    std::vector<FileEntry> files;  // every file member but the manifest, in archive order
};

// Reads the whole archive, checks it, and leaves its database in database_out.
Checked read_and_check(const fs::path& archive, const fs::path& database_out) {
    const std::string shown = archive.string();
    Checked c;
    std::optional<std::string> manifest;
    std::set<std::string> seen;
    try {
        TarReader reader(archive);
        while (const std::optional<TarMember> m = reader.next()) {
            if (manifest) throw BackupError(shown + " is damaged: it goes on after its manifest");
            if (!m->folder && m->name == kManifestName) {
                if (m->size > kManifestLimit)
                    throw BackupError(shown + " is damaged: its manifest is unreadable");
                std::string text;
                reader.read_data([&](const char* d, std::size_t n) { text.append(d, n); });
                manifest = std::move(text);
                continue;
            }
            const Kind kind = kind_of(*m);
            if (kind == Kind::Other)
                throw BackupError(shown + " is not a backup of a shop: it holds " + m->name);
            if (!seen.insert(m->name).second)
                throw BackupError(shown + " is damaged: it holds " + m->name + " twice");
            if (kind == Kind::Folder) continue;

            Sha256 sum;
            std::FILE* out = nullptr;
            if (kind == Kind::Database) {
                if (seen.count(kDatabaseMember) + seen.count(kServerDatabaseMember) > 1)
                    throw BackupError(shown + " is not a backup of a shop: it holds " + m->name +
                                      " beside another database");
                out = std::fopen(database_out.c_str(), "wbe");
                if (out == nullptr)
                    throw BackupError("cannot write " + database_out.string() + ": " +
                                      errno_text());
            }
            bool written = true;
            try {
                reader.read_data([&](const char* d, std::size_t n) {
                    sum.add(d, n);
                    if (out != nullptr && std::fwrite(d, 1, n, out) != n) written = false;
                });
            } catch (...) {
                if (out != nullptr) std::fclose(out);
                throw;
            }
            if (out != nullptr && (std::fclose(out) != 0 || !written))
                throw BackupError("cannot write " + database_out.string());
            c.files.push_back({m->name, sum.hex(), m->size});
            if (kind == Kind::Database) c.contents.database_bytes = m->size;
            if (kind == Kind::Settings) c.contents.settings = true;
            if (kind == Kind::Bill) c.contents.bills.push_back(last_part(m->name));
            if (kind == Kind::Picture) c.contents.pictures.push_back(last_part(m->name));
        }
    } catch (const ArchiveError& e) {
        throw BackupError(e.what());
    }
    if (!manifest)
        throw BackupError(shown + " has no manifest: it is cut short, or not a backup of a shop");
    bool server = false;
    const std::vector<FileEntry> listed = parse_manifest(*manifest, shown, server);
    c.contents.server = server;
    for (std::size_t i = 0; i < std::max(listed.size(), c.files.size()); ++i) {
        if (i >= c.files.size())
            throw BackupError(shown + " is damaged: " + listed[i].name + " is missing");
        const FileEntry& got = c.files[i];
        if (i >= listed.size() || listed[i].name != got.name)
            throw BackupError(shown + " is damaged: " + got.name + " is not in its manifest");
        if (listed[i].size != got.size || listed[i].sha256 != got.sha256)
            throw BackupError(shown + " is damaged: " + got.name +
                              " differs from what was written");
    }
    if (!seen.count(server ? kServerDatabaseMember : kDatabaseMember))
        throw BackupError(shown + " holds no database");
    try {
        c.contents.tables = check_database(database_out);
    } catch (const BackupError& e) {
        throw BackupError(shown + " is damaged: " + e.what());
    }
    return c;
}

// Where a member was read from, when not from its own name in the shop: a committed bill still
// under its hidden name, which its till may have linked in under its own name since.
using Sources = std::map<std::string, fs::path>;

// Every member but the database (checked on its own) compared byte for byte with the file it
// was made from.
void compare_with_shop(const fs::path& archive, const fs::path& shop, const Sources& sources) {
    TarReader reader(archive);
    while (const std::optional<TarMember> m = reader.next()) {
        if (m->folder || m->name == kManifestName || m->name == kDatabaseMember ||
            m->name == kServerDatabaseMember)
            continue;
        fs::path file = shop / in_shop(m->name);
        if (const auto s = sources.find(m->name); s != sources.end() && is_there(s->second))
            file = s->second;
        std::FILE* in = std::fopen(file.c_str(), "rbe");
        if (in == nullptr) throw BackupError("cannot read " + file.string() + ": " + errno_text());
        bool same = true;
        std::vector<char> theirs;
        reader.read_data([&](const char* d, std::size_t n) {
            theirs.resize(n);
            if (!same || std::fread(theirs.data(), 1, n, in) != n ||
                std::memcmp(theirs.data(), d, n) != 0)
                same = false;
        });
        if (same && std::fgetc(in) != EOF) same = false;
        std::fclose(in);
        if (!same)
            throw BackupError("the check failed: " + m->name + " in the archive differs from " +
                              file.string());
    }
}

// ---- writing files into a shop folder --------------------------------------------------

struct Staged {
    fs::path temp, target, relative;
};

// Writes one member's data under a hidden name beside its target (a bill folder's readers
// never take such a name for a bill). Returns the SHA-256 of what was written.
std::string stage_member(TarReader& reader, const TarMember& m, const fs::path& temp) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw BackupError("cannot create " + temp.string() + ": " + errno_text());
    Sha256 sum;
    int error = 0;
    try {
        reader.read_data([&](const char* d, std::size_t n) {
            sum.add(d, n);
            while (n > 0 && error == 0) {
                const ssize_t w = ::write(fd, d, n);
                if (w < 0) {
                    if (errno != EINTR) error = errno;
                    continue;
                }
                d += w;
                n -= static_cast<std::size_t>(w);
            }
        });
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (error == 0 && ::fchmod(fd, (m.mode & 0666) | 0600) != 0) error = errno;
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0)
        throw BackupError("cannot write " + temp.string() + ": " + std::strerror(error));
    return sum.hex();
}

void move(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    if (::rename(from.c_str(), to.c_str()) != 0)
        throw BackupError("cannot move " + from.string() + " to " + to.string() + ": " +
                          errno_text() + "; the restore stopped half-way");
}

void sync_folder(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// ---- the restore's plan ------------------------------------------------------------------
//
// Once every new file is staged beside its target, the restore writes down what is left to do
// in {dir}/.ims-restore (synced) and only then changes the shop: what goes aside, what takes
// its place. Every step can be done again, so a restore stopped at any moment (a kill, a power
// cut) is finished by the next one, or by the next till to start, from the plan alone; until
// the plan is there nothing has changed. A file that is replaced is first linked into the
// kept folder and then replaced in one rename, so the shop never lacks its database.

constexpr const char* kPlanFile = ".ims-restore";

struct Plan {
    fs::path kept;                // relative to the shop folder
    std::vector<fs::path> aside;  // moved into kept
    std::vector<Staged> place;    // temp and target relative to the shop folder
};

std::string hex_of(const std::string& text) {
    std::string out;
    static constexpr char kDigits[] = "0123456789abcdef";
    for (const unsigned char c : text) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

std::optional<std::string> from_hex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int v = 0;
        for (const char c : hex.substr(i, 2)) {
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0) return std::nullopt;
            v = v * 16 + d;
        }
        out += static_cast<char>(v);
    }
    return out;
}

// Names in the plan are written in hex: a bill's name may hold any byte but '/' and NUL.
std::string plan_text(const Plan& plan) {
    std::string text = "ims-restore 1\nkept " + hex_of(plan.kept.string()) + "\n";
    for (const fs::path& a : plan.aside) text += "aside " + hex_of(a.string()) + "\n";
    for (const Staged& s : plan.place)
        text += "place " + hex_of(s.temp.string()) + " " + hex_of(s.relative.string()) + "\n";
    return text + "end\n";
}

// A plan cut short (a stop while it was written) is no plan: nothing was changed yet.
std::optional<Plan> read_plan(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != "ims-restore 1") return std::nullopt;
    Plan plan;
    bool ended = false, kept = false;
    while (std::getline(in, line)) {
        if (line == "end") {
            ended = true;
            break;
        }
        std::istringstream words(line);
        std::string word, first, second;
        words >> word >> first;
        const std::optional<std::string> a = from_hex(first);
        if (!a || a->empty()) return std::nullopt;
        if (word == "kept") {
            plan.kept = *a;
            kept = true;
        } else if (word == "aside") {
            plan.aside.push_back(*a);
        } else if (word == "place") {
            words >> second;
            const std::optional<std::string> b = from_hex(second);
            if (!b || b->empty()) return std::nullopt;
            plan.place.push_back({*a, *b, *b});
        } else {
            return std::nullopt;
        }
    }
    if (!ended || !kept) return std::nullopt;
    return plan;
}

void write_plan(const fs::path& dir, const Plan& plan) {
    const fs::path temp = dir / (std::string(kPlanFile) + ".new");
    const std::string text = plan_text(plan);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw BackupError("cannot write " + temp.string() + ": " + errno_text());
    std::size_t done = 0;
    int error = 0;
    while (done < text.size() && error == 0) {
        const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w < 0) {
            if (errno != EINTR) error = errno;
            continue;
        }
        done += static_cast<std::size_t>(w);
    }
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temp.c_str(), (dir / kPlanFile).c_str()) != 0) error = errno;
    if (error != 0) {
        std::error_code ec;
        fs::remove(temp, ec);
        throw BackupError("cannot write " + temp.string() + ": " + std::strerror(error) +
                          "; nothing was changed");
    }
    sync_folder(dir);
}

// Does what the plan says is left; each step is skipped when it is done already.
void carry_out(const fs::path& dir, const Plan& plan, const std::function<void()>& step) {
    const fs::path kept = dir / plan.kept;
    std::set<fs::path> folders = {dir};
    for (const fs::path& relative : plan.aside) {
        const fs::path from = dir / relative, to = kept / relative;
        if (!is_there(from) || is_there(to)) continue;
        if (step) step();
        move(from, to);
        folders.insert(from.parent_path());
        folders.insert(to.parent_path());
    }
    for (const Staged& s : plan.place) {
        const fs::path temp = dir / s.temp, target = dir / s.target, old = kept / s.target;
        if (!is_there(temp)) continue;  // in place already
        if (is_there(target) && !is_there(old)) {
            if (step) step();
            std::error_code ec;
            fs::create_directories(old.parent_path(), ec);
            // A folder that takes no links (some shared ones) moves the old file aside
            // instead; the target is then missing until the rename below.
            if (::link(target.c_str(), old.c_str()) != 0) move(target, old);
            folders.insert(old.parent_path());
        }
        if (step) step();
        move(temp, target);
        folders.insert(target.parent_path());
    }
    for (const fs::path& folder : folders) sync_folder(folder);
}

// A staged file of a restore that stopped before its plan was written: ".{name}.restore-"
// and twelve hex digits.
bool is_staged_name(const std::string& name) {
    constexpr std::string_view kTag = ".restore-";
    if (name.size() < 1 + 1 + kTag.size() + 12 || name[0] != '.') return false;
    const std::string_view tail = std::string_view(name).substr(name.size() - 12 - kTag.size());
    if (tail.substr(0, kTag.size()) != kTag) return false;
    return std::all_of(tail.begin() + kTag.size(), tail.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::string default_backup_name(const LocalTime& t) {
    return format_time(t, "ims-backup-%Y%m%d-%H%M%S.tar");
}

bool is_default_backup_name(std::string_view name) {
    constexpr std::string_view kForm = "ims-backup-########-######.tar";
    if (name.size() != kForm.size()) return false;
    for (std::size_t i = 0; i < kForm.size(); ++i)
        if (kForm[i] == '#' ? !(name[i] >= '0' && name[i] <= '9') : name[i] != kForm[i])
            return false;
    return true;
}

fs::path default_backup_folder() {
    return default_shop_folder().parent_path() / "backups";
}

// ---- backup ----------------------------------------------------------------------------

namespace {

// Every table of a server shop at one moment: one REPEATABLE READ transaction sees the rows as
// they were when it began, whatever tills commit meanwhile, and holds no lock they wait for.
// Written into `file`, a new SQLite database; the rows as read are returned for the check.
ShopRows snapshot_of_server(const Shop& shop, const fs::path& file) {
    ShopRows rows;
    try {
        Connection db = shop.open();
        db.run("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY");
        rows = read_shop(db);
        db.run("COMMIT");
    } catch (const std::exception& e) {
        throw BackupError(std::string("cannot read the shop's tables on the server: ") + e.what() +
                          "; nothing was written");
    }
    try {
        Connection copy = open_database(database_file(file.string()));
        WriteTransaction tx(copy);
        write_shop_file(copy, rows);
        tx.commit();
    } catch (const std::exception& e) {
        throw BackupError("cannot write " + file.string() + ": " + e.what());
    }
    return rows;
}

bool same_rows(const ShopRows& a, const ShopRows& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const TableRows& x, const TableRows& y) {
                          return x.table == y.table && x.rows == y.rows && x.last_key == y.last_key;
                      });
}

}  // namespace

BackupReport backup_shop(const fs::path& shop, const fs::path& archive) {
    const fs::path database = shop / kDatabaseFile;
    std::error_code ec;
    if (!fs::is_directory(shop, ec)) throw BackupError(shop.string() + " is not a folder");
    // Only a plain ims.ini is asked for its server: a pipe in its place is never waited on. A
    // shop on a server may keep the ims.db it was copied from: that is no longer its database.
    const bool server = is_plain_file(shop / kSettingsFile) && Shop(shop).on_server();
    if (server) {
        if (conninfo_holds_password(Shop(shop).database().server))
            throw BackupError((shop / kSettingsFile).string() +
                              " names its server with a password, which the backup would hold: "
                              "put it in libpq's password file (~/.pgpass, mode 0600) instead; "
                              "nothing was written");
    } else if (!is_plain_file(database)) {
        throw BackupError(shop.string() + " holds no shop: no ims.db");
    } else if (fs::file_size(database, ec) == 0) {
        throw BackupError(shop.string() + " holds no shop: its ims.db is empty");
    }
    if (is_there(archive))
        throw BackupError(archive.string() + " already exists; nothing was written");

    Scratch scratch("backup");
    const fs::path copy_file = scratch.path / (server ? "server.db" : "ims.db");
    std::optional<ShopRows> snapshot;
    if (server)
        snapshot = snapshot_of_server(Shop(shop), copy_file);
    else
        copy_database(database, copy_file);
    // The bills the copy holds as committed whose till had not yet linked them in under their
    // own names (pos/sale.h): without them the copy's sale would have no bill.
    std::map<std::string, std::int64_t> committed_hidden;
    {
        Connection copy = open_database(database_file(copy_file.string()));
        if (keeps_bill_records(copy))
            for (const WaitingBill& w : recorded_bills(copy)) committed_hidden[w.file] = w.number;
    }

    BackupReport report;
    std::vector<FileEntry> files;
    Sources sources;
    const fs::path folder = archive.parent_path().empty() ? fs::path(".") : archive.parent_path();
    const fs::path temp = folder / ("." + archive.filename().string() + "." + random_suffix());
    try {
        TarWriter out(temp);
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        auto add = [&](const std::string& member, const fs::path& from, unsigned mode,
                       std::int64_t mtime) {
            const TarWriter::Written w = out.add_file(member, from, mode, mtime);
            files.push_back({member, w.sha256, w.size});
        };
        auto add_as_is = [&](const std::string& member, const fs::path& from) {
            const struct stat st = stat_of(from);
            add(member, from, st.st_mode, st.st_mtime);
        };
        out.add_folder(kTop, 0755, now);
        add(server ? kServerDatabaseMember : kDatabaseMember, copy_file, 0600, now);
        if (is_plain_file(shop / "ims.ini")) add_as_is(kSettingsMember, shop / "ims.ini");
        // Listed after the copy of the database, so every sale it holds has its bill here
        // (a sale's bill is written after its stock).
        for (const auto& [sub, member] : {std::pair{kBillFolder, kBillFolderMember},
                                          std::pair{"images", kPictureFolderMember}}) {
            const fs::path dir = shop / sub;
            if (!fs::is_directory(dir, ec)) continue;
            out.add_folder(member, 0755, now);
            std::vector<std::string> names = list_folder(dir);
            std::sort(names.begin(), names.end());
            if (sub == std::string_view(kBillFolder)) {
                // Each goes in under its own name, as its till or the next one to open links
                // it in; the restored record then finds it in place. A name taken meanwhile
                // is left to that till.
                const std::set<std::string> listed(names.begin(), names.end());
                for (const std::string& name : names) {
                    const auto c = committed_hidden.find(name);
                    if (c == committed_hidden.end() || hidden_bill_number(name) != c->second)
                        continue;
                    const std::string own = bill_file_name(c->second);
                    if (listed.count(own)) continue;
                    const std::string m = member + "/" + own;
                    sources[m] = dir / name;
                    add_as_is(m, is_plain_file(dir / name) ? dir / name : dir / own);
                }
            }
            for (const std::string& name : names) {
                if (!name.empty() && name[0] == '.') continue;  // a bill still being written
                if (!plain_name(name) || !is_plain_file(dir / name)) {
                    report.skipped.push_back(std::string(sub) + "/" + name);
                    continue;
                }
                add_as_is(member + "/" + name, dir / name);
            }
        }
        out.add_bytes(kManifestName, manifest_text(files, server), 0644, now);
        out.finish();

        report.contents = read_and_check(temp, scratch.path / "check.db").contents;
        if (snapshot) {
            Connection check = open_database(database_file((scratch.path / "check.db").string()));
            if (!same_rows(read_shop(check), *snapshot))
                throw BackupError(
                    "the check failed: the tables in the archive differ from what "
                    "the server gave");
        }
        compare_with_shop(temp, shop, sources);
        if (::link(temp.c_str(), archive.c_str()) != 0) {
            if (errno == EEXIST)
                throw BackupError(archive.string() + " already exists; nothing was written");
            throw BackupError("cannot create " + archive.string() + ": " + errno_text());
        }
        // The archive's new name is on the disk before the backup says it is written.
        sync_folder(archive.parent_path().empty() ? fs::path(".") : archive.parent_path());
    } catch (const ArchiveError& e) {
        fs::remove(temp, ec);
        throw BackupError(e.what());
    } catch (...) {
        fs::remove(temp, ec);
        throw;
    }
    fs::remove(temp, ec);
    return report;
}

// ---- backups kept by themselves --------------------------------------------------------

KeptBackupReport backup_into(const fs::path& shop, const fs::path& folder, const LocalTime& now,
                             std::size_t keep) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        if (!folder.parent_path().empty()) fs::create_directories(folder.parent_path(), ec);
        // The archives hold the accounts' password hashes.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            throw BackupError("cannot create " + folder.string() + ": " + errno_text());
        if (!fs::is_directory(folder, ec))
            throw BackupError(folder.string() + " is not a folder; nothing was written");
    }
    KeptBackupReport kept;
    kept.archive = folder / default_backup_name(now);
    kept.backup = backup_shop(shop, kept.archive);
    if (keep == 0) return kept;

    // Written and checked: now the old ones may go. The new one is kept whatever its name says,
    // so a clock set back never costs the backup just made.
    std::vector<std::string> old;
    try {
        for (std::string& name : list_folder(folder))
            if (is_default_backup_name(name) && name != kept.archive.filename().string() &&
                is_plain_file(folder / name))
                old.push_back(std::move(name));
    } catch (const std::exception& e) {
        kept.not_removed.push_back(std::string("the older backups stay: ") + e.what());
        return kept;
    }
    std::sort(old.begin(), old.end());
    const std::size_t going = old.size() > keep - 1 ? old.size() - (keep - 1) : 0;
    for (std::size_t i = 0; i < going; ++i) {
        const fs::path file = folder / old[i];
        if (::unlink(file.c_str()) == 0 || errno == ENOENT)
            kept.removed.push_back(file);
        else
            kept.not_removed.push_back("cannot remove " + file.string() + ": " + errno_text());
    }
    if (!kept.removed.empty()) sync_folder(folder);
    kept.held = old.size() + 1 - kept.removed.size();
    return kept;
}

// ---- restore ---------------------------------------------------------------------------

namespace {

// The shop folder held by one restore at a time: a second one, or a till finishing a stopped
// restore, waits for it.
class FolderLock {
public:
    FolderLock(const fs::path& dir, bool wait) {
        fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) return;
        while (::flock(fd_, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            ::close(fd_);
            fd_ = -1;
            return;
        }
        held_ = true;
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

bool finish_held(const fs::path& dir, const std::function<void()>& step) {
    const fs::path plan_file = dir / kPlanFile;
    const bool pending = is_plain_file(plan_file);
    if (pending) {
        const std::optional<Plan> plan = read_plan(read_text_file(plan_file));
        if (!plan)
            throw BackupError("cannot read " + plan_file.string() +
                              ", the plan of a restore that stopped; nothing was changed");
        carry_out(dir, *plan, step);
        if (step) step();
        if (::unlink(plan_file.c_str()) != 0)
            throw BackupError("cannot remove " + plan_file.string() + ": " + errno_text());
        sync_folder(dir);
    }
    // What a restore stopped before its plan staged is no one's now.
    std::error_code ec;
    fs::remove(dir / (std::string(kPlanFile) + ".new"), ec);
    for (const char* sub : {"", kBillFolder, "images"}) {
        std::vector<std::string> names;
        try {
            names = list_folder(dir / sub);
        } catch (const std::exception&) {
            continue;
        }
        for (const std::string& name : names)
            if (is_staged_name(name) && is_plain_file(dir / sub / name))
                fs::remove(dir / sub / name, ec);
    }
    return pending;
}

}  // namespace

bool finish_restore(const fs::path& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return false;
    const FolderLock lock(dir, false);
    if (!lock.held()) return false;
    return finish_held(dir, {});
}

ShopInUse::ShopInUse(const fs::path& dir) {
    fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;  // a folder that cannot be opened has no restore to keep out either
    while (::flock(fd_, LOCK_SH) != 0 && errno == EINTR) {
    }
}

ShopInUse::~ShopInUse() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

// A database with no table at all where the statements look (the search path's first schema).
constexpr const char* kCountEveryTable =
    "SELECT count(*) FROM information_schema.tables WHERE table_schema = current_schema";

// The settings without their [database] section: what a till's folder keeps of them when they
// come to name another server.
std::string without_database_section(const std::string& text) {
    std::istringstream in(text);
    std::string out, line;
    bool skipping = false;
    while (std::getline(in, line)) {
        std::string_view bare(line);
        while (!bare.empty() && (bare.front() == ' ' || bare.front() == '\t'))
            bare.remove_prefix(1);
        if (!bare.empty() && bare.front() == '[') skipping = starts_with(bare, "[database]");
        if (!skipping) out += line + "\n";
    }
    while (out.size() >= 2 && out.ends_with("\n\n")) out.pop_back();
    return out;
}

// The server a restore puts the tables on, reached and checked before the folder changes.
struct ServerTarget {
    std::string conninfo;
    std::optional<Connection> db;
    ShopRows rows;
};

// restore_shop, and restore_to_server when `server` is given: the tables then go to the server
// in one transaction once every file is staged, and the folder's ims.ini names it.
RestoreReport restore_into(const fs::path& archive, const fs::path& dir,
                           const std::function<void()>& before_each_change, ServerTarget* server) {
    std::error_code ec;
    if (is_there(dir) && !fs::is_directory(dir, ec))
        throw BackupError(dir.string() + " exists and is not a folder; nothing was changed");
    Scratch scratch("restore");
    const Checked checked = read_and_check(archive, scratch.path / "ims.db");
    if (!server && checked.contents.server)
        throw BackupError(archive.string() +
                          " is a backup of a shop whose tables are on a database server: "
                          "restore it onto an empty database with --restore ARCHIVE DIR --server "
                          "CONNINFO; nothing was changed");
    if (server) {
        try {
            Connection file = open_database(database_file((scratch.path / "ims.db").string()));
            server->rows = read_shop(file);
        } catch (const std::exception& e) {
            throw BackupError(archive.string() +
                              " is damaged: its database cannot be read: " + e.what());
        }
        if (const auto bad = unstorable(server->rows))
            throw BackupError("cannot restore " + archive.string() + " onto the server: row " +
                              std::to_string(bad->row) + " of " + bad->table + ", column " +
                              bad->column + ", holds " + bad->why +
                              ", which the server cannot store; nothing was changed");
        server->db.emplace(reach_new_server(server->conninfo));
        if (server->db->query_value(kCountEveryTable).value_or("0") != "0")
            throw BackupError(
                "the database holds tables already: a restore goes onto an empty database only "
                "(createdb -E UTF8 -T template0 makes one); nothing was changed");
    }
    std::map<std::string, const FileEntry*> by_name;
    for (const FileEntry& f : checked.files) by_name[f.name] = &f;

    // Checked: from here the folder changes. First every new file is written beside its
    // target under a hidden name, so that a failure leaves the shop as it was.
    const bool existed = is_there(dir);
    for (const char* sub : {"", kBillFolder, "images"}) {
        fs::create_directories(dir / sub, ec);
        if (!fs::is_directory(dir / sub)) {
            if (!existed) fs::remove_all(dir, ec);
            throw BackupError("cannot create " + (dir / sub).string());
        }
    }
    const FolderLock folder_lock(dir, false);
    if (!folder_lock.held()) {
        if (!existed) fs::remove_all(dir, ec);
        throw BackupError(dir.string() +
                          " is in use by a till, a dashboard or another restore: close them "
                          "first; nothing was changed");
    }
    // A restore that stopped before is finished first: this one then starts from a whole shop.
    finish_held(dir, {});
    std::vector<Staged> staged;
    auto drop_staged = [&] {
        for (const Staged& s : staged) fs::remove(dir / s.temp, ec);
        if (!existed) fs::remove_all(dir, ec);
    };
    std::string settings;  // the archive's ims.ini, for a till of the server
    try {
        TarReader reader(archive);
        while (const std::optional<TarMember> m = reader.next()) {
            if (m->folder || m->name == kManifestName) continue;
            if (server && kind_of(*m) == Kind::Database) continue;
            if (server && m->name == kSettingsMember) {
                reader.read_data([&](const char* d, std::size_t n) { settings.append(d, n); });
                continue;
            }
            const FileEntry& entry = *by_name.at(m->name);
            const fs::path relative = in_shop(m->name), target = dir / relative;
            if (is_plain_file(target) && sha256_of_file(target) == entry.sha256) continue;
            const fs::path temp = relative.parent_path() / ("." + relative.filename().string() +
                                                            ".restore-" + random_suffix());
            staged.push_back({temp, relative, relative});
            if (stage_member(reader, *m, dir / temp) != entry.sha256)
                throw BackupError(archive.string() + " changed while it was restored");
        }
        if (server) {
            // The archive's settings but for the server they name, or the defaults; then the
            // [database] section naming this server, the file the owner's alone.
            const fs::path temp = "." + std::string(kSettingsFile) + ".restore-" + random_suffix();
            staged.push_back({temp, kSettingsFile, kSettingsFile});
            if (checked.contents.settings) {
                const std::string kept = without_database_section(settings);
                // A section spelled in a way the program reads as [database] and this does not
                // is left to the administrator: the till must not reach the old server.
                if (read_settings(kept).database_section)
                    throw BackupError(archive.string() +
                                      ": its ims.ini names a server in a form this restore "
                                      "cannot replace; nothing was changed");
                const int fd =
                    ::open((dir / temp).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (fd < 0)
                    throw BackupError("cannot create " + (dir / temp).string() + ": " +
                                      errno_text());
                const bool written =
                    ::write(fd, kept.data(), kept.size()) == static_cast<ssize_t>(kept.size());
                if (::close(fd) != 0 || !written)
                    throw BackupError("cannot write " + (dir / temp).string());
            }
            add_server_setting(dir / temp, server->conninfo);
        }
    } catch (const ArchiveError& e) {
        drop_staged();
        throw BackupError(e.what());
    } catch (...) {
        drop_staged();
        throw;
    }

    const bool new_database = std::any_of(staged.begin(), staged.end(), [](const Staged& s) {
        return s.relative == fs::path(kDatabaseFile);
    });
    // A till of a server shop has no ims.db: one there goes aside, with its journal files.
    const bool old_database_aside = server != nullptr && is_there(dir / kDatabaseFile);
    // A till in the middle of a write finishes it first, and none starts one while the files
    // change places. Taking the lock also rolls back what a till stopped in the middle of a
    // commit left in ims.db-journal, so the old database goes aside whole, and before what
    // goes aside is listed: the journal is gone by then.
    std::optional<SQLite::Database> lock;
    if (new_database && is_plain_file(dir / kDatabaseFile)) {
        try {
            lock.emplace((dir / kDatabaseFile).string(), SQLite::OPEN_READWRITE, kBusyTimeoutMs);
            quoted_names_only(*lock);
            lock->exec("BEGIN EXCLUSIVE");
        } catch (const SQLite::Exception& e) {
            if (e.getErrorCode() == SQLITE_BUSY || e.getErrorCode() == SQLITE_LOCKED) {
                drop_staged();
                throw BackupError(dir.string() + "/ims.db is in use (" + e.what() +
                                  "); nothing was changed");
            }
            lock.reset();  // a damaged database holds no lock worth waiting for
        }
    }

    // What goes aside: every file the new ones replace (linked, then replaced), the bills the
    // archive does not hold, settings it does not have, and the old database's journal files.
    Plan plan;
    plan.place = staged;
    std::vector<std::string> moved;
    for (const Staged& s : staged)
        if (is_there(dir / s.target)) moved.push_back(s.relative.string());
    const std::set<std::string> bills(checked.contents.bills.begin(), checked.contents.bills.end());
    std::vector<std::string> bill_folder;
    try {
        bill_folder = list_folder(dir / kBillFolder);
    } catch (const std::exception& e) {
        drop_staged();
        throw BackupError(std::string(e.what()) + "; nothing was changed");
    }
    for (const std::string& name : bill_folder) {
        if (name.empty() || name[0] == '.' || bills.count(name)) continue;
        if (fs::is_directory(fs::symlink_status(dir / kBillFolder / name, ec))) continue;
        plan.aside.push_back(fs::path(kBillFolder) / name);
    }
    if (!server && !checked.contents.settings && is_there(dir / "ims.ini"))
        plan.aside.push_back("ims.ini");
    if (old_database_aside) plan.aside.push_back(kDatabaseFile);
    if (new_database || old_database_aside)
        for (const char* side : {"ims.db-journal", "ims.db-wal", "ims.db-shm"})
            if (is_there(dir / side)) plan.aside.push_back(side);
    for (const fs::path& a : plan.aside) moved.push_back(a.string());

    RestoreReport report;
    report.contents = checked.contents;
    const std::string stamp = format_time(system_now(), "replaced-%Y%m%d-%H%M%S");
    plan.kept = stamp;
    for (int n = 2; is_there(dir / plan.kept); ++n) plan.kept = stamp + "-" + std::to_string(n);
    if (!moved.empty()) {
        report.kept = dir / plan.kept;
        report.moved = moved;
    }

    // The tables and rows in one transaction, once every file is staged: a failure leaves the
    // database empty and the folder as it was.
    if (server) {
        try {
            Connection& db = *server->db;
            WriteTransaction tx(db);
            if (db.query_value(kCountEveryTable).value_or("0") != "0")
                throw BackupError("the database holds tables already; nothing was changed");
            write_shop(db, server->rows);
            // An archive without the record of every bill (an ims.db shop's, or a server's
            // from before it) brings its bills into it, as a shop moving to a server does.
            const bool has_record =
                std::any_of(server->rows.begin(), server->rows.end(),
                            [](const TableRows& t) { return t.table == Table::bill_record; });
            if (!has_record) {
                std::map<fs::path, fs::path> staged_at;
                for (const Staged& s : staged) staged_at[s.relative] = dir / s.temp;
                std::vector<BillFile> bill_files;
                for (const std::string& name : checked.contents.bills) {
                    const auto number = bill_file_number(name);
                    if (!number) continue;
                    const fs::path relative = fs::path(kBillFolder) / name;
                    const auto at = staged_at.find(relative);
                    bill_files.push_back({*number,
                                          at != staged_at.end() ? at->second : dir / relative,
                                          archive.string() + ": " + relative.string()});
                }
                record_bill_files(db, bill_files);
            }
            tx.commit();
        } catch (const BackupError&) {
            drop_staged();
            throw;
        } catch (const std::exception& e) {
            drop_staged();
            throw BackupError(std::string("cannot restore the tables onto the server: ") +
                              e.what() + "; nothing was changed");
        }
    }

    if (before_each_change) before_each_change();
    try {
        write_plan(dir, plan);
    } catch (...) {
        drop_staged();
        throw;
    }
    finish_held(dir, before_each_change);
    if (lock) {
        try {
            lock->exec("ROLLBACK");
        } catch (const SQLite::Exception&) {
        }
    }
    return report;
}

}  // namespace

RestoreReport restore_shop(const fs::path& archive, const fs::path& dir,
                           const std::function<void()>& before_each_change) {
    return restore_into(archive, dir, before_each_change, nullptr);
}

RestoreReport restore_to_server(const fs::path& archive, const fs::path& dir,
                                const std::string& conninfo) {
    // Refused before the archive is even read: the string would go into ims.ini.
    bool holds_password = false;
    try {
        holds_password = conninfo_holds_password(conninfo);
    } catch (const OpenError& e) {
        throw BackupError(std::string("cannot reach the database server: ") + e.what());
    }
    if (holds_password) throw BackupError(kConninfoPassword);
    ServerTarget server{conninfo, std::nullopt, {}};
    return restore_into(archive, dir, {}, &server);
}

}  // namespace ims

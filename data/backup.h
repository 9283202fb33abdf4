#pragma once
// Backups of a shop folder: one tar archive (data/archive.h) holding a consistent copy of the
// database, every bill file, ims.ini and the pictures, with a manifest of every file's size and
// SHA-256. The members sit under "shop/", so `tar -xf` gives a folder the till can work in.
//
//   shop/ims.db   shop/ims.ini   shop/bill/{name}   shop/images/{name}   ims-backup.txt
//
// The manifest comes last, so an archive cut short has none and is refused:
//
//   ims-backup 1
//   database sqlite shop/ims.db
//   file {sha256} {size} {name}          one line per file member, in archive order
//
// A shop whose tables are on a server (its ims.ini names one) is backed up the same way, its
// tables as one snapshot of the server's (a REPEATABLE READ, READ ONLY transaction, so tills go
// on selling) in an SQLite file of their own instead of ims.db, every row byte for byte and in
// order: the manifest then begins "ims-backup 2" and "database server shop/server.db". Such an
// archive is restored onto an empty server database (restore_to_server); ims.ini never holds a
// password (the setup tool refuses one), so neither does the archive.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "data/clock.h"

namespace ims {

// Thrown when a backup or a restore cannot be done; what() says why, and nothing was changed
// unless it says so.
struct BackupError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kManifestName = "ims-backup.txt";

struct TableCount {
    std::string table;
    long long rows = 0;
};

// What an archive holds.
struct BackupContents {
    std::uint64_t database_bytes = 0;
    std::vector<TableCount> tables;  // the five tables in their fixed order
    std::vector<std::string> bills;  // names in bill/, in archive order
    bool settings = false;           // ims.ini
    std::vector<std::string> pictures;
    // A shop whose tables are on a server: its database is their snapshot (shop/server.db).
    bool server = false;
};

// "ims-backup-{%Y%m%d-%H%M%S}.tar"
std::string default_backup_name(const LocalTime& t);

// Whether the name has the form default_backup_name gives: "ims-backup-", eight digits, "-",
// six digits, ".tar".
bool is_default_backup_name(std::string_view name);

// The folder of the backups kept by themselves, beside the default shop folder:
// $XDG_DATA_HOME/ims/backups.
std::filesystem::path default_backup_folder();

struct BackupReport {
    BackupContents contents;
    std::vector<std::string> skipped;  // entries of bill/ or images/ that are not plain files
};

// Writes a backup of the shop folder to `archive`, which must not exist yet, and checks it
// before it appears under its name: the archive read back against its manifest, the
// database's integrity check, and every other file compared byte for byte with the shop's.
// The database is copied with SQLite's online backup, so tills go on selling meanwhile (a
// sale's commit waits at most for the copy, within its 5 s busy timeout).
// A server shop's backup reads its tables from the server its ims.ini names, then checks the
// snapshot in the archive row for row against what the server gave.
BackupReport backup_shop(const std::filesystem::path& shop, const std::filesystem::path& archive);

struct KeptBackupReport {
    std::filesystem::path archive;  // the new one, in the folder
    BackupReport backup;
    std::vector<std::filesystem::path> removed;  // older archives that went, oldest first
    std::vector<std::string> not_removed;        // why one that was to go is still there
    std::size_t held = 1;  // with keep: the archives of that form there now, the new one too
};

// Writes a checked backup of the shop, as backup_shop does, into `folder` under
// default_backup_name(now); the folder is made when missing (its parents too), readable by its
// owner only. Then, when `keep` is not 0, it removes the oldest archives of the folder beyond
// the last `keep`, the new one always among those kept. Only plain files of the folder named as
// default_backup_name names them count; their names are their times, so the oldest is the first
// by name. A backup that fails removes nothing.
KeptBackupReport backup_into(const std::filesystem::path& shop, const std::filesystem::path& folder,
                             const LocalTime& now, std::size_t keep);

struct RestoreReport {
    BackupContents contents;
    std::filesystem::path kept;      // where what was replaced went; empty when nothing was
    std::vector<std::string> moved;  // what went there, relative to the shop folder
};

// Restores the archive into `dir`, a new folder or an existing shop, after reading it whole and
// checking it (every header, every member against the manifest, nothing but the members a
// backup holds, the database's integrity check and its five tables): the folder then holds the
// archive's database, settings and bills (bills that the archive does not hold are moved out of
// bill/) and its pictures. Everything replaced or moved goes, in the same layout, to
// {dir}/replaced-{%Y%m%d-%H%M%S}/. A refused archive changes nothing.
//
// All or nothing, whenever it stops: the new files are staged and a plan written before the
// first change, and a restore that stopped is finished by the next restore of the folder or
// by finish_restore. before_each_change runs before each change to the shop, for a check that
// stops the restore at each.
RestoreReport restore_shop(const std::filesystem::path& archive, const std::filesystem::path& dir,
                           const std::function<void()>& before_each_change = {});

// Restores the archive (of a server shop or of an ims.db shop) onto the server the connection
// string names, whose database must be empty (no table at all), and `dir` as a till's folder of
// that shop: the archive's bills and pictures as restore_shop puts them, and its ims.ini with
// [database] naming that server (0600); an ims.db in the folder goes aside with what else is
// replaced. The archive is checked whole first and every refusal comes before the first
// change; the tables and rows go onto the server in one transaction, so a failure leaves the
// database empty. A connection string holding a password is refused. A restore stopped after
// the commit has put the shop on the server but left the folder as it was (ims-setup --join
// then makes a till's folder for it). Throws BackupError, or SetupError (data/shop_make.h) for
// a server it cannot use.
RestoreReport restore_to_server(const std::filesystem::path& archive,
                                const std::filesystem::path& dir, const std::string& conninfo);

// Held by every till and dashboard process while it works in a shop folder (a shared lock on
// the folder): a restore refuses while one is held, so that no till's open connection commits
// into a database that is being moved aside. It waits while a restore runs.
class ShopInUse {
public:
    explicit ShopInUse(const std::filesystem::path& dir);
    ~ShopInUse();
    ShopInUse(const ShopInUse&) = delete;
    ShopInUse& operator=(const ShopInUse&) = delete;

private:
    int fd_ = -1;
};

// Finishes a restore of the folder that stopped half-way, from the plan it left, and removes
// what a restore stopped before its plan left behind. Returns whether one was finished; does
// nothing while another process holds the folder (a till, a restore).
// Throws BackupError when the plan cannot be carried out.
bool finish_restore(const std::filesystem::path& dir);

}  // namespace ims

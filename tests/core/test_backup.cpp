// ims-setup --backup and --restore, run as child processes on temporary shop folders: a round
// trip gives back the same rows and files, a restore over a shop keeps what it replaces, a
// damaged archive is refused with nothing changed, and a backup taken while another process
// sells holds every sale committed before it, consistent and whole. --backup --shop backs up
// the default shop folder, and --into with --keep writes dated archives into a folder and
// removes the oldest of them, never anything else.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "data/accounts.h"
#include "data/archive.h"
#include "data/backup.h"
#include "data/bills.h"
#include "data/clock.h"
#include "data/db.h"
#include "data/offline.h"
#include "data/passwords.h"
#include "data/records.h"
#include "data/schema.h"
#include "data/shop.h"
#include "data/sqlite.h"
#include "data/tables.h"
#include "rows.h"
#include "server/private_server.h"
#include "temp_folder.h"
#include "tool_run.h"

namespace fs = std::filesystem;
using ims::test::read_file;

namespace {

using Tables = std::map<std::string, std::vector<ims::Row>>;

// Every row of the five tables, rowid first, each value as its text.
Tables rows_of(const fs::path& db_file) {
    SQLite::Database db(db_file.string(), SQLite::OPEN_READONLY);
    Tables t;
    for (const char* table : {"employee", "supplier", "category", "product", "storeinfo"}) {
        SQLite::Statement q(db, std::string("SELECT rowid, * FROM ") + table + " ORDER BY rowid");
        t[table] = ims::fetch_all(q);
    }
    return t;
}

// Every file under the folder with its bytes, and every folder (as "name/").
std::map<std::string, std::string> tree(const fs::path& dir) {
    std::map<std::string, std::string> files;
    if (!fs::exists(dir)) return files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string rel = fs::relative(e.path(), dir).string();
        files[e.is_directory() ? rel + "/" : rel] = e.is_directory() ? "" : read_file(e.path());
    }
    return files;
}

std::map<std::string, std::string> under(const std::map<std::string, std::string>& files,
                                         const std::string& prefix) {
    std::map<std::string, std::string> part;
    for (const auto& [name, bytes] : files)
        if (name.rfind(prefix, 0) == 0) part[name] = bytes;
    return part;
}

using ims::test::write_file;

class Backup : public ::testing::Test {
protected:
    void SetUp() override {
        ims::init_crypto();
        ASSERT_EQ(setup({"--demo", shop_.string()}).status, 0);
        write_file(shop_ / "bill" / "1407095032024.txt", "Bill one\n\tRice 2 25.0\n");
        write_file(shop_ / "bill" / "1512105032024.txt", std::string("bytes \0\xff\r\n kept", 16));
        write_file(shop_ / "bill" / ".1600005032024.txt.Ab12Cd", "a bill still being written");
        write_file(shop_ / "ims.ini", "[print]\ncommand=lpr\n");
    }

    ims::test::ToolResult setup(const std::vector<std::string>& args, const std::string& input = "",
                                const fs::path& cwd = {}) {
        return ims::test::run_tool(IMS_SETUP_EXE, args, input, tmp_, {}, cwd);
    }

    // A checked backup of the shop as it is now.
    fs::path backup(const std::string& name = "shop.tar") {
        const fs::path archive = tmp_ / name;
        const ims::test::ToolResult r = setup({"--backup", shop_.string(), archive.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        return archive;
    }

    void sell(const std::string& bill, const std::string& qty) {
        SQLite::Database db((shop_ / "ims.db").string(), SQLite::OPEN_READWRITE);
        db.exec("UPDATE product SET qty = '" + qty + "' WHERE pid = 1");
        write_file(shop_ / "bill" / bill, "a later sale\n");
    }

    ims::test::TempFolder folder_{"backup-test"};
    fs::path tmp_ = folder_.path, shop_ = tmp_ / "shop";
};

TEST_F(Backup, RoundTripGivesBackTheSameRowsAndFiles) {
    const Tables before = rows_of(shop_ / "ims.db");
    const auto files = tree(shop_);
    const fs::path archive = tmp_ / "shop.tar";
    const ims::test::ToolResult r = setup({"--backup", shop_.string(), archive.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* said : {"integrity check ok", "2 employee", "12 product", "1 storeinfo",
                             "2 bills", "6 pictures", "byte for byte"})
        EXPECT_NE(r.out.find(said), std::string::npos) << said << " in " << r.out;
    EXPECT_EQ(tree(shop_), files);  // a backup changes nothing in the shop

    const fs::path restored = tmp_ / "elsewhere" / "restored";
    const ims::test::ToolResult back = setup({"--restore", archive.string(), restored.string()});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_NE(back.out.find("Nothing was replaced"), std::string::npos) << back.out;
    EXPECT_EQ(rows_of(restored / "ims.db"), before);
    const auto got = tree(restored);
    EXPECT_EQ(under(got, "bill/"),
              (std::map<std::string, std::string>{
                  {"bill/", ""},
                  {"bill/1407095032024.txt", files.at("bill/1407095032024.txt")},
                  {"bill/1512105032024.txt", files.at("bill/1512105032024.txt")},
              }));
    EXPECT_EQ(under(got, "images/"), under(files, "images/"));
    EXPECT_EQ(got.at("ims.ini"), "[print]\ncommand=lpr\n");
    EXPECT_EQ(fs::status(restored / "ims.db").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(Backup, TheArchiveIsAPlainTarOfTheShopFolder) {
    const fs::path archive = backup();
    const fs::path unpacked = tmp_ / "unpacked";
    fs::create_directories(unpacked);
    const ims::test::ToolResult tar =
        ims::test::run_tool("/usr/bin/tar", {"-xf", archive.string()}, "", tmp_, {}, unpacked);
    ASSERT_EQ(tar.status, 0) << tar.err;
    EXPECT_EQ(rows_of(unpacked / "shop" / "ims.db"), rows_of(shop_ / "ims.db"));
    EXPECT_EQ(under(tree(unpacked / "shop"), "bill/").size(), 3u);
    EXPECT_TRUE(fs::is_regular_file(unpacked / ims::kManifestName));
}

TEST_F(Backup, WithoutAnArchiveNameItIsNamedByTheClockInTheWorkingFolder) {
    const fs::path here = tmp_ / "here";
    fs::create_directories(here);
    const ims::test::ToolResult r = setup({"--backup", shop_.string()}, "", here);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(here)) names.push_back(e.path().filename());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(ims-backup-\d{8}-\d{6}\.tar)")))
        << names[0];
}

TEST_F(Backup, RefusesAnExistingArchiveAndAFolderWithoutAShop) {
    const fs::path archive = tmp_ / "taken.tar";
    write_file(archive, "mine");
    ims::test::ToolResult r = setup({"--backup", shop_.string(), archive.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("already exists"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(archive), "mine");

    fs::create_directories(tmp_ / "no shop");
    for (const fs::path& dir : {tmp_ / "no shop", tmp_ / "missing"}) {
        r = setup({"--backup", dir.string(), (tmp_ / "x.tar").string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(fs::exists(tmp_ / "x.tar"));
    }
    // Nothing is left behind beside the archive either.
    for (const auto& e : fs::directory_iterator(tmp_))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

TEST_F(Backup, RestoreOverAShopKeepsWhatItReplaces) {
    const Tables at_backup = rows_of(shop_ / "ims.db");
    const auto files_at_backup = tree(shop_);
    const fs::path archive = backup();

    sell("1700005032024.txt", "3");
    write_file(shop_ / "ims.ini", "[print]\ncommand=lp\n");
    const Tables later = rows_of(shop_ / "ims.db");
    const std::string later_db = read_file(shop_ / "ims.db");

    const ims::test::ToolResult r = setup({"--restore", archive.string(), shop_.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(rows_of(shop_ / "ims.db"), at_backup);
    const auto now = tree(shop_);
    std::string kept;
    for (const auto& [name, bytes] : now)
        if (name.rfind("replaced-", 0) == 0 && name.back() == '/' &&
            name.find('/') == name.size() - 1)
            kept = name;
    ASSERT_FALSE(kept.empty()) << r.out;
    EXPECT_NE(r.out.find(kept.substr(0, kept.size() - 1)), std::string::npos) << r.out;
    // The shop is as it was at the backup; what the restore replaced is beside it.
    auto shop_part = now;
    for (auto it = shop_part.begin(); it != shop_part.end();)
        it = it->first.rfind(kept, 0) == 0 ? shop_part.erase(it) : std::next(it);
    auto expected = files_at_backup;
    expected.erase("ims.db");  // compared by its rows above
    shop_part.erase("ims.db");
    EXPECT_EQ(shop_part, expected);
    EXPECT_EQ(now.at(kept + "ims.db"), later_db);
    EXPECT_EQ(rows_of(shop_ / kept / "ims.db"), later);
    EXPECT_EQ(now.at(kept + "ims.ini"), "[print]\ncommand=lp\n");
    EXPECT_EQ(now.at(kept + "bill/1700005032024.txt"), "a later sale\n");
    EXPECT_EQ(now.count(kept + "bill/1407095032024.txt"), 0u);  // the same bytes: left in place
    EXPECT_EQ(now.count("bill/.1600005032024.txt.Ab12Cd"), 1u);
}

// Every name under the folder that a stopped restore could leave behind.
std::vector<std::string> restore_clutter(const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& [name, bytes] : tree(dir))
        if (name.find(".restore-") != std::string::npos ||
            name.find(".ims-restore") != std::string::npos)
            found.push_back(name);
    return found;
}

void copy_folder(const fs::path& from, const fs::path& to) {
    fs::copy(from, to, fs::copy_options::recursive);
}

// A FIFO in the place of ims.ini is no settings file: the tool reads past it and never waits
// for a writer that never comes.
TEST_F(Backup, AFifoAsTheSettingsFileHoldsNothingUp) {
    fs::remove(shop_ / "ims.ini");
    ASSERT_EQ(::mkfifo((shop_ / "ims.ini").c_str(), 0600), 0);
    const auto started = std::chrono::steady_clock::now();
    ims::test::ToolResult r = setup({"--backup", shop_.string(), (tmp_ / "fifo.tar").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("ims.ini   none"), std::string::npos) << r.out;
    r = setup({"--admin", "--new", shop_.string()}, "A8\nlong enough\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

// Bill names reach the administrator's terminal escaped: a name holding an ESC sequence or a
// bidirectional override would otherwise rewrite or reorder what the tool prints.
TEST_F(Backup, NamesOnTheTerminalAreEscaped) {
    fs::create_directory(shop_ / "bill" / "\x1b[2J");  // not a plain file: not backed up
    const fs::path archive = tmp_ / "named.tar";
    ims::test::ToolResult r = setup({"--backup", shop_.string(), archive.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Not backed up (not a plain file): bill/\\x1b[2J\n"), std::string::npos)
        << r.out;
    write_file(shop_ / "bill" / "\x1b]0;owned\x07.txt", "x\n");
    write_file(shop_ / "bill" /
                   "rtl\xe2\x80\xae"
                   "abc.txt",
               "y\n");
    r = setup({"--restore", archive.string(), shop_.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("bill/\\x1b]0;owned\\x07.txt"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("bill/rtl\\u{202e}abc.txt"), std::string::npos) << r.out;
    for (const std::string& text : {r.out, r.err}) {
        EXPECT_EQ(text.find('\x1b'), std::string::npos);
        EXPECT_EQ(text.find("\xe2\x80\xae"), std::string::npos);
    }
}

// A till or dashboard at work in the shop holds it: a restore then refuses and changes nothing,
// so that no till's open connection commits into a database moved aside; once the till is
// gone the same restore goes through.
TEST_F(Backup, ARestoreRefusesWhileATillIsAtWorkInTheShop) {
    const fs::path archive = backup();
    sell("1700005032024.txt", "3");
    const auto before = tree(shop_);
    {
        const ims::ShopInUse till(shop_);
        const ims::test::ToolResult r = setup({"--restore", archive.string(), shop_.string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("is in use by a till"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("nothing was changed"), std::string::npos) << r.err;
        EXPECT_EQ(tree(shop_), before);
        // A till starting now leaves the shop as it is too.
        EXPECT_FALSE(ims::finish_restore(shop_));
    }
    const ims::test::ToolResult r = setup({"--restore", archive.string(), shop_.string()});
    EXPECT_EQ(r.status, 0) << r.err;
}

// A till stopped in the middle of a commit leaves a hot journal beside ims.db: the restore
// still puts the whole archive in place, and the old database goes aside whole.
TEST_F(Backup, ARestoreOverATillStoppedInTheMiddleOfACommitIsWhole) {
    const Tables at_backup = rows_of(shop_ / "ims.db");
    const fs::path archive = backup();
    sell("1700005032024.txt", "3");
    const Tables later = rows_of(shop_ / "ims.db");
    const pid_t till = ::fork();
    ASSERT_GE(till, 0);
    if (till == 0) {
        // Enough rows that the write spills into ims.db before its commit.
        SQLite::Database db((shop_ / "ims.db").string(), SQLite::OPEN_READWRITE);
        db.exec("PRAGMA cache_size = 10");
        db.exec("BEGIN IMMEDIATE");
        db.exec("UPDATE product SET qty = '999'");
        SQLite::Statement add(db, "INSERT INTO category (name) VALUES (?)");
        for (int i = 0; i < 400; ++i) {
            add.bind(1, std::string(2000, static_cast<char>('a' + i % 26)));
            add.exec();
            add.reset();
        }
        ::_exit(9);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(till, &status, 0), till);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
    ASSERT_GT(fs::file_size(shop_ / "ims.db-journal"), 0u);

    const ims::test::ToolResult r = setup({"--restore", archive.string(), shop_.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(rows_of(shop_ / "ims.db"), at_backup);
    EXPECT_FALSE(fs::exists(shop_ / "ims.db-journal"));
    EXPECT_EQ(restore_clutter(shop_), std::vector<std::string>{});
    const std::smatch kept = [&] {
        std::smatch m;
        static const std::regex kKept("kept in (\\S+):");
        EXPECT_TRUE(std::regex_search(r.out, m, kKept)) << r.out;
        return m;
    }();
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(rows_of(kept[1].str() + "/ims.db"), later);  // rolled back to its last commit
}

// Journal files a database once had, left beside ims.db (here junk, no live journal), go aside
// with the database they belong to: beside the new ims.db they would be taken for its own.
TEST_F(Backup, StaleJournalFilesBesideTheDatabaseGoAsideWithIt) {
    const Tables at_backup = rows_of(shop_ / "ims.db");
    const fs::path archive = backup();
    sell("1700005032024.txt", "3");
    const std::string wal = std::string("stale wal \0\x01", 12) + std::string(600, 'w');
    write_file(shop_ / "ims.db-wal", wal);
    write_file(shop_ / "ims.db-shm", std::string(300, 's'));

    const ims::test::ToolResult r = setup({"--restore", archive.string(), shop_.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(rows_of(shop_ / "ims.db"), at_backup);
    for (const char* side : {"ims.db-wal", "ims.db-shm", "ims.db-journal"})
        EXPECT_FALSE(fs::exists(shop_ / side)) << side;
    std::smatch kept;
    static const std::regex kKept("kept in (\\S+):");
    ASSERT_TRUE(std::regex_search(r.out, kept, kKept)) << r.out;
    const fs::path aside = kept[1].str();
    EXPECT_EQ(aside.parent_path(), shop_);
    EXPECT_EQ(read_file(aside / "ims.db-wal"), wal);
    // Its index, which SQLite rebuilds as the restore locks the old database, goes with it.
    EXPECT_TRUE(fs::is_regular_file(aside / "ims.db-shm"));
    EXPECT_TRUE(fs::is_regular_file(aside / "ims.db"));
    EXPECT_EQ(restore_clutter(shop_), std::vector<std::string>{});
}

// A restore killed before any one of its changes to the shop: the shop still has a database,
// the one it had or the archive's; a second restore finishes the job, and so does
// finish_restore, which a till runs as it starts; nothing staged is left behind.
TEST_F(Backup, ARestoreKilledAtAnyMomentIsFinishedAndLeavesNothingBehind) {
    const Tables at_backup = rows_of(shop_ / "ims.db");
    const fs::path archive = backup();
    sell("1700005032024.txt", "3");
    write_file(shop_ / "ims.ini", "[print]\ncommand=lp\n");
    const Tables later = rows_of(shop_ / "ims.db");

    int changes = 0;
    {
        const fs::path probe = tmp_ / "probe";
        copy_folder(shop_, probe);
        ims::restore_shop(archive, probe, [&] { ++changes; });
        EXPECT_EQ(rows_of(probe / "ims.db"), at_backup);
    }
    ASSERT_GE(changes, 5);  // the plan, the later bill and ims.ini, ims.db, the plan's end
    for (int k = 0; k < changes; ++k) {
        SCOPED_TRACE("killed before change " + std::to_string(k));
        const fs::path shop = tmp_ / ("killed-" + std::to_string(k));
        copy_folder(shop_, shop);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int seen = 0;
            try {
                ims::restore_shop(archive, shop, [&] {
                    if (seen++ == k) ::_exit(9);
                });
            } catch (...) {
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
        ASSERT_TRUE(fs::is_regular_file(shop / "ims.db"));
        const Tables stopped = rows_of(shop / "ims.db");
        EXPECT_TRUE(stopped == later || stopped == at_backup);
        if (k == 0) {
            EXPECT_EQ(stopped, later);  // stopped before its plan: nothing changed
            EXPECT_EQ(read_file(shop / "ims.ini"), "[print]\ncommand=lp\n");
        }

        if (k % 2 == 0) {
            const ims::test::ToolResult r = setup({"--restore", archive.string(), shop.string()});
            ASSERT_EQ(r.status, 0) << r.err;
        } else {
            EXPECT_EQ(ims::finish_restore(shop), k > 0);
        }
        EXPECT_EQ(rows_of(shop / "ims.db"), at_backup);
        EXPECT_EQ(restore_clutter(shop), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(shop / "bill" / "1700005032024.txt"));
        // What the first restore replaced is kept once, whole.
        int kept_databases = 0;
        for (const auto& [name, bytes] : tree(shop))
            if (name.rfind("replaced-", 0) == 0 && name.size() > 7 &&
                name.substr(name.size() - 7) == "/ims.db") {
                ++kept_databases;
                EXPECT_EQ(rows_of(shop / name), later);
            }
        EXPECT_EQ(kept_databases, 1);
    }
}

// Writes a copy of the archive with one change.
struct Damage {
    const char* what;
    std::function<std::string(const std::string&)> change;
    const char* said;
};

std::string flip_at(std::string bytes, std::size_t at) {
    bytes.at(at) = static_cast<char>(bytes.at(at) ^ 0x20);
    return bytes;
}

// The archive with `bytes` written over its first header at `offset`, the header's checksum
// made right again: a header whole, but of another kind.
std::string first_header_with(std::string archive, std::size_t offset, const std::string& bytes) {
    archive.replace(offset, bytes.size(), bytes);
    archive.replace(148, 8, 8, ' ');  // counted as blanks
    unsigned sum = 0;
    for (std::size_t i = 0; i < 512; ++i) sum += static_cast<unsigned char>(archive[i]);
    char field[8];
    std::snprintf(field, sizeof field, "%06o", sum);
    archive.replace(148, 7, field, 7);  // six digits and a NUL, then the blank
    return archive;
}

TEST_F(Backup, ADamagedArchiveIsRefusedAndNothingChanges) {
    const std::string good = read_file(backup());
    const std::size_t bill_at = good.find("Bill one");
    const std::size_t manifest_at = good.find(std::string(ims::kManifestName) + '\0');
    ASSERT_NE(bill_at, std::string::npos);
    ASSERT_NE(manifest_at, std::string::npos);
    // The database's data follows the headers of shop/ and shop/ims.db.
    const std::size_t db_data_at = 2 * 512;
    const std::vector<Damage> damages = {
        {"a byte of the database", [&](auto b) { return flip_at(b, db_data_at + 3000); },
         "shop/ims.db differs"},
        {"a byte of a bill", [&](auto b) { return flip_at(b, bill_at + 2); },
         "shop/bill/1407095032024.txt differs"},
        {"a byte of a header", [&](auto b) { return flip_at(b, 512 + 3); }, "checksum"},
        {"a byte of the manifest", [&](auto b) { return flip_at(b, manifest_at + 512 + 60); },
         "differs"},
        {"cut in the middle", [&](auto b) { return b.substr(0, b.size() / 2); }, "cut short"},
        {"cut before the manifest", [&](auto b) { return b.substr(0, manifest_at); }, "cut short"},
        {"the end blocks cut", [&](auto b) { return b.substr(0, b.size() - 1024); }, "cut short"},
        {"cut by 512 bytes: one end block", [&](auto b) { return b.substr(0, b.size() - 512); },
         "cut short"},
        // Other tar formats, or a later version of this one, are not read as this one.
        {"GNU magic",
         [&](auto b) { return first_header_with(b, 257, std::string("ustar  \0", 8)); },
         "not an archive of this kind"},
        {"another magic's last byte",
         [&](auto b) { return first_header_with(b, 257, std::string("ustarX", 6)); },
         "not an archive of this kind"},
        {"another version", [&](auto b) { return first_header_with(b, 263, "01"); },
         "not an archive of this kind"},
        {"bytes after the end", [&](auto b) { return b + "junk"; }, "after its end"},
        {"not an archive", [&](auto) { return std::string(2048, 'x'); }, "checksum"},
        {"an empty file", [&](auto) { return std::string(); }, "cut short"},
    };
    const auto shop_before = tree(shop_);
    for (const Damage& d : damages) {
        const fs::path bad = tmp_ / "bad.tar";
        write_file(bad, d.change(good));
        for (const fs::path& into : {shop_, tmp_ / "new"}) {
            const ims::test::ToolResult r = setup({"--restore", bad.string(), into.string()});
            EXPECT_EQ(r.status, 1) << d.what;
            EXPECT_NE(r.err.find(d.said), std::string::npos) << d.what << ": " << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
        EXPECT_EQ(tree(shop_), shop_before) << d.what;
        EXPECT_FALSE(fs::exists(tmp_ / "new")) << d.what;
    }
}

// An archive made with the writer itself, whole and matching its manifest, but not what a
// backup of a shop holds.
void forged(const fs::path& archive, const std::vector<std::pair<std::string, std::string>>& files,
            bool with_manifest = true) {
    ims::TarWriter out(archive);
    std::string manifest = "ims-backup 1\ndatabase sqlite shop/ims.db\n";
    for (const auto& [name, bytes] : files) {
        const std::string sum = out.add_bytes(name, bytes, 0600, 0);
        manifest += "file " + sum + " " + std::to_string(bytes.size()) + " " + name + "\n";
    }
    if (with_manifest) out.add_bytes(ims::kManifestName, manifest, 0644, 0);
    out.finish();
}

TEST_F(Backup, AnArchiveThatIsNoShopsBackupIsRefused) {
    const std::string db = read_file(shop_ / "ims.db");
    std::string broken_db = db;
    for (std::size_t i = 4096; i < 4096 + 64; ++i) broken_db[i] = '\x5a';  // page 2 overwritten
    const ims::test::TempFolder plain("plain-db");
    {
        SQLite::Database other(plain.file("ims.db"), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        other.exec("CREATE TABLE employee (eid TEXT)");
    }
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        bool manifest;
        const char* said;
    } cases[] = {
        {"a name outside the shop", {{"shop/ims.db", db}, {"shop/../evil", "x"}}, true, "evil"},
        {"a hidden bill", {{"shop/ims.db", db}, {"shop/bill/.x.txt", "x"}}, true, ".x.txt"},
        {"a name at the top", {{"shop/ims.db", db}, {"evil", "x"}}, true, "evil"},
        {"no database", {{"shop/ims.ini", "[x]\n"}}, true, "no database"},
        {"no manifest", {{"shop/ims.db", db}}, false, "no manifest"},
        {"a database failing its check", {{"shop/ims.db", broken_db}}, true, "database"},
        {"a database without the shop's tables",
         {{"shop/ims.db", read_file(plain.file("ims.db"))}},
         true,
         "no table supplier"},
        {"a file twice", {{"shop/ims.db", db}, {"shop/ims.db", db}}, true, "twice"},
    };
    const auto shop_before = tree(shop_);
    for (const auto& c : cases) {
        const fs::path bad = tmp_ / "forged.tar";
        fs::remove(bad);
        forged(bad, c.files, c.manifest);
        for (const fs::path& into : {shop_, tmp_ / "new"}) {
            const ims::test::ToolResult r = setup({"--restore", bad.string(), into.string()});
            EXPECT_EQ(r.status, 1) << c.what;
            EXPECT_NE(r.err.find(c.said), std::string::npos) << c.what << ": " << r.err;
        }
        EXPECT_EQ(tree(shop_), shop_before) << c.what;
        EXPECT_FALSE(fs::exists(tmp_ / "new")) << c.what;
        EXPECT_FALSE(fs::exists(tmp_ / "evil")) << c.what;
    }
}

// A till in another process: each sale adds a category row "sale N" and lowers the stock of
// product 1 by one in one transaction, as a bill's stock writes do, then writes its bill
// file and counts itself in `progress`. It stops when `stop` appears; its exit status is the
// number of sales that failed (a lock waited out, say).
[[noreturn]] void sell_until_stopped(const fs::path& shop, const fs::path& progress,
                                     const fs::path& stop) {
    int failed = 0;
    for (long n = 1; !fs::exists(stop); ++n) {
        try {
            SQLite::Database db = ims::open_db((shop / "ims.db").string());
            db.exec("BEGIN IMMEDIATE");
            SQLite::Statement add(db, "INSERT INTO category (name) VALUES (?)");
            add.bind(1, "sale " + std::to_string(n));
            add.exec();
            db.exec("UPDATE product SET qty = CAST(qty AS INTEGER) - 1 WHERE pid = 1");
            db.exec("COMMIT");
            ims::save_bill(shop / "bill", n, "sale " + std::to_string(n));
            // Replaced whole, so that a reader never finds it empty.
            const fs::path next = progress.string() + ".next";
            std::ofstream(next, std::ios::trunc) << n << '\n';
            fs::rename(next, progress);
        } catch (const std::exception&) {
            ++failed;
        }
        // A till's pace, well above a person's: every commit is a sync to the disk, and other
        // tests running beside this one sync too.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    _exit(failed > 125 ? 125 : failed);
}

TEST_F(Backup, ACommittedBillStillUnderItsHiddenNameIsBackedUpUnderItsOwnName) {
    // A till stopped, or is about to link its bill in, after its stock committed: the record
    // says so, and the text waits under its hidden name. The fixture's other hidden bill has
    // no record: its stock never committed.
    const std::string hidden = ".1700005032024.txt.Qw34Er", text = "Bill three\n\tTea 1 9.0\n";
    write_file(shop_ / "bill" / hidden, text);
    {
        SQLite::Database db((shop_ / "ims.db").string(), SQLite::OPEN_READWRITE);
        SQLite::Statement record(db, "INSERT INTO committed_bill (file, number) VALUES (?, ?)");
        record.bind(1, hidden);
        record.bind(2, "1700005032024");
        record.exec();
    }
    const auto files = tree(shop_);
    const fs::path archive = backup();
    EXPECT_EQ(tree(shop_), files);

    const fs::path restored = tmp_ / "restored";
    const ims::test::ToolResult back = setup({"--restore", archive.string(), restored.string()});
    ASSERT_EQ(back.status, 0) << back.err;
    const auto bills = under(tree(restored), "bill/");
    EXPECT_EQ(bills.size(), 4u);  // the folder, the two bills, and this one
    EXPECT_EQ(bills.at("bill/1700005032024.txt"), text);

    // Linked in meanwhile, under both names for a moment, then under its own alone: the bill
    // is taken once, under its own name.
    const auto again = under(tree(restored), "bill/");
    fs::create_hard_link(shop_ / "bill" / hidden, shop_ / "bill" / "1700005032024.txt");
    const fs::path both = backup("both.tar");
    const fs::path restored_both = tmp_ / "restored-both";
    ASSERT_EQ(setup({"--restore", both.string(), restored_both.string()}).status, 0);
    EXPECT_EQ(under(tree(restored_both), "bill/"), again);
    int members = 0;
    ims::TarReader reader(both);
    while (const std::optional<ims::TarMember> m = reader.next())
        members += m->name == "shop/bill/1700005032024.txt";
    EXPECT_EQ(members, 1);
    fs::remove(shop_ / "bill" / hidden);
    const fs::path second = backup("second.tar");
    const fs::path restored2 = tmp_ / "restored2";
    ASSERT_EQ(setup({"--restore", second.string(), restored2.string()}).status, 0);
    EXPECT_EQ(under(tree(restored2), "bill/"), again);
}

long sales_so_far(const fs::path& progress) {
    std::ifstream in(progress);
    long n = 0;
    in >> n;
    return n;
}

TEST_F(Backup, ABackupWhileAnotherProcessSellsHoldsEverySaleCommittedBeforeIt) {
    {
        // Enough products that the copy takes a while, so that sales go on during it.
        ims::Connection db = ims::open_database(ims::database_file((shop_ / "ims.db").string()));
        ims::WriteTransaction tx(db);
        for (int i = 0; i < 20000; ++i)
            ims::insert_row(
                db, ims::Table::product,
                ims::in_column_order(ims::Table::product, {"Groceries", "Greenfield Foods",
                                                           "Filler product " + std::to_string(i),
                                                           "1.00", "5", "Active"}));
        db.run(R"(UPDATE "product" SET "qty" = '1000000' WHERE "pid" = 1)");
        tx.commit();
    }
    const long categories_before = rows_of(shop_ / "ims.db").at("category").size();
    const fs::path progress = tmp_ / "progress", stop = tmp_ / "stop";
    const pid_t till = fork();
    if (till == 0) sell_until_stopped(shop_, progress, stop);
    while (sales_so_far(progress) < 20) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    std::vector<long> committed_before;
    std::vector<fs::path> archives;
    for (int round = 0; round < 2; ++round) {
        committed_before.push_back(sales_so_far(progress));
        archives.push_back(backup("round" + std::to_string(round) + ".tar"));
    }
    const long during = sales_so_far(progress);
    while (sales_so_far(progress) < during + 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    write_file(stop, "");
    int ws = 0;
    waitpid(till, &ws, 0);
    ASSERT_TRUE(WIFEXITED(ws));
    EXPECT_EQ(WEXITSTATUS(ws), 0) << "sales failed while the backups ran";
    EXPECT_GT(during, committed_before[0]) << "no sale was made while the backups ran";

    for (std::size_t round = 0; round < archives.size(); ++round) {
        const fs::path restored = tmp_ / ("restored" + std::to_string(round));
        const ims::test::ToolResult r =
            setup({"--restore", archives[round].string(), restored.string()});
        ASSERT_EQ(r.status, 0) << r.err;  // its checks include the integrity check
        const Tables t = rows_of(restored / "ims.db");
        const long sales = static_cast<long>(t.at("category").size()) - categories_before;
        EXPECT_GE(sales, committed_before[round]) << "round " << round;
        // Every sale whole: the rows "sale 1" to "sale N" and the stock lowered N times.
        for (long n = 1; n <= sales; ++n)
            ASSERT_EQ(t.at("category")[static_cast<std::size_t>(categories_before + n - 1)][2],
                      "sale " + std::to_string(n));
        EXPECT_EQ(t.at("product")[0][6], std::to_string(1000000 - sales)) << "round " << round;
        // Its bills are the shop's, byte for byte.
        for (const auto& [name, bytes] : under(tree(restored), "bill/"))
            if (name != "bill/") {
                EXPECT_EQ(read_file(shop_ / name), bytes) << name;
            }
    }
}

TEST_F(Backup, HelpNamesEveryOptionAndBadUseChangesNothing) {
    const ims::test::ToolResult help = setup({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option :
         {"--backup DIR [ARCHIVE]", "--restore ARCHIVE DIR", "--admin DIR", "[--demo] DIR"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    const auto before = tree(shop_);
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--backup"},
                                               {"--backup", shop_.string(), "a.tar", "b.tar"},
                                               {"--restore", "a.tar"},
                                               {"--restore", "a.tar", "b", "c"},
                                               {"--admin"},
                                               {"--admin", shop_.string(), "more"}}) {
        const ims::test::ToolResult r = setup(args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_NE(r.err.find("usage"), std::string::npos);
    }
    EXPECT_EQ(tree(shop_), before);
    EXPECT_FALSE(fs::exists("a.tar"));
    EXPECT_FALSE(fs::exists(tmp_ / "b"));
}

// ---- the default shop folder and the backups kept by themselves -------------------------------

// The tool with a home and a data folder of the test's own, as a user service runs it.
class DefaultShopBackup : public Backup {
protected:
    void SetUp() override {
        Backup::SetUp();
        fs::create_directories(home_);
        fs::create_directories(data_ / "ims");
        fs::rename(shop_, default_shop_);
        shop_ = default_shop_;
        fs::create_directories(here_);
    }

    ims::test::ToolResult setup_with(const std::vector<std::string>& args,
                                     const std::string& xdg_data_home) {
        return ims::test::run_tool(IMS_SETUP_EXE, args, "", tmp_,
                                   {{"HOME", home_.string()}, {"XDG_DATA_HOME", xdg_data_home}},
                                   here_);
    }
    ims::test::ToolResult setup_here(const std::vector<std::string>& args) {
        return setup_with(args, data_.string());
    }

    std::vector<std::string> names_in(const fs::path& dir) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path home_ = tmp_ / "home", data_ = tmp_ / "data", here_ = tmp_ / "here";
    fs::path default_shop_ = data_ / "ims" / "shop";
};

TEST_F(DefaultShopBackup, ShopWithoutAFolderIsTheDefaultShopFolder) {
    const Tables rows = rows_of(shop_ / "ims.db");
    ims::test::ToolResult r = setup_here({"--backup", "--shop"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Backup of " + default_shop_.string() + " written"), std::string::npos)
        << r.out;
    const std::vector<std::string> names = names_in(here_);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(ims::is_default_backup_name(names[0])) << names[0];

    // With an archive's name: a name that is no folder is the archive.
    r = setup_here({"--backup", "--shop", "named.tar"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Backup of " + default_shop_.string() + " written to named.tar"),
              std::string::npos)
        << r.out;
    const fs::path restored = tmp_ / "restored";
    ASSERT_EQ(setup({"--restore", (here_ / "named.tar").string(), restored.string()}).status, 0);
    EXPECT_EQ(rows_of(restored / "ims.db"), rows);
}

// --shop in the place of DIR is the default shop folder for making a shop, --restore and
// --admin too.
TEST_F(DefaultShopBackup, ShopInThePlaceOfAFolderIsTheDefaultShopForEveryForm) {
    const fs::path archive = backup();
    const Tables rows = rows_of(shop_ / "ims.db");
    ims::test::ToolResult r = setup_here({"--restore", archive.string(), "--shop"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Restored " + default_shop_.string()), std::string::npos) << r.out;
    EXPECT_EQ(rows_of(default_shop_ / "ims.db"), rows);

    r = ims::test::run_tool(IMS_SETUP_EXE, {"--admin", "--new", "--shop"}, "A9\nlong enough\n",
                            tmp_, {{"HOME", home_.string()}, {"XDG_DATA_HOME", data_.string()}},
                            here_);
    ASSERT_EQ(r.status, 0) << r.err;
    ims::Connection db =
        ims::open_database(ims::database_file((default_shop_ / "ims.db").string()));
    EXPECT_TRUE(ims::find_account(db, "A9").has_value());

    // Making one: a fresh data folder, so that no shop is there yet.
    const fs::path fresh = tmp_ / "fresh";
    r = setup_with({"--demo", "--shop"}, fresh.string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(fresh / "ims" / "shop" / "ims.db"));
    EXPECT_TRUE(names_in(here_).empty());  // nothing made in the working folder
}

TEST_F(DefaultShopBackup, ShopWithAFolderIsThatFolder) {
    const fs::path other = tmp_ / "other";
    ASSERT_EQ(setup({"--demo", other.string()}).status, 0);
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--backup", "--shop", other.string()},
                                               {"--backup", "--shop", other.string(), "a.tar"},
                                               {"--backup", "--shop=" + other.string(), "b.tar"}}) {
        const ims::test::ToolResult r = setup_here(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("Backup of " + other.string() + " written"), std::string::npos)
            << r.out;
    }
    EXPECT_EQ(names_in(here_).size(), 3u);
}

TEST_F(DefaultShopBackup, AnXdgDataHomeThatIsNotAbsoluteIsPassedOver) {
    fs::create_directories(home_ / ".local" / "share");
    fs::rename(data_ / "ims", home_ / ".local" / "share" / "ims");
    int n = 0;
    for (const std::string& xdg : {std::string(), std::string("relative/data")}) {
        const std::string archive = "home" + std::to_string(++n) + ".tar";
        const ims::test::ToolResult r = setup_with({"--backup", "--shop", archive}, xdg);
        ASSERT_EQ(r.status, 0) << xdg << ": " << r.err;
        EXPECT_NE(r.out.find("Backup of " + (home_ / ".local/share/ims/shop").string() +
                             " written to " + archive),
                  std::string::npos)
            << r.out;
    }
}

TEST_F(DefaultShopBackup, IntoWithoutAFolderIsTheDefaultBackupsFolderKeptPrivate) {
    const ims::test::ToolResult r = setup_here({"--backup", "--shop", "--into", "--keep", "14"});
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path backups = data_ / "ims" / "backups";
    const std::vector<std::string> names = names_in(backups);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(ims::is_default_backup_name(names[0])) << names[0];
    EXPECT_NE(r.out.find("written to " + (backups / names[0]).string()), std::string::npos);
    EXPECT_NE(r.out.find(backups.string() + " holds the last 1 backup (up to 14 are kept)"),
              std::string::npos)
        << r.out;
    struct stat st {};
    ASSERT_EQ(::stat(backups.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(names_in(here_).empty());

    // A folder of one's own, and a shop named as always.
    const fs::path mine = tmp_ / "usb" / "backups";
    const ims::test::ToolResult own =
        setup_here({"--backup", shop_.string(), "--into", mine.string()});
    ASSERT_EQ(own.status, 0) << own.err;
    EXPECT_EQ(names_in(mine).size(), 1u);
}

TEST_F(DefaultShopBackup, AFailedBackupSaysSoInOneLineAndRemovesNothing) {
    const fs::path backups = data_ / "ims" / "backups";
    fs::create_directories(backups);
    write_file(backups / "ims-backup-20200101-000000.tar", "old");
    fs::remove_all(shop_);
    const ims::test::ToolResult r = setup_here({"--backup", "--shop", "--into", "--keep", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(names_in(backups), std::vector<std::string>{"ims-backup-20200101-000000.tar"});
}

TEST_F(DefaultShopBackup, WrongUseOfTheNewOptionsIsRefusedWithTheUsage) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--backup", "--shop", "--keep", "3"},
             {"--backup", "--shop", "--into", "f", "--keep", "0"},
             {"--backup", "--shop", "--into", "f", "--keep", "many"},
             {"--backup", "--shop", "--into", "f", "--keep"},
             {"--backup", "--shop", "--into", "f", "a.tar"},
             {"--backup", shop_.string(), "a.tar", "--into", "f"},
             {"--backup", "--shop", shop_.string(), "a.tar", "b.tar"},
             {"--backup", "--shop=", "a.tar"},
             {"--backup", "--into", "f"}}) {
        const ims::test::ToolResult r = setup_here(args);
        EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
        EXPECT_NE(r.err.find("usage"), std::string::npos);
    }
    EXPECT_TRUE(names_in(here_).empty());
    const ims::test::ToolResult help = setup_here({"--help"});
    for (const char* said : {"--backup --shop [DIR] [ARCHIVE]", "--into [FOLDER] [--keep N]",
                             "default shop", "ims/backups"})
        EXPECT_NE(help.out.find(said), std::string::npos) << said;
}

// The core's keeping: among plain files named as the tool names its archives, the oldest go
// beyond the last N, the new one counted; nothing else in the folder is touched.
class KeptBackups : public Backup {
protected:
    void SetUp() override {
        Backup::SetUp();
        fs::create_directories(folder_);
        for (int day = 1; day <= 20; ++day) {
            const std::string name =
                ims::format_time({2026, 12, day, 3, 0, 0}, "ims-backup-%Y%m%d-%H%M%S.tar");
            write_file(folder_ / name, "archive " + name);
            dated_.push_back(name);
        }
        // Not the tool's archives, though some look near enough.
        for (const char* name :
             {"ims-backup-20200101-000000.tar.part", "ims-backup-20200101-00000a.tar",
              "ims-backup-2020010-000000.tar", "ims-backup-20200101-000000.tar.gz",
              ".ims-backup-20200101-000000.tar", "IMS-BACKUP-20200101-000000.TAR",
              "ims-backup-20200101-000000", "notes.txt", "shop-monday.tar"})
            write_file(folder_ / name, name);
        fs::create_directories(folder_ / "ims-backup-20200102-000000.tar");
        write_file(tmp_ / "elsewhere.tar", "not in the folder");
        fs::create_symlink(tmp_ / "elsewhere.tar", folder_ / "ims-backup-20200103-000000.tar");
        before_ = tree(folder_);
    }

    // What the folder holds now beside the dated archives it started with.
    std::map<std::string, std::string> others() {
        std::map<std::string, std::string> rest = tree(folder_);
        for (const std::string& name : dated_) rest.erase(name);
        return rest;
    }

    fs::path folder_ = tmp_ / "backups";
    std::vector<std::string> dated_;  // oldest first
    std::map<std::string, std::string> before_;
};

TEST_F(KeptBackups, TheOldestArchivesBeyondTheLastNGoAndNothingElse) {
    const ims::KeptBackupReport kept =
        ims::backup_into(shop_, folder_, ims::LocalTime{2027, 1, 4, 12, 0, 0}, 14);
    EXPECT_EQ(kept.archive, folder_ / "ims-backup-20270104-120000.tar");
    EXPECT_TRUE(kept.not_removed.empty());
    EXPECT_EQ(kept.held, 14u);
    ASSERT_EQ(kept.removed.size(), 7u);  // 20 old and the new one, 14 kept
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(kept.removed[i], folder_ / dated_[i]);
    for (std::size_t i = 0; i < dated_.size(); ++i)
        EXPECT_EQ(fs::exists(folder_ / dated_[i]), i >= 7) << dated_[i];
    // The new archive is a checked backup of the shop.
    const fs::path restored = tmp_ / "restored";
    ASSERT_EQ(setup({"--restore", kept.archive.string(), restored.string()}).status, 0);
    EXPECT_EQ(rows_of(restored / "ims.db"), rows_of(shop_ / "ims.db"));
    // Every other entry is as it was, the linked file too.
    std::map<std::string, std::string> expected = before_;
    for (const std::string& name : dated_) expected.erase(name);
    std::map<std::string, std::string> now = others();
    now.erase(kept.archive.filename().string());
    EXPECT_EQ(now, expected);
    EXPECT_EQ(read_file(tmp_ / "elsewhere.tar"), "not in the folder");
}

TEST_F(KeptBackups, TheNewArchiveIsKeptWhenTheClockWasSetBack) {
    const ims::KeptBackupReport kept =
        ims::backup_into(shop_, folder_, ims::LocalTime{2025, 6, 1, 8, 30, 0}, 3);
    EXPECT_TRUE(fs::is_regular_file(kept.archive));
    ASSERT_EQ(kept.removed.size(), 18u);  // the two newest others stay beside it
    for (std::size_t i = 0; i < dated_.size(); ++i)
        EXPECT_EQ(fs::exists(folder_ / dated_[i]), i >= 18) << dated_[i];
}

TEST_F(KeptBackups, KeepingAllOrAFailedBackupRemovesNothing) {
    ims::KeptBackupReport kept =
        ims::backup_into(shop_, folder_, ims::LocalTime{2027, 1, 4, 12, 0, 0}, 0);
    EXPECT_TRUE(kept.removed.empty());
    for (const std::string& name : dated_) EXPECT_TRUE(fs::exists(folder_ / name));

    // The same name again: refused, and nothing goes.
    EXPECT_THROW(ims::backup_into(shop_, folder_, ims::LocalTime{2027, 1, 4, 12, 0, 0}, 1),
                 ims::BackupError);
    EXPECT_THROW(ims::backup_into(tmp_ / "no shop", folder_, ims::LocalTime{2027, 1, 5}, 1),
                 ims::BackupError);
    for (const std::string& name : dated_) EXPECT_TRUE(fs::exists(folder_ / name));
    EXPECT_EQ(tree(folder_).size(), before_.size() + 1);
}

TEST(BackupNames, TheDefaultNamesAndNoOthers) {
    EXPECT_TRUE(ims::is_default_backup_name(
        ims::default_backup_name(ims::LocalTime{2027, 1, 4, 23, 59, 58})));
    EXPECT_TRUE(ims::is_default_backup_name("ims-backup-00000000-000000.tar"));
    for (const char* name :
         {"", "ims-backup-.tar", "ims-backup-20270104-23595.tar", "ims-backup-20270104-2359589.tar",
          "ims-backup-20270104_235958.tar", "ims-backup-２0270104-235958.tar",
          "xims-backup-20270104-235958.tar", "ims-backup-20270104-235958.tarx"})
        EXPECT_FALSE(ims::is_default_backup_name(name)) << name;
}

}  // namespace

// ---- a shop whose tables are on a server ----------------------------------------------------

namespace {

// Every row of every table of the catalogue the database holds, each value with whether it is
// NULL ("\x01" for NULL), in the order a screen lists them, the table's name first.
std::vector<std::vector<std::string>> every_row(ims::Connection& db) {
    std::vector<std::vector<std::string>> all;
    for (const ims::CatalogueTable& entry : ims::kCatalogue) {
        if (!ims::holds_table(db, entry.def)) continue;
        all.push_back({"table " + std::string(entry.def.name)});
        for (auto& row : ims::test::rows_with_nulls(db, entry.def)) all.push_back(std::move(row));
    }
    return all;
}

const char* const kOddRows =
    "INSERT INTO supplier VALUES ('S\\9', 'Tabs\tand\\backslashes', NULL,"
    " E'line one\\r\\nline two\\u2029\\n');"
    "UPDATE product SET qty = '7' WHERE name = 'Oat Biscuits';"
    "UPDATE product SET name = 'Rice ' || name WHERE pid = 1;"
    "INSERT INTO product (\"Category\", \"Supplier\", name, price, qty, status)"
    " VALUES ('Snacks', NULL, 'Gone soon', '1', '1', 'Active');"
    "DELETE FROM product WHERE name = 'Gone soon';"
    "INSERT INTO storeinfo VALUES ('2', '  Second  ', '', NULL);"
    "INSERT INTO committed_bill VALUES ('.5012345.txt.hidden', '5012345');";

class ServerBackup : public Backup {
protected:
    void SetUp() override {
        Backup::SetUp();
        ASSERT_EQ(setup({"--server", conninfo, "--demo", on_server_.string()}).status, 0);
        write_file(on_server_ / "bill" / "1407095032024.txt", "Bill one\n\tRice 2 25.0\n");
        write_file(on_server_ / "bill" / "1512105032024.txt",
                   std::string("bytes \0\xff\r\n kept", 16));
    }

    ims::Connection db(const std::string& target) {
        return ims::open_database(ims::database_server(target));
    }
    long long tables_in(const std::string& target) {
        return std::stoll(db(target)
                              .query("SELECT count(*) FROM information_schema.tables"
                                     " WHERE table_schema = current_schema")
                              .at(0)
                              .at(0));
    }
    fs::path backup_of(const fs::path& shop, const std::string& name) {
        const fs::path archive = tmp_ / name;
        const ims::test::ToolResult r = setup({"--backup", shop.string(), archive.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find(server.folder()), std::string::npos) << r.out;
        return archive;
    }
    std::vector<std::string> members(const fs::path& archive) {
        std::vector<std::string> names;
        ims::TarReader reader(archive);
        while (const std::optional<ims::TarMember> m = reader.next()) names.push_back(m->name);
        return names;
    }

    ims::test::PrivateServer& server = ims::test::PrivateServer::shared();
    std::string conninfo = server.fresh_database();
    fs::path on_server_ = tmp_ / "till1";
};

}  // namespace

TEST_F(ServerBackup, ARoundTripOntoAnEmptyDatabaseGivesBackEveryRowByteForByte) {
    db(conninfo).run(kOddRows);
    ims::Connection source = db(conninfo);
    // Two tills were given their till numbers: a restored shop never gives those again.
    EXPECT_EQ(ims::new_till_number(source), 1);
    EXPECT_EQ(ims::new_till_number(source), 2);
    const auto rows = every_row(source);
    const auto files = tree(on_server_);
    const fs::path archive = tmp_ / "server.tar";
    const ims::test::ToolResult r = setup({"--backup", on_server_.string(), archive.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* said : {"a snapshot of the server's", "integrity check ok", "12 product",
                             "2 bills", "6 pictures", "every row the same as the server gave"})
        EXPECT_NE(r.out.find(said), std::string::npos) << said << " in " << r.out;
    EXPECT_EQ(tree(on_server_), files);
    EXPECT_EQ(every_row(source), rows);
    const std::vector<std::string> names = members(archive);
    EXPECT_NE(std::find(names.begin(), names.end(), "shop/server.db"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "shop/ims.db"), names.end());
    EXPECT_NE(read_file(archive).find("ims-backup 2\ndatabase server shop/server.db\n"),
              std::string::npos);

    // Onto another, empty database: the same rows, the same numbering of new keys.
    const std::string other = server.fresh_database();
    const fs::path till = tmp_ / "restored";
    const ims::test::ToolResult back =
        setup({"--restore", archive.string(), till.string(), "--server", other});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.out.find(server.folder()), std::string::npos) << back.out;
    ims::Connection restored = db(other);
    EXPECT_EQ(every_row(restored), rows);
    // Made as a server shop of this version is, the names' stored fold with them, and the rows
    // analysed at once so that searches are planned knowing them.
    EXPECT_TRUE(ims::missing_folds(restored).empty());
    EXPECT_TRUE(ims::missing_fold_statistics(restored).empty());
    EXPECT_EQ(restored.query(R"(SELECT count(*) FROM pg_stats WHERE tablename = 'product')"
                             R"( AND attname = 'name_folded')"),
              (std::vector<ims::Row>{{"1"}}));
    const auto next_key = [](ims::Connection& c) {
        return ims::insert_row(c, ims::Table::product, {{"name", "New"}});
    };
    EXPECT_EQ(next_key(restored), next_key(source));
    EXPECT_EQ(ims::new_till_number(restored), 3);
    // The till's folder names the new server alone, privately; no ims.db.
    EXPECT_FALSE(fs::exists(till / "ims.db"));
    EXPECT_EQ(ims::Shop(till).settings().database_server, other);
    const std::string ini = read_file(till / "ims.ini");
    EXPECT_EQ(ini.find(conninfo + "\""), std::string::npos) << ini;
    EXPECT_EQ(std::count(ini.begin(), ini.end(), '['), 4) << ini;  // login footer print database
    EXPECT_EQ(fs::status(till / "ims.ini").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    const auto got = tree(till);
    EXPECT_EQ(under(got, "bill/"), under(files, "bill/"));
    EXPECT_EQ(under(got, "images/"), under(files, "images/"));

    // Not onto a database that holds tables, nor as an ims.db shop.
    const ims::test::ToolResult full =
        setup({"--restore", archive.string(), (tmp_ / "again").string(), "--server", other});
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("already holds tables"), std::string::npos) << full.err;
    EXPECT_FALSE(fs::exists(tmp_ / "again"));
    const std::string not_a_shop = server.fresh_database();
    db(not_a_shop).run("CREATE TABLE notes (x text)");
    const ims::test::ToolResult others =
        setup({"--restore", archive.string(), (tmp_ / "again").string(), "--server", not_a_shop});
    EXPECT_EQ(others.status, 1);
    EXPECT_NE(others.err.find("holds tables already"), std::string::npos) << others.err;
    EXPECT_EQ(tables_in(not_a_shop), 1);
    EXPECT_FALSE(fs::exists(tmp_ / "again"));
    const ims::test::ToolResult plain =
        setup({"--restore", archive.string(), (tmp_ / "again").string()});
    EXPECT_EQ(plain.status, 1);
    EXPECT_NE(plain.err.find("--server CONNINFO"), std::string::npos) << plain.err;
    EXPECT_FALSE(fs::exists(tmp_ / "again"));
    const ims::test::ToolResult password =
        setup({"--restore", archive.string(), (tmp_ / "again").string(), "--server",
               server.fresh_database() + " password=Pa55-word"});
    EXPECT_EQ(password.status, 1);
    EXPECT_NE(password.err.find("~/.pgpass"), std::string::npos) << password.err;
    EXPECT_EQ(password.err.find("Pa55-word"), std::string::npos) << password.err;
    EXPECT_FALSE(fs::exists(tmp_ / "again"));
}

TEST_F(ServerBackup, ADamagedArchiveIsRefusedAndLeavesTheDatabaseEmpty) {
    const std::string good = read_file(backup_of(on_server_, "server.tar"));
    const std::size_t manifest_at = good.find(std::string(ims::kManifestName) + '\0');
    ASSERT_NE(manifest_at, std::string::npos);
    const std::vector<Damage> damages = {
        {"a byte of the tables", [&](auto b) { return flip_at(b, 2 * 512 + 3000); },
         "shop/server.db differs"},
        {"a byte of the manifest", [&](auto b) { return flip_at(b, manifest_at + 512 + 60); },
         "differs"},
        {"cut in the middle", [&](auto b) { return b.substr(0, b.size() / 2); }, "cut short"},
        {"cut before the manifest", [&](auto b) { return b.substr(0, manifest_at); }, "cut short"},
    };
    const std::string target = server.fresh_database();
    for (const Damage& d : damages) {
        const fs::path bad = tmp_ / "bad.tar";
        write_file(bad, d.change(good));
        const ims::test::ToolResult r =
            setup({"--restore", bad.string(), (tmp_ / "new").string(), "--server", target});
        EXPECT_EQ(r.status, 1) << d.what;
        EXPECT_NE(r.err.find(d.said), std::string::npos) << d.what << ": " << r.err;
        EXPECT_EQ(tables_in(target), 0) << d.what;
        EXPECT_FALSE(fs::exists(tmp_ / "new")) << d.what;
    }
    // An archive whole but for a value the server cannot hold: refused before any table.
    const fs::path odd = tmp_ / "odd";
    fs::copy(shop_, odd, fs::copy_options::recursive);
    {
        SQLite::Database file((odd / "ims.db").string(), SQLite::OPEN_READWRITE);
        SQLite::Statement put(file, "UPDATE product SET name = ? WHERE pid = 2");
        put.bind(1, std::string("Oat\0s", 5));
        ASSERT_EQ(put.exec(), 1);
    }
    const fs::path odd_archive = backup_of(odd, "odd.tar");
    const ims::test::ToolResult r =
        setup({"--restore", odd_archive.string(), (tmp_ / "new").string(), "--server", target});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("row 2 of product, column name, holds a NUL byte"), std::string::npos)
        << r.err;
    EXPECT_EQ(tables_in(target), 0);
    EXPECT_FALSE(fs::exists(tmp_ / "new"));
}

TEST_F(ServerBackup, AnImsDbShopsArchiveGoesOntoAServer) {
    ims::Connection file = ims::open_database(ims::database_file((shop_ / "ims.db").string()));
    auto rows = every_row(file);
    // Its bills go into the server's record of every bill, byte for byte; a file whose name is
    // no bill number's own stays in the folder only.
    fs::create_directories(shop_ / "bill");
    write_file(shop_ / "bill" / "1700005032024.txt", "a later sale\r\n\tRm. 5\n");
    write_file(shop_ / "bill" / "1407095032024.txt", "first sale\n");
    write_file(shop_ / "bill" / "007.txt", "not a number of ours\n");
    rows.push_back({"table bill_record"});
    rows.push_back({"bill_record", "1407095032024", "first sale\n"});
    rows.push_back({"bill_record", "1700005032024", "a later sale\r\n\tRm. 5\n"});
    // and the tables of a server shop's offline selling, empty.
    rows.push_back({"table offline_till"});
    rows.push_back({"table oversold_line"});
    const std::string target = server.fresh_database();
    {
        // A bill the server cannot hold (a NUL byte) refuses the restore, naming it, before
        // anything changes.
        const ims::test::ToolResult refused =
            setup({"--restore", backup("refused.tar").string(), (tmp_ / "refused").string(),
                   "--server", target});
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find("1512105032024.txt holds a NUL byte"), std::string::npos)
            << refused.err;
        EXPECT_EQ(tables_in(target), 0);
        EXPECT_FALSE(fs::exists(tmp_ / "refused"));
    }
    fs::remove(shop_ / "bill" / "1512105032024.txt");
    const auto files = tree(shop_);
    const fs::path archive = backup();
    // Restored over the shop's own folder: ims.db and the settings go aside, kept.
    const ims::test::ToolResult r =
        setup({"--restore", archive.string(), "--server", target, shop_.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    ims::Connection restored = db(target);
    auto on_server = every_row(restored);
    // The server has every table of the catalogue, committed_bill too.
    EXPECT_EQ(on_server, rows);
    EXPECT_FALSE(fs::exists(shop_ / "ims.db"));
    const std::string ini = read_file(shop_ / "ims.ini");
    EXPECT_EQ(ini.rfind("[print]\ncommand=lpr\n", 0), 0u) << ini;
    EXPECT_EQ(ims::Shop(shop_).settings().database_server, target);
    std::string kept;
    for (const auto& e : fs::directory_iterator(shop_))
        if (e.path().filename().string().rfind("replaced-", 0) == 0) kept = e.path().filename();
    ASSERT_FALSE(kept.empty()) << r.out;
    EXPECT_EQ(read_file(shop_ / kept / "ims.db"), files.at("ims.db"));
    EXPECT_EQ(read_file(shop_ / kept / "ims.ini"), "[print]\ncommand=lpr\n");
    EXPECT_EQ(under(tree(shop_), "bill/"), under(files, "bill/"));
    EXPECT_EQ(restore_clutter(shop_), std::vector<std::string>{});
}

// A till on the server: each sale, in one transaction, adds a category row "sale N" and lowers
// the stock of product 1 by one, as a bill's stock writes do.
TEST_F(ServerBackup, ABackupWhileATillSellsIsOneSnapshot) {
    {
        ims::Connection c = db(conninfo);
        // Enough rows that reading them takes a while, so that sales go on meanwhile.
        c.run(
            "INSERT INTO product (\"Category\", \"Supplier\", name, price, qty, status)"
            " SELECT 'Groceries', 'Greenfield Foods', 'Filler ' || n, '1.00', '5', 'Active'"
            " FROM generate_series(1, 20000) AS n;"
            "UPDATE product SET qty = '1000000' WHERE pid = 1");
    }
    ims::Connection before = db(conninfo);
    const long categories_before =
        std::stol(before.query("SELECT count(*) FROM category").at(0).at(0));
    std::atomic<long> sold{0};
    std::atomic<bool> stop{false};
    std::atomic<int> failed{0};
    std::thread till([&] {
        ims::Connection c = db(conninfo);
        for (long n = 1; !stop; ++n) {
            try {
                ims::WriteTransaction tx(c);
                c.run("INSERT INTO category (name) VALUES (?)", {"sale " + std::to_string(n)});
                c.run(
                    "UPDATE product SET qty = CAST(CAST(qty AS bigint) - 1 AS text)"
                    " WHERE pid = 1");
                tx.commit();
                sold = n;
            } catch (const std::exception&) {
                ++failed;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    while (sold < 20) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::vector<long> sold_before;
    std::vector<fs::path> archives;
    for (int round = 0; round < 2; ++round) {
        sold_before.push_back(sold);
        archives.push_back(backup_of(on_server_, "round" + std::to_string(round) + ".tar"));
    }
    const long during = sold;
    while (sold < during + 5) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
    till.join();
    EXPECT_EQ(failed, 0) << "sales failed while the backups ran";
    EXPECT_GT(during, sold_before[0]) << "no sale was made while the backups ran";

    for (std::size_t round = 0; round < archives.size(); ++round) {
        const std::string target = server.fresh_database();
        const fs::path dir = tmp_ / ("restored" + std::to_string(round));
        const ims::test::ToolResult r =
            setup({"--restore", archives[round].string(), dir.string(), "--server", target});
        ASSERT_EQ(r.status, 0) << r.err;
        ims::Connection c = db(target);
        const std::vector<ims::Row> categories = c.query("SELECT name FROM category ORDER BY cid");
        const long sales = static_cast<long>(categories.size()) - categories_before;
        EXPECT_GE(sales, sold_before[round]) << "round " << round;
        for (long n = 1; n <= sales; ++n)
            ASSERT_EQ(categories.at(static_cast<std::size_t>(categories_before + n - 1)).at(0),
                      "sale " + std::to_string(n));
        // One moment: the stock lowered once for every sale the snapshot holds, no more, no less.
        EXPECT_EQ(c.query("SELECT qty FROM product WHERE pid = 1").at(0).at(0),
                  std::to_string(1000000 - sales))
            << "round " << round;
    }
}

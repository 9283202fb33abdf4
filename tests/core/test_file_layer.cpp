// What the file layer must do for a sale or a backup to survive a stop: take the hidden bill's
// lock, and sync what it wrote before it says so. Both are watched here by standing in for
// flock() and fsync() in this program; the stand-ins call the real ones unless told otherwise.
// The fsync() one also tells a test when a file is synced, for a change made at that moment.
#include <dlfcn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <utility>

#include "bill_content.h"
#include "data/backup.h"
#include "data/bills.h"
#include "data/db.h"
#include "data/passwords.h"
#include "data/schema.h"
#include "data/till.h"
#include "pos/sale.h"
#include "rows.h"
#include "temp_folder.h"

namespace {
int g_lock_error = 0;                         // what flock() fails with; 0: the real flock
int g_syncs = 0;                              // how many times fsync() was called
std::set<std::pair<dev_t, ino_t>>* g_synced;  // the files and folders fsync() was called on
std::function<void(int)>* g_after_sync;       // told of each file descriptor once synced
}  // namespace

extern "C" int flock(int fd, int operation) {
    if (g_lock_error != 0) {
        errno = g_lock_error;
        return -1;
    }
    using Real = int (*)(int, int);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "flock"));
    return real(fd, operation);
}

extern "C" int fsync(int fd) {
    struct stat info {};
    if (g_synced != nullptr && ::fstat(fd, &info) == 0)
        g_synced->insert({info.st_dev, info.st_ino});
    ++g_syncs;
    using Real = int (*)(int);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "fsync"));
    const int result = real(fd);
    if (g_after_sync != nullptr && *g_after_sync) (*g_after_sync)(fd);
    return result;
}

namespace {

namespace fs = std::filesystem;

std::pair<dev_t, ino_t> id_of(const fs::path& p) {
    struct stat info {};
    EXPECT_EQ(::stat(p.c_str(), &info), 0) << p;
    return {info.st_dev, info.st_ino};
}

// Records the fsync() calls while it lives.
struct SyncWatch {
    SyncWatch() { g_synced = &synced; }
    ~SyncWatch() { g_synced = nullptr; }
    bool synced_file(const fs::path& p) const { return synced.count(id_of(p)) > 0; }
    std::set<std::pair<dev_t, ino_t>> synced;
};

TEST(FileLayer, AHiddenBillThatCannotBeLockedIsNotWrittenAndLeavesNothing) {
    ims::test::TempFolder folder("bill-lock");
    g_lock_error = ENOLCK;
    try {
        ims::HiddenBill::write(folder.path, 1407095032024, "Bill one");
        g_lock_error = 0;
        FAIL() << "an unlocked hidden bill was written";
    } catch (const std::runtime_error& e) {
        g_lock_error = 0;
        EXPECT_NE(std::string(e.what()).find("cannot lock"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("1407095032024.txt"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(fs::is_empty(folder.path));

    // With the lock back, the same bill is written and held.
    const ims::HiddenBill bill = ims::HiddenBill::write(folder.path, 1407095032024, "Bill one");
    EXPECT_TRUE(fs::exists(folder.path / bill.name()));
}

TEST(FileLayer, AHiddenBillIsSyncedWithItsFolderBeforeItIsWritten) {
    ims::test::TempFolder folder("bill-sync");
    SyncWatch watch;
    const ims::HiddenBill bill = ims::HiddenBill::write(folder.path, 1407095032024, "Bill one");
    EXPECT_TRUE(watch.synced_file(folder.path / bill.name()));
    EXPECT_TRUE(watch.synced_file(folder.path));
}

TEST(FileLayer, ABackupIsSyncedWithTheFolderOfItsNameBeforeItIsWritten) {
    ims::init_crypto();
    ims::test::TempFolder folder("backup-sync");
    const fs::path shop = folder.path / "shop";
    fs::create_directories(shop / "bill");
    fs::create_directories(shop / "images");
    {
        ims::Connection db = ims::open_database(ims::database_file((shop / "ims.db").string()));
        ims::create_tables(db);
    }
    std::ofstream(shop / "bill" / "1407095032024.txt") << "Bill one\n";
    const fs::path out = folder.path / "out";
    fs::create_directories(out);
    SyncWatch watch;
    ims::backup_shop(shop, out / "shop.tar");
    EXPECT_TRUE(watch.synced_file(out / "shop.tar"));
    EXPECT_TRUE(watch.synced_file(out));
}

// A bill changes after the backup copied it and before its check read it back (told once the
// archive, under its temporary name, is synced): the check fails, and nothing is left under
// the archive's name nor under its temporary one.
TEST(FileLayer, ABackupWhoseCheckFailsLeavesNoArchive) {
    ims::init_crypto();
    ims::test::TempFolder folder("backup-check");
    const fs::path shop = folder.path / "shop";
    fs::create_directories(shop / "bill");
    {
        ims::Connection db = ims::open_database(ims::database_file((shop / "ims.db").string()));
        ims::create_tables(db);
    }
    const fs::path bill = shop / "bill" / "1407095032024.txt";
    std::ofstream(bill) << "Bill one\n";
    const fs::path out = folder.path / "out";
    fs::create_directories(out);
    int changed = 0;
    std::function<void(int)> after_sync = [&](int fd) {
        // The archive's temporary name: a hidden one in its folder.
        const fs::path file = fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
        if (file.parent_path() != out || file.filename().string().rfind(".shop.tar.", 0) != 0)
            return;
        std::ofstream(bill) << "Bill One\n";
        ++changed;
    };
    g_after_sync = &after_sync;
    try {
        ims::backup_shop(shop, out / "shop.tar");
        g_after_sync = nullptr;
        ADD_FAILURE() << "a backup that differs from its shop was written";
    } catch (const ims::BackupError& e) {
        g_after_sync = nullptr;
        EXPECT_NE(std::string(e.what()).find("the check failed"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("1407095032024.txt"), std::string::npos) << e.what();
    }
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(fs::is_empty(out)) << "left in " << out;

    // The bill as it is now goes into a backup that passes its check.
    ims::backup_shop(shop, out / "shop.tar");
    EXPECT_TRUE(fs::is_regular_file(out / "shop.tar"));
}

// A sale syncs its bill's text and the folder once each, and no more: its link in under its own
// name is put on the disk by the next sale's folder sync, before that sale's commit takes the
// record with it. A till opening meanwhile syncs the folder before it forgets such a record.
TEST(FileLayer, ABillsLinkIsSyncedByTheNextSaleBeforeItsRecordGoes) {
    ims::test::TempFolder folder("bill-next");
    const fs::path bills = folder.path / "bill";
    fs::create_directories(bills);
    const ims::DatabasePlace place = ims::database_file((folder.path / "ims.db").string());
    ims::Connection db = ims::open_database(place);
    ims::create_tables(db);
    const std::string pid = std::to_string(ims::test::add_row(
        db, ims::Table::product, {"Grocery", "Acme", "Rice", "2", "10", "Active"}));
    ims::WrittenStock written;
    std::vector<std::string> placed;
    SyncWatch watch;
    const auto sell = [&](const std::string& captured, const std::string& left) {
        const ims::Sale sale{ims::test::kBill,
                             {{pid, "Rice", captured, left, "Active"}},
                             written,
                             [&](ims::BillStep at) {
                                 // The folder, holding the last bill's link, is on the disk
                                 // before the commit that takes its record.
                                 if (at == ims::BillStep::before_commit) {
                                     EXPECT_TRUE(watch.synced_file(bills));
                                 }
                             },
                             &placed};
        watch.synced.clear();
        g_syncs = 0;
        const ims::SoldBill sold = ims::sell_bill(db, bills, sale);
        EXPECT_EQ(sold.outcome, ims::SoldBill::saved) << sold.failure;
        EXPECT_EQ(g_syncs, 2);  // the text and the folder naming it
        return sold;
    };
    const ims::SoldBill first = sell("10", "7");
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_TRUE(fs::is_regular_file(bills / ims::bill_file_name(first.number)));
    EXPECT_EQ(ims::recorded_bills(db).size(), 1u);  // it waits for the next sale

    const ims::SoldBill second = sell("7", "4");
    ASSERT_EQ(placed.size(), 1u);
    std::vector<ims::WaitingBill> recorded = ims::recorded_bills(db);
    ASSERT_EQ(recorded.size(), 1u);  // the first bill's record went with the second sale
    EXPECT_EQ(recorded[0].file, placed[0]);
    EXPECT_EQ(recorded[0].number, second.number);

    // The till goes; the next one to open syncs the folder, then forgets the record.
    watch.synced.clear();
    ims::Connection next = ims::open_database(place);
    const ims::SettledBills settled = ims::settle_hidden_bills(next, bills);
    EXPECT_TRUE(settled.linked.empty() && settled.removed.empty() && settled.kept.empty());
    EXPECT_TRUE(watch.synced_file(bills));
    EXPECT_TRUE(ims::recorded_bills(next).empty());
    EXPECT_EQ(ims::test::read_file(bills / ims::bill_file_name(second.number)),
              ims::test::bill_file(second.number));
}

}  // namespace

// A hidden bill that cannot be locked is no bill: a starting till would take an unlocked one
// for a stopped till's and remove it while its sale commits. The lock's failure (ENOLCK on
// some network folders) is made here by standing in for flock() in this program.
#include <dlfcn.h>
#include <sys/file.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "data/bills.h"
#include "temp_folder.h"

namespace {
int g_lock_error = 0;  // what flock() fails with; 0: the real flock
}

extern "C" int flock(int fd, int operation) {
    if (g_lock_error != 0) {
        errno = g_lock_error;
        return -1;
    }
    using Real = int (*)(int, int);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "flock"));
    return real(fd, operation);
}

namespace {

TEST(BillLock, AHiddenBillThatCannotBeLockedIsNotWrittenAndLeavesNothing) {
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
    EXPECT_TRUE(std::filesystem::is_empty(folder.path));

    // With the lock back, the same bill is written and held.
    const ims::HiddenBill bill = ims::HiddenBill::write(folder.path, 1407095032024, "Bill one");
    EXPECT_TRUE(std::filesystem::exists(folder.path / bill.name()));
}

}  // namespace

// The way back into the back office (ims-setup --admin): a new password reaches the Admin row
// of the ID and no row of another user type, on both engines.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "data/accounts.h"
#include "engines.h"
#include "rows.h"

namespace {

using ims::Table;
using ims::test::Engine;
using ims::test::EngineShop;

class AdminPassword : public ::testing::TestWithParam<Engine> {
protected:
    EngineShop shop{GetParam()};
    ims::Connection& db = shop.db();

    void add_account(const std::string& eid, const std::string& pass, const std::string& utype) {
        ims::test::add_row(db, Table::employee,
                           {eid, "Name", "", "Select", "", "", "", pass, utype, "\n", ""});
    }
    std::string passwords() {
        std::string out;
        for (const ims::Row& r :
             db.query(R"(SELECT "utype", "pass" FROM "employee")" + db.engine().in_order()))
            out += r.at(0) + "=" + r.at(1) + " ";
        return out;
    }
};

INSTANTIATE_TEST_SUITE_P(Both, AdminPassword, ims::test::kBothEngines, ims::test::engine_name);

TEST_P(AdminPassword, ReachesTheAdminRowsOfTheIdAndNoOther) {
    // Two rows of one ID, as the employee screen cannot make but an old shop may hold.
    add_account("1001", "old", "Admin");
    add_account("1001", "theirs", "Employee");
    add_account("1002", "other", "Admin");
    EXPECT_EQ(ims::set_admin_password(db, "1001", "new"), ims::AdminChange::NewPassword);
    EXPECT_EQ(passwords(), "Admin=new Employee=theirs Admin=other ");
}

TEST_P(AdminPassword, AnIdOfAnotherUserTypeIsRefusedAndAnUnknownOneAdded) {
    add_account("1002", "theirs", "Employee");
    EXPECT_EQ(ims::set_admin_password(db, "1002", "new"), ims::AdminChange::NotAnAdmin);
    EXPECT_EQ(ims::set_admin_password(db, "1003", "mine"), ims::AdminChange::Added);
    EXPECT_EQ(passwords(), "Employee=theirs Admin=mine ");
    const auto added = ims::find_account(db, "1003");
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(added->utype, "Admin");
}

// The account is read and written in one transaction: another program that is changing the
// account meanwhile (here it makes it an Employee one, committed half a second later) is waited
// for before the read, so the answer is that of the account as it then is, never a new password
// on an account that is no Admin's any more.
TEST_P(AdminPassword, AnAccountChangedMeanwhileIsReadAsItIsAfterTheChange) {
    add_account("1001", "old", "Admin");
    ims::Connection other = ims::open_database(shop.place());
    other.run(shop.on_server() ? "BEGIN" : "BEGIN IMMEDIATE");
    other.run(R"(UPDATE "employee" SET "utype" = 'Employee' WHERE "eid" = '1001')");
    std::future<ims::AdminChange> change = std::async(std::launch::async, [&] {
        ims::Connection tool = ims::open_database(shop.place());
        return ims::set_admin_password(tool, "1001", "new");
    });
    EXPECT_EQ(change.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
    other.run("COMMIT");
    EXPECT_EQ(change.get(), ims::AdminChange::NotAnAdmin);
    EXPECT_EQ(passwords(), "Employee=old ");
}

}  // namespace

#include "data/accounts.h"

#include "data/records.h"

namespace ims {

namespace {

// The row a login reads: the first of that ID.
constexpr const char* kAccount =
    R"(SELECT "pass", "utype" FROM "employee" WHERE "eid" = ? LIMIT 1)";

}  // namespace

std::optional<Account> find_account(Connection& db, std::string_view eid) {
    const TextRows found = db.query(kAccount, {std::string(eid)});
    if (found.empty()) return std::nullopt;
    return Account{std::string(found.cell(0, 0)), std::string(found.cell(0, 1))};
}

void add_account(Connection& db, std::string_view eid, std::string_view name,
                 std::string_view utype, const std::string& pass) {
    // An empty address is one line break, as the employee screen saves one.
    insert_row(db, Table::employee,
               {{"eid", std::string(eid)},
                {"name", std::string(name)},
                {"email", ""},
                {"gender", "Select"},
                {"contact", ""},
                {"dob", ""},
                {"doj", ""},
                {"pass", pass},
                {"utype", std::string(utype)},
                {"address", "\n"},
                {"salary", ""}});
}

AdminChange set_admin_password(Connection& db, std::string_view eid, const std::string& pass) {
    static const std::string kAdmin = "Admin";
    WriteTransaction transaction(db);
    const TextRows found =
        db.query(std::string(kAccount) + db.engine().lock_rows(), {std::string(eid)});
    if (found.empty()) {
        add_account(db, eid, "Administrator", kAdmin, pass);
        transaction.commit();
        return AdminChange::Added;
    }
    if (found.cell(0, 1) != kAdmin) return AdminChange::NotAnAdmin;
    // The login's row is an Admin one; another Admin row of the same ID, which no login reaches,
    // gets the same password, and no row of another user type changes.
    db.run(R"(UPDATE "employee" SET "pass" = ? WHERE "eid" = ? AND "utype" = ?)",
           {pass, std::string(eid), kAdmin});
    transaction.commit();
    return AdminChange::NewPassword;
}

}  // namespace ims

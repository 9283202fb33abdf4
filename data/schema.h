#pragma once
// The five tables of a shop's database. The till itself never creates tables; the shop-folder
// tool and the test fixtures do, through this one definition.

#include <SQLiteCpp/SQLiteCpp.h>

#include <optional>
#include <string>

namespace ims {

// Creates employee, supplier, category, product and storeinfo with their columns in the fixed
// order. Every column is TEXT except the integer keys cid and pid.
void create_tables(SQLite::Database& db);

struct StoreRow {
    std::string sid, store_name, license, address;
};
void insert_store(SQLite::Database& db, const StoreRow& store);

struct EmployeeRow {
    std::string eid, name, email, gender, contact, dob, doj, pass, utype, address, salary;
};
// pass is stored as given (the caller hashes it).
void insert_employee(SQLite::Database& db, const EmployeeRow& e);

struct ProductRow {
    std::string category, supplier, name, price, qty, status;
};
// Returns the pid the database gave the new product.
long long insert_product(SQLite::Database& db, const ProductRow& p);

// The user type of the account a login with that ID reads (the first row of that eid), or
// nothing when there is no such account.
std::optional<std::string> user_type(SQLite::Database& db, const std::string& eid);

// A new password for the Admin account eid, or a new Admin account of that ID when there is
// none (named "Administrator", as a new shop's). The row changed is the one a login with that
// ID reads, the first; an account of another user type is refused and left as it is. pass is
// stored as given (the caller hashes it).
enum class AdminChange { NewPassword, Added, NotAnAdmin };
AdminChange set_admin_password(SQLite::Database& db, const std::string& eid,
                               const std::string& pass);

void insert_category(SQLite::Database& db, const std::string& name);
void insert_supplier(SQLite::Database& db, const std::string& invoice, const std::string& name,
                     const std::string& contact, const std::string& desc);

}  // namespace ims

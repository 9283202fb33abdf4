#pragma once
// The five tables of a shop's database. The till itself never creates tables; the shop-folder
// tool and the test fixtures do, through this one definition.

#include <SQLiteCpp/SQLiteCpp.h>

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

void insert_category(SQLite::Database& db, const std::string& name);
void insert_supplier(SQLite::Database& db, const std::string& invoice, const std::string& name,
                     const std::string& contact, const std::string& desc);

}  // namespace ims

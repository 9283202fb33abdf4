#pragma once
// The five tables of a shop's database. The till itself never creates tables; the shop-folder
// tool and the test fixtures do, through this one definition.

#include <string>
#include <vector>

#include "data/connection.h"
#include "data/records.h"

namespace ims {

// The five tables, in the order they are made.
const std::vector<Table>& all_tables();

// Creates employee, supplier, category, product and storeinfo with their columns in the fixed
// order. Every column is text except the integer keys cid and pid, which the database numbers;
// a server table also has the hidden row_order column (records.h).
void create_tables(Db db);

struct StoreRow {
    std::string sid, store_name, license, address;
};
void insert_store(Db db, const StoreRow& store);

struct EmployeeRow {
    std::string eid, name, email, gender, contact, dob, doj, pass, utype, address, salary;
};
// pass is stored as given (the caller hashes it).
void insert_employee(Db db, const EmployeeRow& e);

struct ProductRow {
    std::string category, supplier, name, price, qty, status;
};
// Returns the pid the database gave the new product.
long long insert_product(Db db, const ProductRow& p);

void insert_category(Db db, const std::string& name);
void insert_supplier(Db db, const std::string& invoice, const std::string& name,
                     const std::string& contact, const std::string& desc);

}  // namespace ims

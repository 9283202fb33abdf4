#include "data/schema.h"

#include <cstdint>

namespace ims {

void create_tables(SQLite::Database& db) {
    // "desc" is a keyword, so it is always quoted.
    db.exec(
        "CREATE TABLE employee (eid TEXT, name TEXT, email TEXT, gender TEXT, contact TEXT,"
        " dob TEXT, doj TEXT, pass TEXT, utype TEXT, address TEXT, salary TEXT);"
        "CREATE TABLE supplier (invoice TEXT, name TEXT, contact TEXT, \"desc\" TEXT);"
        "CREATE TABLE category (cid INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT);"
        "CREATE TABLE product (pid INTEGER PRIMARY KEY AUTOINCREMENT, Category TEXT,"
        " Supplier TEXT, name TEXT, price TEXT, qty TEXT, status TEXT);"
        "CREATE TABLE storeinfo (sid TEXT, store_name TEXT, license TEXT, address TEXT);");
}

void insert_store(SQLite::Database& db, const StoreRow& s) {
    SQLite::Statement q(db,
                        "INSERT INTO storeinfo (sid, store_name, license, address)"
                        " VALUES (?, ?, ?, ?)");
    q.bind(1, s.sid);
    q.bind(2, s.store_name);
    q.bind(3, s.license);
    q.bind(4, s.address);
    q.exec();
}

void insert_employee(SQLite::Database& db, const EmployeeRow& e) {
    SQLite::Statement q(db,
                        "INSERT INTO employee (eid, name, email, gender, contact, dob, doj, pass,"
                        " utype, address, salary) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    const std::string* values[] = {&e.eid, &e.name, &e.email, &e.gender,  &e.contact, &e.dob,
                                   &e.doj, &e.pass, &e.utype, &e.address, &e.salary};
    int i = 1;
    for (const std::string* v : values) q.bind(i++, *v);
    q.exec();
}

long long insert_product(SQLite::Database& db, const ProductRow& p) {
    SQLite::Statement q(db,
                        "INSERT INTO product (Category, Supplier, name, price, qty, status)"
                        " VALUES (?, ?, ?, ?, ?, ?)");
    q.bind(1, p.category);
    q.bind(2, p.supplier);
    q.bind(3, p.name);
    q.bind(4, p.price);
    q.bind(5, p.qty);
    q.bind(6, p.status);
    q.exec();
    return db.getLastInsertRowid();
}

std::optional<std::string> user_type(SQLite::Database& db, const std::string& eid) {
    SQLite::Statement find(db, "SELECT utype FROM employee WHERE eid = ?");
    find.bind(1, eid);
    if (!find.executeStep()) return std::nullopt;
    return find.getColumn(0).getString();
}

AdminChange set_admin_password(SQLite::Database& db, const std::string& eid,
                               const std::string& pass) {
    SQLite::Transaction tx(db);
    SQLite::Statement find(db, "SELECT rowid, utype FROM employee WHERE eid = ?");
    find.bind(1, eid);
    if (!find.executeStep()) {
        EmployeeRow e;
        e.eid = eid;
        e.name = "Administrator";
        e.gender = "Select";
        e.pass = pass;
        e.utype = "Admin";
        e.address.assign(1, '\n');  // an empty address, as the employee screen saves one
        insert_employee(db, e);
        tx.commit();
        return AdminChange::Added;
    }
    const std::int64_t rowid = find.getColumn(0).getInt64();
    const bool admin = find.getColumn(1).getString() == "Admin";
    find.reset();
    if (!admin) return AdminChange::NotAnAdmin;
    SQLite::Statement set(db, "UPDATE employee SET pass = ? WHERE rowid = ?");
    set.bind(1, pass);
    set.bind(2, rowid);
    set.exec();
    tx.commit();
    return AdminChange::NewPassword;
}

void insert_category(SQLite::Database& db, const std::string& name) {
    SQLite::Statement q(db, "INSERT INTO category (name) VALUES (?)");
    q.bind(1, name);
    q.exec();
}

void insert_supplier(SQLite::Database& db, const std::string& invoice, const std::string& name,
                     const std::string& contact, const std::string& desc) {
    SQLite::Statement q(
        db, "INSERT INTO supplier (invoice, name, contact, \"desc\") VALUES (?, ?, ?, ?)");
    q.bind(1, invoice);
    q.bind(2, name);
    q.bind(3, contact);
    q.bind(4, desc);
    q.exec();
}

}  // namespace ims

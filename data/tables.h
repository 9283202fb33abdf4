#pragma once
// The five tables of a shop's database, each with its columns in their fixed order, their
// declared types and the key a record is found by. Every statement that names a table or a
// column takes the name from here: the tables' creation, the record operations' column checks,
// the setup tool's rows and the test fixtures'.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ims {

// The five tables of a shop, the record of bills whose stock committed before their file was
// in place (committed_bill), which a shop may lack, and a server shop's record of every bill
// (bill_record) with its tills' offline selling (offline_till, oversold_line), which an ims.db
// shop never has.
enum class Table {
    employee,
    supplier,
    category,
    product,
    storeinfo,
    committed_bill,
    bill_record,
    offline_till,
    oversold_line
};

// How a column is declared: a text (which keeps "007" as typed, and an integer written to it as
// its decimal text), the integer key the database numbers by itself, or a text no two rows
// share, which the database itself refuses twice.
enum class ColumnType { text, integer_key, unique_text };

struct ColumnDef {
    std::string_view name;
    ColumnType type = ColumnType::text;
};

struct TableDef {
    Table table;
    std::string_view name;
    std::span<const ColumnDef> columns;
    std::string_view key;  // the column a record is looked up by
};

namespace tables {

inline constexpr ColumnType kIntegerKey = ColumnType::integer_key;

inline constexpr ColumnDef kEmployee[] = {{"eid"},     {"name"},    {"email"}, {"gender"},
                                          {"contact"}, {"dob"},     {"doj"},   {"pass"},
                                          {"utype"},   {"address"}, {"salary"}};
inline constexpr ColumnDef kSupplier[] = {{"invoice"}, {"name"}, {"contact"}, {"desc"}};
inline constexpr ColumnDef kCategory[] = {{"cid", kIntegerKey}, {"name"}};
inline constexpr ColumnDef kProduct[] = {
    {"pid", kIntegerKey}, {"Category"}, {"Supplier"}, {"name"}, {"price"}, {"qty"}, {"status"}};
inline constexpr ColumnDef kStoreinfo[] = {{"sid"}, {"store_name"}, {"license"}, {"address"}};
// One row per bill whose stock write committed while its text waited under its hidden name
// in the bill folder (data/bills.h): that name, and the bill's number. The row goes once the
// bill is linked in under its own name.
inline constexpr ColumnDef kCommittedBill[] = {{"file"}, {"number"}};
// One row per bill a server shop sold, committed with its stock: its number, unique across the
// shop whichever till made it, and its text, the bill file's bytes exactly (its final line
// break included). Every till's bill folder is filled from it (data/bill_mirror.h).
inline constexpr ColumnDef kBillRecord[] = {{"number", ColumnType::unique_text}, {"text"}};
// One row per till of a server shop that may sell while the server is away (data/offline.h):
// its till number, which its offline bill numbers are made from, and when it was given.
inline constexpr ColumnDef kOfflineTill[] = {{"number", kIntegerKey}, {"given"}};
// One row per line of an offline sale that took a product's stock below zero once it reached
// the server: the bill's number, the product, its stock then, and whether the administrator
// was shown it ("no", "yes").
inline constexpr ColumnDef kOversoldLine[] = {{"number"}, {"pid"}, {"name"}, {"stock"}, {"shown"}};

}  // namespace tables

// In the order of the Table enumerators, which is also the order they are created in.
inline constexpr TableDef kTables[] = {
    {Table::employee, "employee", tables::kEmployee, "eid"},
    {Table::supplier, "supplier", tables::kSupplier, "invoice"},
    {Table::category, "category", tables::kCategory, "cid"},
    {Table::product, "product", tables::kProduct, "pid"},
    {Table::storeinfo, "storeinfo", tables::kStoreinfo, "sid"},
};

// Not one of the five: the setup tool makes it beside them, and a shop made before it came
// has none (pos/sale.h says what a till does then).
inline constexpr TableDef kCommittedBillTable = {Table::committed_bill, "committed_bill",
                                                 tables::kCommittedBill, "file"};
// Nor this one: the setup tool makes it on a server only (data/schema.h), and a server shop
// made before it came sells without it, each till's folder its own record.
inline constexpr TableDef kBillRecordTable = {Table::bill_record, "bill_record",
                                              tables::kBillRecord, "number"};

// A server shop's tills' offline selling: made with its tables, or by the first till that
// needs them on a server shop made before they came.
inline constexpr TableDef kOfflineTillTable = {Table::offline_till, "offline_till",
                                               tables::kOfflineTill, "number"};
inline constexpr TableDef kOversoldLineTable = {Table::oversold_line, "oversold_line",
                                                tables::kOversoldLine, "number"};

constexpr const TableDef& table_def(Table table) {
    switch (table) {
        case Table::committed_bill:
            return kCommittedBillTable;
        case Table::bill_record:
            return kBillRecordTable;
        case Table::offline_till:
            return kOfflineTillTable;
        case Table::oversold_line:
            return kOversoldLineTable;
        default:
            return kTables[static_cast<std::size_t>(table)];
    }
}

// The catalogue: every table a shop may have, in the order they are created, each with whether
// a shop on ims.db has it too or only a shop whose tables are on a server. Backup, restore,
// copy and upgrade all go over this one list; a new table goes in as one more line.
struct CatalogueTable {
    const TableDef& def;
    bool server_only = false;
};
inline constexpr CatalogueTable kCatalogue[] = {
    {kTables[0]},
    {kTables[1]},
    {kTables[2]},
    {kTables[3]},
    {kTables[4]},
    {kCommittedBillTable},
    {kBillRecordTable, true},
    {kOfflineTillTable, true},
    {kOversoldLineTable, true},
};

// The catalogue's tables a shop of this engine has, in their order.
std::vector<TableDef> catalogue_tables(bool on_server);

// The table's column names in their fixed order.
const std::vector<std::string>& columns_of(Table table);

// A name as it goes into a statement: always double-quoted, so that a keyword ("desc") is a
// name and a mixed-case name ("Category") keeps its case on every engine.
std::string quoted(std::string_view name);

}  // namespace ims

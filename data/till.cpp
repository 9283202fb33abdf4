#include "data/till.h"

#include "data/bills.h"
#include "data/numbers.h"

namespace ims {

namespace {

constexpr const char* kProductList =
    R"(SELECT "pid", "name", "price", "qty", "status" FROM "product" WHERE "status" = ?)";

}  // namespace

TextRows active_products(Connection& db) {
    return db.query_listing(kProductList + db.engine().in_order(), {"Active"});
}

TextRows find_active_products(Connection& db, std::string_view text) {
    std::string pattern;
    pattern.reserve(text.size() + 2);
    pattern.append(1, '%').append(text).append(1, '%');
    return db.query_listing(kProductList +
                                (" AND " + db.engine().like(Table::product, R"("name")")) +
                                db.engine().in_order(),
                            {"Active", std::move(pattern)});
}

std::optional<BillStore> bill_store(Connection& db) {
    // A NULL reads as the empty text, so whether each is NULL is asked as well.
    const TextRows store =
        db.query(R"(SELECT "store_name", CASE WHEN "store_name" IS NULL THEN 1 ELSE 0 END,)"
                 R"( "address", CASE WHEN "address" IS NULL THEN 1 ELSE 0 END FROM "storeinfo")" +
                 db.engine().in_order() + " LIMIT 1");
    if (store.empty()) return std::nullopt;
    BillStore found;
    if (store.cell(0, 1) != "1") found.store_name = std::string(store.cell(0, 0));
    if (store.cell(0, 3) != "1") found.address = std::string(store.cell(0, 2));
    return found;
}

namespace {

Param pid_of(Connection& db, const StockWrite& w) {
    return db.engine().key_value(w.pid, ColumnType::integer_key);
}

// The stored qty of each line's product against the stock it captured (or the value this
// window wrote last): the first line whose product changed, or nothing. Inside the write
// transaction.
std::optional<StockChanged> check_stock(Connection& db, std::span<const StockWrite> writes,
                                        const WrittenStock& written) {
    const std::string lock = db.engine().lock_rows();
    if (!lock.empty() && !writes.empty()) {
        // Where reading takes no write lock, every product of the bill is locked before its
        // stock is read, in the order of their keys: two tills selling the same products wait
        // for each other instead of each holding what the other needs.
        std::string marks;
        Params keys;
        for (const StockWrite& w : writes) {
            marks += marks.empty() ? "?" : ", ?";
            keys.push_back(pid_of(db, w));
        }
        db.query(
            R"(SELECT 1 FROM "product" WHERE "pid" IN ()" + marks + R"() ORDER BY "pid")" + lock,
            keys);
    }

    constexpr std::string_view stored = R"(SELECT "qty" FROM "product" WHERE "pid" = ?)";
    Params key(1);
    for (const StockWrite& w : writes) {
        key[0] = pid_of(db, w);
        std::optional<std::string> qty = db.query_value(stored, key);
        if (!qty) continue;
        if (*qty == w.captured) continue;
        const auto ours = written.find(w.pid);
        if (ours == written.end() || *qty != ours->second)
            return StockChanged{w.name, std::move(*qty)};  // rolled back: nothing written
    }
    return std::nullopt;
}

void update_stock(Connection& db, std::span<const StockWrite> writes) {
    Params values(3);
    for (const StockWrite& w : writes) {
        // Bound as an integer where it fits, so that it reads back as 8, not 8.0; a larger
        // figure goes in as its digits, which the text column keeps exactly.
        if (const auto fits = read_integer_text(w.qty))
            values[0] = *fits;
        else
            values[0] = w.qty;
        values[1] = w.status;
        values[2] = pid_of(db, w);
        db.run(R"(UPDATE "product" SET "qty" = ?, "status" = ? WHERE "pid" = ?)", values);
    }
}

const std::string kBillRecord = quoted(kCommittedBillTable.name);
const std::string kBillTexts = quoted(kBillRecordTable.name);

bool holds_table(Connection& db, std::string_view name) {
    const TextRows count = db.query(db.engine().count_tables_named(), {std::string(name)});
    return !count.empty() && count.cell(0, 0) != "0";
}

}  // namespace

bool keeps_bill_records(Connection& db) {
    return holds_table(db, kCommittedBillTable.name);
}

bool keeps_bill_texts(Connection& db) {
    return holds_table(db, kBillRecordTable.name);
}

bool record_bill(Connection& db, std::string_view number, std::string_view text) {
    // The number's uniqueness is the database's own: of two tills inserting it at once, the
    // second waits for the first one's transaction, and then finds it taken or free.
    return db.run("INSERT INTO " + kBillTexts +
                      R"( ("number", "text") VALUES (?, ?) ON CONFLICT DO NOTHING)",
                  {std::string(number), std::string(text)}) == 1;
}

BillStock write_bill_stock(Connection& db, const BillStockWrite& sale) {
    // The write lock is ours from the first read, so no other program can change a stock
    // between our look at it and our write.
    WriteTransaction transaction(db);
    const std::span<const StockWrite> writes = sale.writes;
    if (auto changed = check_stock(db, writes, sale.written)) return std::move(*changed);
    // Under the write lock no other till can claim the number between this look and the
    // commit; the record of one that committed and has yet to link its file claims it too.
    const WaitingBill& bill = sale.bill;
    if (bill_file_exists(sale.folder, bill.number)) return NumberTaken{};
    const std::string number = std::to_string(bill.number);
    if (bill.recorded &&
        !db.query("SELECT 1 FROM " + kBillRecord + R"( WHERE "number" = ?)", {number}).empty())
        return NumberTaken{};
    if (sale.in_record && !record_bill(db, number, sale.text)) return NumberTaken{};
    update_stock(db, writes);
    if (bill.recorded)
        db.run("INSERT INTO " + kBillRecord + R"( ("file", "number") VALUES (?, ?))",
               {bill.file, number});
    if (sale.step) sale.step(BillStep::before_commit);
    transaction.commit();
    for (const StockWrite& w : writes) sale.written[w.pid] = w.qty;
    return StockWritten{};
}

bool bill_recorded(Connection& db, std::string_view file) {
    const auto read = [&] {
        return !db.query("SELECT 1 FROM " + kBillRecord + R"( WHERE "file" = ?)",
                         {std::string(file)})
                    .empty();
    };
    // A sale whose link to a server went away in the middle of its commit may still be
    // committing there: its record is read once every transaction writing records has ended.
    // Where the engine's commits are all made in the till's own process, a record is as it
    // stays once its till let go of the bill.
    const std::string lock = db.engine().lock_table(kBillRecord);
    if (lock.empty()) return read();
    WriteTransaction transaction(db);
    db.run(lock);
    const bool recorded = read();
    transaction.commit();
    return recorded;
}

std::vector<WaitingBill> recorded_bills(Connection& db) {
    std::vector<WaitingBill> bills;
    const TextRows rows = db.query(R"(SELECT "file", "number" FROM )" + kBillRecord);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto number = read_integer_text(rows.cell(i, 1));
        if (number) bills.push_back({std::string(rows.cell(i, 0)), *number, true});
    }
    return bills;
}

bool move_bill_record(Connection& db, std::string_view file, const WaitingBill& to,
                      const std::optional<TextMove>& text) {
    WriteTransaction transaction(db);
    const std::string number = std::to_string(to.number);
    if (text) {
        if (!record_bill(db, number, text->text)) return false;
        db.run("DELETE FROM " + kBillTexts + R"( WHERE "number" = ?)",
               {std::to_string(text->from)});
    }
    if (to.recorded) {
        db.run("INSERT INTO " + kBillRecord + R"( ("file", "number") VALUES (?, ?))",
               {to.file, number});
        db.run("DELETE FROM " + kBillRecord + R"( WHERE "file" = ?)", {std::string(file)});
    }
    transaction.commit();
    return true;
}

void forget_bill_record(Connection& db, std::string_view file) {
    db.run("DELETE FROM " + kBillRecord + R"( WHERE "file" = ?)", {std::string(file)});
}

}  // namespace ims

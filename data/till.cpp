#include "data/till.h"

#include <algorithm>

#include "data/bills.h"
#include "data/numbers.h"
#include "data/schema.h"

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

namespace {

// The length of the character that starts at i: a lead byte takes every continuation byte after
// it, as ims.db reads text; any other byte is a character of its own.
std::size_t character_at(std::string_view s, std::size_t i) {
    std::size_t end = i + 1;
    if (static_cast<unsigned char>(s[i]) >= 0xC0)
        while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) ++end;
    return end - i;
}

char folded(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_character(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (folded(a[k]) != folded(b[k])) return false;
    return true;
}

std::string_view up_to_nul(std::string_view s) {
    return s.substr(0, s.find('\0'));
}

}  // namespace

bool name_contains(std::string_view name, std::string_view text) {
    name = up_to_nul(name);
    // A NUL ends the pattern '%text%' there, its trailing '%' with it: the name must end with
    // what comes before.
    const bool to_the_end = text.find('\0') != std::string_view::npos;
    text = up_to_nul(text);
    // text between two '%', matched by the usual rule for wildcards: on a mismatch, the last
    // '%' met (the leading one at first) takes one character more and the text after it is
    // tried again there. Positions are bytes, each at the start of a character.
    std::size_t p = 0;      // in text
    std::size_t s = 0;      // in name
    std::size_t after = 0;  // in text, just after the last '%'
    std::size_t taken = 0;  // in name, where that '%' stopped taking characters
    while (s < name.size()) {
        if (p == text.size()) {
            if (!to_the_end) return true;  // the trailing '%' takes the rest of the name
        } else if (text[p] == '%') {
            after = ++p;
            taken = s;
            continue;
        } else {
            const std::size_t t = character_at(text, p);
            const std::size_t n = character_at(name, s);
            if (text[p] == '_' || same_character(text.substr(p, t), name.substr(s, n))) {
                p += t;
                s += n;
                continue;
            }
        }
        taken += character_at(name, taken);
        p = after;
        s = taken;
    }
    while (p < text.size() && text[p] == '%') ++p;
    return p == text.size();
}

TextRows find_in_listing(const TextRows& listing, std::string_view text) {
    TextRows found;
    for (std::size_t i = 0; i < listing.size(); ++i) {
        if (listing.width(i) < 5 || listing.cell(i, 4) != "Active") continue;
        if (!name_contains(listing.cell(i, 1), text)) continue;
        found.start_row();
        for (std::size_t c = 0; c < listing.width(i); ++c) found.add_cell(listing.cell(i, c));
    }
    found.shrink_to_fit();
    return found;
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

// Asked once per connection for a table found: a shop's tables are never dropped under a till.
bool holds_table_seen(Connection& db, const TableDef& table) {
    std::vector<std::string>& found = db.engine().tables_found;
    if (std::find(found.begin(), found.end(), table.name) != found.end()) return true;
    const bool there = holds_table(db, table);
    if (there) found.emplace_back(table.name);
    return there;
}

}  // namespace

bool keeps_bill_records(Connection& db) {
    return holds_table_seen(db, kCommittedBillTable);
}

bool keeps_bill_texts(Connection& db) {
    return holds_table_seen(db, kBillRecordTable);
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
    if (bill.recorded) {
        db.run("INSERT INTO " + kBillRecord + R"( ("file", "number") VALUES (?, ?))",
               {bill.file, number});
        for (const std::string& placed : sale.forget) forget_bill_record(db, placed);
    }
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

#include "data/till.h"

#include "data/numbers.h"

namespace ims {

namespace {

constexpr const char* kProductList =
    R"(SELECT "pid", "name", "price", "qty", "status" FROM "product" WHERE "status" = ?)";

}  // namespace

TextRows active_products(Connection& db) {
    return db.query(kProductList + db.engine().in_order(), {"Active"});
}

TextRows find_active_products(Connection& db, std::string_view text) {
    std::string pattern;
    pattern.reserve(text.size() + 2);
    pattern.append(1, '%').append(text).append(1, '%');
    return db.query(
        kProductList + (" AND " + db.engine().like(R"("name")")) + db.engine().in_order(),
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

std::optional<StockChanged> write_stock(Connection& db, const std::vector<StockWrite>& writes,
                                        WrittenStock& written) {
    // The write lock is ours from the first read, so no other program can change a stock
    // between our look at it and our write.
    WriteTransaction transaction(db);

    const auto pid = [&](const StockWrite& w) {
        return db.engine().key_value(w.pid, ColumnType::integer_key);
    };
    const std::string lock = db.engine().lock_rows();
    if (!lock.empty() && !writes.empty()) {
        // Where reading takes no write lock, every product of the bill is locked before its
        // stock is read, in the order of their keys: two tills selling the same products wait
        // for each other instead of each holding what the other needs.
        std::string marks;
        Params keys;
        for (const StockWrite& w : writes) {
            marks += marks.empty() ? "?" : ", ?";
            keys.push_back(pid(w));
        }
        db.query(
            R"(SELECT 1 FROM "product" WHERE "pid" IN ()" + marks + R"() ORDER BY "pid")" + lock,
            keys);
    }

    const std::string stored = R"(SELECT "qty" FROM "product" WHERE "pid" = ?)";
    for (const StockWrite& w : writes) {
        const TextRows now = db.query(stored, {pid(w)});
        if (now.empty()) continue;
        const std::string_view qty = now.cell(0, 0);
        const auto ours = written.find(w.pid);
        if (qty != w.captured && (ours == written.end() || qty != ours->second))
            return StockChanged{w.name, std::string(qty)};  // rolled back: nothing written
    }

    for (const StockWrite& w : writes) {
        // Bound as an integer where it fits, so that it reads back as 8, not 8.0; a larger
        // figure goes in as its digits, which the text column keeps exactly.
        Param qty = w.qty;
        if (const auto fits = read_integer_text(w.qty)) qty = *fits;
        db.run(R"(UPDATE "product" SET "qty" = ?, "status" = ? WHERE "pid" = ?)",
               {std::move(qty), w.status, pid(w)});
    }
    transaction.commit();

    for (const StockWrite& w : writes) written[w.pid] = w.qty;
    return std::nullopt;
}

}  // namespace ims

#include "pos/sale.h"

#include <gmpxx.h>

#include <stdexcept>
#include <utility>

#include "data/numbers.h"

namespace ims {

namespace {

mpz_class integer_of(const std::string& text, const char* what) {
    auto value = read_big_integer_text(text);
    if (!value)
        throw std::runtime_error(std::string("the ") + what + " '" + text +
                                 "' is not a whole number");
    return std::move(*value);
}

}  // namespace

StockWrite stock_write(const CartLine& line) {
    const mpz_class stock = integer_of(line.stock, "stock");
    const mpz_class qty = integer_of(line.qty, "quantity");
    const mpz_class left = stock - qty;
    return {line.pid, line.name, line.stock, left.get_str(), qty == stock ? "Inactive" : "Active"};
}

std::optional<StockChanged> write_stock(SQLite::Database& db, const std::vector<StockWrite>& writes,
                                        WrittenStock& written) {
    // IMMEDIATE: the write lock is ours from the first read, so no other program can change a
    // stock between our look at it and our write.
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);

    SQLite::Statement stored(db, "SELECT qty FROM product WHERE pid = ?");
    for (const StockWrite& w : writes) {
        stored.bind(1, w.pid);
        if (stored.executeStep()) {
            std::string now = cell_text(stored.getColumn(0));
            const auto ours = written.find(w.pid);
            if (now != w.captured && (ours == written.end() || now != ours->second))
                return StockChanged{w.name, std::move(now)};  // rolled back: nothing written
        }
        stored.reset();
        stored.clearBindings();
    }

    SQLite::Statement update(db, "UPDATE product SET qty = ?, status = ? WHERE pid = ?");
    for (const StockWrite& w : writes) {
        // Bound as an integer where it fits, so that it reads back as 8, not 8.0; a larger
        // figure goes in as its digits, which the text column keeps exactly.
        if (const auto fits = read_integer_text(w.qty))
            update.bind(1, *fits);
        else
            update.bind(1, w.qty);
        update.bind(2, w.status);
        update.bind(3, w.pid);
        update.exec();
        update.reset();
    }
    transaction.commit();

    for (const StockWrite& w : writes) written[w.pid] = w.qty;
    return std::nullopt;
}

}  // namespace ims

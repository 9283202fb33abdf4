#include "pos/sale.h"

#include <gmpxx.h>

#include <charconv>
#include <exception>
#include <stdexcept>
#include <utility>
#include <variant>

#include "data/bills.h"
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
    const auto small_stock = read_integer_text(line.stock);
    const auto small_qty = read_integer_text(line.qty);
    std::int64_t small_left = 0;
    if (small_stock && small_qty &&
        !__builtin_sub_overflow(*small_stock, *small_qty, &small_left)) {
        // The usual figures, in 64 bits: the same texts as GMP's, without its numbers.
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, small_left).ptr;
        return {line.pid, line.name, line.stock, std::string(digits, end),
                *small_qty == *small_stock ? "Inactive" : "Active"};
    }
    const mpz_class stock = integer_of(line.stock, "stock");
    const mpz_class qty = integer_of(line.qty, "quantity");
    const mpz_class left = stock - qty;
    return {line.pid, line.name, line.stock, left.get_str(), qty == stock ? "Inactive" : "Active"};
}

SoldBill sell_bill(Connection& db, const std::filesystem::path& folder, const Sale& sale) {
    const auto step = [&](BillStep at) {
        if (sale.step) sale.step(at);
    };
    const bool recorded = keeps_bill_records(db);
    std::optional<HiddenBill> bill;
    SoldBill sold;
    std::int64_t number = sale.bill.number;
    for (;;) {
        number = free_bill_number(folder, number);
        sold.text = compose_bill_text(sale.bill, number);
        bill.emplace(HiddenBill::write(folder, number, sold.text));
        step(BillStep::text_written);
        BillStock result;
        try {
            result = write_bill_stock(
                db,
                {sale.writes, sale.written, {bill->name(), number, recorded}, folder, sale.step});
        } catch (...) {
            bill->remove();
            throw;
        }
        if (std::holds_alternative<StockWritten>(result)) break;
        bill->remove();
        if (auto* changed = std::get_if<StockChanged>(&result)) {
            sold.outcome = SoldBill::stock_changed;
            sold.changed = std::move(*changed);
            sold.text.clear();
            return sold;
        }
        ++number;  // claimed by another till meanwhile
    }
    step(BillStep::committed);

    // The sale is made: from here on the bill is never dropped. When its name was taken after
    // all (by a file no till claimed), it takes the next free number, with a text naming it.
    sold.number = number;
    try {
        while (bill->place() == Placed::Taken) {
            const std::int64_t next = free_bill_number(folder, number + 1);
            std::string text = compose_bill_text(sale.bill, next);
            HiddenBill again = HiddenBill::write(folder, next, text);
            try {
                if (recorded) move_bill_record(db, bill->name(), {again.name(), next, true});
            } catch (...) {
                again.remove();
                throw;
            }
            bill->remove();
            bill.emplace(std::move(again));
            sold.number = number = next;
            sold.text = std::move(text);
        }
    } catch (const std::exception& e) {
        sold.outcome = SoldBill::kept;
        sold.failure =
            std::string(e.what()) +
            (recorded ? "; the bill is saved when a till next opens"
                      : "; the bill is kept for the administrator as bill/" + bill->name());
        return sold;
    }
    step(BillStep::linked);
    if (recorded) {
        try {
            forget_bill_record(db, bill->name());
        } catch (const std::exception&) {
            // The bill is in place; the next till to open clears its record.
        }
    }
    return sold;
}

SettledBills settle_hidden_bills(Connection& db, const std::filesystem::path& folder) {
    SettledBills settled;
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return settled;  // no bills to settle
    const bool recorded = keeps_bill_records(db);
    for (const std::string& name : list_hidden_bills(folder)) {
        std::optional<HiddenBill> bill = HiddenBill::hold(folder, name);
        if (!bill) continue;  // a living till is saving it, or it is gone
        // Its till is gone, so its record is as it will stay.
        const bool committed = recorded && bill_recorded(db, name);
        if (committed && bill->place() == Placed::Done) {
            forget_bill_record(db, name);
            settled.linked.push_back(bill->number());
        } else if (recorded && !committed) {
            bill->remove();
            settled.removed.push_back(name);
        } else {
            settled.kept.push_back({name, bill->number(), committed, bill->text(kKeptTextBytes)});
        }
    }
    if (recorded) {
        // A till that stopped after it linked its bill in, before the record went.
        for (const WaitingBill& w : recorded_bills(db)) {
            if (!std::filesystem::exists(std::filesystem::symlink_status(folder / w.file, ec)) &&
                bill_file_exists(folder, w.number))
                forget_bill_record(db, w.file);
        }
    }
    return settled;
}

}  // namespace ims

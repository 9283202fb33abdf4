#include "pos/sale.h"

#include <gmpxx.h>

#include <charconv>
#include <exception>
#include <span>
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

// A bill's file, as HiddenBill::write makes it of its text.
std::string file_bytes(const std::string& text) {
    return text + "\n";
}

// Whether folder/{number}.txt holds exactly these bytes.
bool holds_exactly(const std::filesystem::path& folder, std::int64_t number,
                   const std::string& bytes) {
    try {
        return read_text_file(folder / bill_file_name(number), bytes.size()) == bytes;
    } catch (const std::exception&) {
        return false;  // larger, or no file to read
    }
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
    const bool in_record = keeps_bill_texts(db);
    // The till's own bills placed since its last sale: each hidden bill's folder sync puts
    // their names on the disk, so their records go with this commit (step 3 above).
    const bool deferred = recorded && sale.placed != nullptr;
    const Sync link_sync = deferred ? Sync::later : Sync::now;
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
            result = write_bill_stock(db, {sale.writes,
                                           sale.written,
                                           {bill->name(), number, recorded},
                                           folder,
                                           sale.step,
                                           in_record,
                                           file_bytes(sold.text),
                                           deferred ? std::span<const std::string>(*sale.placed)
                                                    : std::span<const std::string>()});
        } catch (const CommitUnknown& e) {
            // Sold or not, only the record tells once the database answers: the bill stays
            // (the object's end gives up its lock, so that settling can take it).
            sold.outcome = SoldBill::unknown;
            sold.number = number;
            sold.file = bill->name();
            sold.failure = e.what();
            return sold;
        } catch (...) {
            bill->remove();
            throw;
        }
        if (std::holds_alternative<StockWritten>(result)) {
            if (deferred) sale.placed->clear();
            break;
        }
        bill->remove();
        if (auto* changed = std::get_if<StockChanged>(&result)) {
            sold.outcome = SoldBill::stock_changed;
            sold.changed = std::move(*changed);
            sold.text.clear();
            return sold;
        }
        ++number;  // claimed by another till meanwhile, here or on the server
    }
    step(BillStep::committed);

    // The sale is made: from here on the bill is never dropped. When its name was taken after
    // all (by a file no till claimed), it takes the next free number, with a text naming it.
    sold.number = number;
    try {
        std::int64_t next = number;
        while (bill->place(link_sync) == Placed::Taken) {
            // The shop's record put this very bill there already, from another till's copy
            // of it: it is in place.
            if (in_record && holds_exactly(folder, number, file_bytes(sold.text))) {
                bill->remove();
                break;
            }
            next = free_bill_number(folder, next + 1);
            std::string text = compose_bill_text(sale.bill, next);
            HiddenBill again = HiddenBill::write(folder, next, text);
            bool moved = true;
            try {
                if (recorded || in_record) {
                    const std::string bytes = file_bytes(text);
                    std::optional<TextMove> row;
                    if (in_record) row = TextMove{number, bytes};
                    moved = move_bill_record(db, bill->name(), {again.name(), next, recorded}, row);
                }
            } catch (const CommitUnknown&) {
                throw;  // the record is under one of the two names: both stay for settling
            } catch (...) {
                again.remove();
                throw;
            }
            if (!moved) {
                again.remove();  // another till's bill on the server: the next number
                continue;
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
    if (deferred) {
        sale.placed->push_back(bill->name());
    } else if (recorded) {
        try {
            forget_bill_record(db, bill->name());
        } catch (const std::exception&) {
            // The bill is in place; the next till to open clears its record.
        }
    }
    return sold;
}

namespace {

enum class Settling { linked, removed, kept };

// A hidden bill no living till holds, settled by its record: linked in, removed, or kept as
// it is. Its till is gone and any commit of its stock has ended, so its record is as it will
// stay.
Settling settle_held(Connection& db, HiddenBill& bill, bool recorded, bool& committed) {
    committed = recorded && bill_recorded(db, bill.name());
    if (committed && bill.place() == Placed::Done) {
        forget_bill_record(db, bill.name());
        return Settling::linked;
    }
    if (recorded && !committed) {
        bill.remove();
        return Settling::removed;
    }
    return Settling::kept;
}

}  // namespace

SettledBills settle_hidden_bills(Connection& db, const std::filesystem::path& folder) {
    SettledBills settled;
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return settled;  // no bills to settle
    const bool recorded = keeps_bill_records(db);
    for (const std::string& name : list_hidden_bills(folder)) {
        std::optional<HiddenBill> bill = HiddenBill::hold(folder, name);
        if (!bill) continue;  // a living till is saving it, or it is gone
        bool committed = false;
        switch (settle_held(db, *bill, recorded, committed)) {
            case Settling::linked:
                settled.linked.push_back(bill->number());
                break;
            case Settling::removed:
                settled.removed.push_back(name);
                break;
            case Settling::kept:
                settled.kept.push_back(
                    {name, bill->number(), committed, bill->text(kKeptTextBytes)});
                break;
        }
    }
    if (recorded) {
        // A till that stopped after it linked its bill in, before the record went, or a till
        // whose last bills' records wait for its next sale: their names are put on the disk
        // first, since a power cut could undo a link no till synced yet.
        bool synced = false;
        for (const WaitingBill& w : recorded_bills(db)) {
            if (!std::filesystem::exists(std::filesystem::symlink_status(folder / w.file, ec)) &&
                bill_file_exists(folder, w.number)) {
                if (!std::exchange(synced, true)) sync_bill_names(folder);
                forget_bill_record(db, w.file);
            }
        }
    }
    return settled;
}

PendingSettled settle_pending_bill(Connection& db, const std::filesystem::path& folder,
                                   const PendingBill& pending, WrittenStock& written) {
    const auto sold = [&](PendingSettled how) {
        for (const StockWrite& w : pending.writes) written[w.pid] = w.qty;
        return how;
    };
    std::error_code ec;
    // A folder out of reach (a share gone away) tells nothing of the bill: it waits.
    if (!std::filesystem::is_directory(folder, ec))
        throw std::runtime_error("the bill folder " + folder.string() + " cannot be read");
    const bool recorded = keeps_bill_records(db);
    std::optional<HiddenBill> bill = HiddenBill::hold(folder, pending.file);
    if (!bill) {
        if (std::filesystem::exists(std::filesystem::symlink_status(folder / pending.file, ec)))
            return PendingSettled::waiting;
        // Another till settled it first: linked in under its own name, or removed.
        const std::filesystem::path own = folder / bill_file_name(pending.number);
        if (!bill_file_exists(folder, pending.number)) return PendingSettled::not_sold;
        std::string text;
        try {
            text = read_text_file(own, pending.text.size() + 1);
        } catch (const std::exception&) {
            return PendingSettled::not_sold;  // another bill's file, since
        }
        return text == pending.text + "\n" ? sold(PendingSettled::saved) : PendingSettled::not_sold;
    }
    bool committed = false;
    switch (settle_held(db, *bill, recorded, committed)) {
        case Settling::linked:
            return sold(PendingSettled::saved);
        case Settling::removed:
            return PendingSettled::not_sold;
        case Settling::kept:
            break;
    }
    return committed ? sold(PendingSettled::kept) : PendingSettled::undecided;
}

}  // namespace ims

#include "pos/offline_sale.h"

#include <optional>
#include <stdexcept>
#include <utility>

#include "data/bills.h"

namespace ims {

OfflineSold sell_offline(const OfflineQueue& queue, const std::filesystem::path& bill_folder,
                         const BillContent& bill, std::vector<QueuedLine> lines,
                         const std::function<void(OfflineStep)>& step) {
    const auto at = [&](OfflineStep s) {
        if (step) step(s);
    };
    OfflineSold sold;
    sold.number = queue.take_number(bill_folder);
    at(OfflineStep::number_taken);
    sold.text = compose_bill_text(bill, sold.number);
    HiddenBill hidden = HiddenBill::write(bill_folder, sold.number, sold.text);
    at(OfflineStep::text_written);
    try {
        queue.queue({sold.number, sold.text, std::move(lines)});
    } catch (...) {
        hidden.remove();
        throw;
    }
    at(OfflineStep::queued);
    // The sale is made: a bill file that cannot be put in place now is put there by the next
    // start, from the queue.
    try {
        if (hidden.place() == Placed::Taken)
            sold.failure = "bill/" + bill_file_name(sold.number) +
                           " is another file; the bill is kept as bill/" + hidden.name();
    } catch (const std::exception& e) {
        sold.failure = e.what();
    }
    if (sold.failure.empty()) at(OfflineStep::linked);
    return sold;
}

int restore_offline_bills(const OfflineQueue& queue, const std::filesystem::path& bill_folder) {
    const std::vector<QueuedSale> waiting = queue.waiting();
    if (waiting.empty()) return 0;
    std::vector<std::string> hidden = list_hidden_bills(bill_folder);
    int restored = 0;
    for (const QueuedSale& sale : waiting) {
        // The hidden bill of a sale stopped before its link: linked in when it is the sale's
        // own text, removed otherwise; the queue holds the text either way.
        for (const std::string& name : hidden) {
            if (hidden_bill_number(name) != sale.number) continue;
            std::optional<HiddenBill> bill = HiddenBill::hold(bill_folder, name);
            if (!bill) continue;
            if (!bill_file_exists(bill_folder, sale.number) &&
                bill->text(sale.text.size() + 2) == sale.text + "\n" &&
                bill->place() == Placed::Done) {
                ++restored;
                continue;
            }
            bill->remove();
        }
        if (bill_file_exists(bill_folder, sale.number)) continue;
        HiddenBill bill = HiddenBill::write(bill_folder, sale.number, sale.text);
        if (bill.place() == Placed::Done)
            ++restored;
        else
            bill.remove();
    }
    return restored;
}

SendRound send_offline_sales(Connection& db, const OfflineQueue& queue,
                             const std::function<void(SendStep)>& step) {
    SendRound round;
    std::optional<OfflineQueue::SendLock> lock = queue.try_send_lock();
    if (!lock) {
        round.busy = true;
        return round;
    }
    // Read under the lock: an entry another sender dropped meanwhile is not sent again.
    const std::vector<QueuedSale> waiting = queue.waiting();
    if (waiting.empty()) return round;
    ensure_offline_tables(db);
    for (const QueuedSale& sale : waiting) {
        switch (send_queued_sale(db, sale, step)) {
            case Sent::sent:
                ++round.sent;
                break;
            case Sent::already:
                ++round.already;
                break;
            case Sent::clash:
                round.clashes.push_back(sale.number);
                continue;  // kept, for the administrator
        }
        queue.drop(sale.number);
    }
    return round;
}

}  // namespace ims

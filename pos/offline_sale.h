#pragma once
// A sale made while the shop's server cannot be reached (data/offline.h says how its number is
// chosen and how it is kept and sent), in steps that a kill at any moment leaves as one sale or
// none:
//
//   1. the number is taken (a number is never given twice; one taken by a sale that went no
//      further is only a gap);
//   2. the bill's text is written whole and synced under its hidden name in the bill folder
//      (HiddenBill, data/bills.h): a full disk stops the sale here;
//   3. the sale is queued, durably, in the till's queue folder: from here on it is made;
//   4. the text is linked in under the bill's own name.
//
// A till stopped between 2 and 3 leaves a hidden bill that no record names, which the next
// till to open removes as it settles hidden bills (pos/sale.h); one stopped between 3 and 4
// leaves a queued sale whose bill file the next start puts in place from the queue
// (restore_offline_bills).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "data/offline.h"
#include "pos/bill_text.h"

namespace ims {

enum class OfflineStep { number_taken, text_written, queued, linked };

struct OfflineSold {
    std::int64_t number = 0;
    std::string text;     // without the final line break the file adds
    std::string failure;  // why the bill file is not in place yet; empty when it is
};

// Sells the bill offline, its text composed for the till's next offline number. Throws, with
// no sale made, when a step before the queueing fails.
OfflineSold sell_offline(const OfflineQueue& queue, const std::filesystem::path& bill_folder,
                         const BillContent& bill, std::vector<QueuedLine> lines,
                         const std::function<void(OfflineStep)>& step = {});

// Puts the bill file of every waiting sale in place where it is missing, and removes the
// hidden bills such sales left; returns how many bill files it put in place. Throws when the
// queue cannot be read.
int restore_offline_bills(const OfflineQueue& queue, const std::filesystem::path& bill_folder);

// What one round of sending did.
struct SendRound {
    int sent = 0;     // recorded now
    int already = 0;  // found recorded from an earlier round: their entries went now
    std::vector<std::int64_t> clashes;  // numbers recorded with another text: still waiting
    bool busy = false;                  // another sender of this queue was at work
};

// Sends the waiting sales, oldest first, one transaction each (send_queued_sale), each entry
// going once the server answered its commit. Throws at the first failure (the sales from there
// on wait for the next round). step is told at each step of each sale.
SendRound send_offline_sales(Connection& db, const OfflineQueue& queue,
                             const std::function<void(SendStep)>& step = {});

}  // namespace ims

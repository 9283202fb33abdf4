#pragma once
// A server shop's till selling while its server cannot be reached: the till's own queue of
// offline sales on its disk, the numbers its offline bills take, and sending the queue to the
// server once it answers again, each sale exactly once.
//
// Numbers. Each till (one shop folder) takes a till number from the server while it is online
// (a row of the server table offline_till, whose commit makes it the till's for good) and keeps
// it in its folder. Its offline bills are numbered till * 10^9 + a counter the till keeps
// durably: digits like every bill number, in a range the clock's numbers (at most eight digits,
// then the next free one) never reach, and that no other till's offline bills share.
//
// The queue, DIR/.offline/ (a name starting with "." in the shop folder, never in bill/, so no
// bill reader and no settling of hidden bills ever looks at it):
//
//   till              the till number, "{digits}\nfolder {device}:{inode}\n": a copy of the
//                     folder (another till made by copying this one's folder) is another
//                     folder, and its till takes a number of its own
//   counter           the last counter taken, "{digits}\n"
//   lock              held while a number is taken
//   send.lock         held by the one sender at a time
//   {number}.sale     one waiting sale: its number, bill text and lines; written whole under a
//                     temporary name, synced and renamed in, the folder synced: the moment of
//                     the sale. It goes only once the server answered the commit of its record.
//
// Sending (send_queued_sale): in one transaction the bill goes into bill_record (INSERT ... ON
// CONFLICT DO NOTHING, the proof that it was sent), each line's product stock is lowered by its
// quantity from the figure the server holds then ("Inactive" at 0 or below), and each line
// taking a stock below zero is listed in oversold_line for the administrator. A number already
// in bill_record with the same text was sent before (a kill after the commit, a lost answer):
// nothing is written again.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/db.h"

namespace ims {

inline constexpr const char* kOfflineFolderName = ".offline";
inline constexpr std::int64_t kOfflineNumbersPerTill = 1'000'000'000;

// Whether a failure says the server is away (cannot be reached, a link lost or a statement
// unanswered before any commit was sent), rather than a refusal by a server that answered. A
// lost commit answer (CommitUnknown) is neither: its outcome is unknown.
bool server_away(const std::exception& failure);

// One line of an offline sale.
struct QueuedLine {
    std::string pid;
    std::string name;  // as the till listed it
    std::string qty;   // the quantity sold, an integer text
};

struct QueuedSale {
    std::int64_t number = 0;
    std::string text;  // the bill's text, without the final line break the file adds
    std::vector<QueuedLine> lines;
};

// The queue folder of one till.
class OfflineQueue {
public:
    explicit OfflineQueue(std::filesystem::path folder) : folder_(std::move(folder)) {}
    const std::filesystem::path& folder() const { return folder_; }

    // The till number kept here; nothing when there is none, it does not read, or it was kept
    // in another folder (this one is a copy).
    std::optional<std::int64_t> till_number() const;
    // Keeps the till number, durably, making the folder when needed. Throws when it cannot.
    void keep_till_number(std::int64_t till) const;

    // The next offline bill number of this till, durably taken (a number is never given twice,
    // also across a kill or a power cut; one taken for a sale that then failed is not given
    // again). Skips a number whose sale or bill file (in bill_folder) is there already. Throws
    // when the till has no number, or the folder cannot be written.
    std::int64_t take_number(const std::filesystem::path& bill_folder) const;

    // Keeps a sale, durably: once this returns, the sale is made. Throws with nothing kept.
    void queue(const QueuedSale& sale) const;
    // The waiting sales, oldest first. Throws when the folder cannot be read; a missing folder
    // has none.
    std::vector<QueuedSale> waiting() const;
    std::size_t waiting_count() const;
    // The sale is sent: its entry goes, durably.
    void drop(std::int64_t number) const;

    // Held while it lives by the one sender of this queue; nothing when another holds it.
    class SendLock {
    public:
        explicit SendLock(int fd) : fd_(fd) {}
        SendLock(SendLock&& other) noexcept;
        SendLock& operator=(SendLock&&) = delete;
        ~SendLock();

    private:
        int fd_;
    };
    std::optional<SendLock> try_send_lock() const;

private:
    std::filesystem::path folder_;
};

// The queue folder of the shop folder `shop_folder` ("" for the working directory).
inline OfflineQueue offline_queue_of(const std::filesystem::path& shop_folder) {
    return OfflineQueue(shop_folder.empty() ? std::filesystem::path(kOfflineFolderName)
                                            : shop_folder / kOfflineFolderName);
}

// The entry text of a sale, and back (nothing when it does not read whole).
std::string queued_sale_text(const QueuedSale& sale);
std::optional<QueuedSale> read_queued_sale(std::string_view text);

// ---- on the server -----------------------------------------------------------------------

// Makes the server's tables of offline selling where missing (offline_till, oversold_line).
// Throws when the server refuses.
void ensure_offline_tables(Connection& db);

// A new till number, made in a committed row of offline_till.
std::int64_t new_till_number(Connection& db);

// Puts the bill in bill_record unless its number is there: whether it was put in. The text is
// the bill without its final line break; the record holds the file's bytes, with it.
bool record_offline_bill(Connection& db, std::int64_t number, const std::string& text);
// The text bill_record holds for the number; nothing when it has none.
std::optional<std::string> recorded_bill_text(Connection& db, std::int64_t number);

enum class SendStep { before_commit, committed };

enum class Sent {
    sent,     // recorded now, with its stock
    already,  // recorded before, with the same text: nothing written
    clash,    // its number is recorded with another text: nothing written, the sale waits
};

// Sends one queued sale in one transaction (above). step(before_commit) runs before the commit,
// step(committed) after its answer. Throws on a failure, with nothing written, and
// CommitUnknown when the commit's answer was lost (the next send settles it).
Sent send_queued_sale(Connection& db, const QueuedSale& sale,
                      const std::function<void(SendStep)>& step = {});

// A line that took a stock below zero (or a product whose stock could not be lowered).
struct OversoldLine {
    std::string number;
    std::string pid;
    std::string name;
    std::string stock;       // the stock after the sale; empty when the product is gone
    std::int64_t order = 0;  // its place in the table
};
// The lines not yet shown to an administrator, oldest first; nothing when the shop has no
// such table.
std::vector<OversoldLine> unshown_oversold_lines(Connection& db);
// Marks the lines up to `last` (an order) shown; they stay in the table.
void mark_oversold_lines_shown(Connection& db, std::int64_t last);

}  // namespace ims

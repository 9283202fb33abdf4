// Selling while a server shop's server is away: the offline sale, the window's notice, and the
// check that sends the till's queue once the server answers again.
//
// The check runs off the window's thread, with a connection of its own, so a server that is
// stopped or frozen never holds the window: every few seconds while the window is offline or
// sales wait, one round looks for the server, sends what waits (pos/offline_sale.h) and reads
// the product list and the store row afresh; the window takes the round's outcome on its next
// tick.
//
// While the window is online and nothing waits, a till that can sell offline looks for the
// server every few seconds too, so that an idle till shows the outage before a sale meets it:
// one empty statement on a connection that the look keeps to itself (a ServerKeeper of its
// own), never the window's kept one, which the look would otherwise take from under the
// cashier's next action and make it open a session of its own. A look that finds the server
// away makes the window offline, and the rounds above bring it back.
//
// Offline, Show All shows the whole product list as last read and Search searches it with the
// engines' own rule (find_in_listing, data/till.h). While the table shows a search, that whole
// list is kept aside, with the rows later searches read, which are fresher.

#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "data/numbers.h"
#include "data/server.h"
#include "data/till.h"
#include "kit/dialogs.h"
#include "kit/guard.h"
#include "kit/output.h"
#include "kit/record_table.h"
#include "pos/billing.h"

namespace kit = ims::kit;

namespace {

const QString kDash = QStringLiteral(" \u2014 ");
const QString kError = QStringLiteral("Error");

// What one round off the window's thread found.
struct CheckResult {
    bool look = false;     // only a look for the server, from a window online with nothing waiting
    bool reached = false;  // the server answered
    ims::SendRound round;
    std::string failure;  // why the round stopped; empty when it ran to its end
    std::optional<ims::TextRows> products;
    std::optional<ims::BillStore> store;
};

// Each sold product's figure in the rows goes down by the quantity sold, as the server's will
// when the sale is sent; one at 0 or below leaves the rows, as a sold-out product does.
std::vector<ims::Row> lowered(std::vector<ims::Row> rows,
                              const std::vector<ims::QueuedLine>& lines) {
    for (const ims::QueuedLine& line : lines) {
        for (auto row = rows.begin(); row != rows.end(); ++row) {
            if (row->size() < 4 || (*row)[0] != line.pid) continue;
            const auto stock = ims::read_big_integer_text((*row)[3]);
            const auto qty = ims::read_big_integer_text(line.qty);
            if (!stock || !qty) break;
            const mpz_class left = *stock - *qty;
            if (left <= 0) {
                rows.erase(row);
            } else {
                (*row)[3] = left.get_str();
            }
            break;
        }
    }
    return rows;
}

// A round's outcome, shared by the window and the thread of the round: a window closed while
// its round waits for a frozen server lets the round end by itself (bounded by the answer
// limit), its sales sent or left for the next start.
struct RoundState {
    std::atomic<bool> done{false};
    std::mutex mutex;
    CheckResult result;  // under mutex, once done
};

}  // namespace

struct BillClass::Offline {
    explicit Offline(ims::OfflineQueue q) : queue(std::move(q)) {}
    ~Offline() {
        if (!worker.joinable()) return;
        if (round->done.load())
            worker.join();
        else
            worker.detach();
    }

    ims::OfflineQueue queue;
    bool active = false;  // the server was away at the last look
    std::size_t waiting = 0;
    std::optional<ims::BillStore> store;
    QString title;  // the window's own title
    QTimer* ticker = nullptr;
    QElapsedTimer since_check;
    std::string told_failure;  // the last failure of sending written to standard error
    std::set<std::int64_t> told_clashes;

    // The whole product list as last read, while the table shows a search; nothing while the
    // table shows the whole list itself.
    std::optional<ims::TextRows> listing;
    // Rows that searches read since, fresher than the listing's: by product id, in the order
    // first read.
    std::vector<ims::Row> searched;
    std::map<std::string, std::size_t> searched_at;

    // The look's own connection, to the server the shop names.
    std::shared_ptr<ims::ServerKeeper> look;
    std::string look_server;

    // The whole list, with what searches read since: `shown` (the table's rows) when the table
    // shows it, kept aside from here on.
    ims::TextRows& whole_listing(const ims::TextRows& shown) {
        if (!listing) listing = shown;
        if (searched.empty()) return *listing;
        ims::TextRows merged;
        std::vector<bool> used(searched.size());
        for (std::size_t i = 0; i < listing->size(); ++i) {
            const auto at = listing->width(i) == 0
                                ? searched_at.end()
                                : searched_at.find(std::string(listing->cell(i, 0)));
            if (at == searched_at.end()) {
                merged.add_row(listing->row(i));
            } else {
                merged.add_row(searched[at->second]);
                used[at->second] = true;
            }
        }
        // Products the list did not hold when it was read, at its end.
        for (std::size_t k = 0; k < searched.size(); ++k)
            if (!used[k]) merged.add_row(searched[k]);
        merged.shrink_to_fit();
        listing = std::move(merged);
        searched.clear();
        searched_at.clear();
        return *listing;
    }

    std::thread worker;
    std::shared_ptr<RoundState> round;
};

int& BillClass::offline_check_ms() {
    static int ms = 3000;
    return ms;
}

BillClass::~BillClass() = default;

bool BillClass::offline() const {
    return offline_ && offline_->active;
}

std::size_t BillClass::sales_waiting() const {
    return offline_ ? offline_->waiting : 0;
}

// Only a server shop sells offline. The till's number and what the queue holds are set up
// while the window opens (online: a login needs the server); any failure here only leaves the
// till unable to sell offline, as a till was before.
void BillClass::start_offline() {
    if (!shop.on_server()) return;
    offline_ = std::make_shared<Offline>(ims::offline_queue_of(shop.folder()));
    Offline& o = *offline_;
    o.title = root->windowTitle();
    kit::unguarded("till: offline sales", [&] {
        // A sale killed before its bill file was linked in gets its file from the queue.
        ims::restore_offline_bills(o.queue, shop.bill_folder());
    });
    kit::unguarded("till: offline sales", [&] {
        ims::Connection db = shop.open();
        if (const std::optional<ims::BillStore> store = ims::bill_store(db)) o.store = store;
        if (!o.queue.till_number()) o.queue.keep_till_number(ims::new_till_number(db));
    });
    kit::unguarded("till: offline sales", [&] { o.waiting = o.queue.waiting_count(); });
    o.ticker = new QTimer(root);
    o.ticker->setInterval(200);
    connect(o.ticker, &QTimer::timeout, this, [this] { check_server(); });
    o.ticker->start();
    // What waits from an earlier run is sent at the first tick; otherwise the first look is one
    // period on, the list having just been read.
    if (o.waiting > 0)
        o.since_check.invalidate();
    else
        o.since_check.restart();
    show_offline_notice();
}

bool BillClass::can_sell_offline() const {
    return offline_ && listed_ && offline_->store && offline_->queue.till_number();
}

void BillClass::go_offline(const std::string& reason) {
    if (!offline_ || offline_->active) return;
    offline_->active = true;
    offline_->since_check.restart();
    const std::string line = kit::one_printable_line(reason);
    std::fprintf(stderr, "ims: till: offline, selling on from the last product list: %s\n",
                 line.c_str());
    std::fflush(stderr);
    show_offline_notice();
}

void BillClass::remember_store(const ims::BillStore& store) {
    if (offline_) offline_->store = store;
}

std::optional<ims::BillStore> BillClass::remembered_store() const {
    if (!offline_) return std::nullopt;
    return offline_->store;
}

// The bill as composed, sold into the till's queue; the list's figures go down by what it sold.
bool BillClass::sell_offline(const ims::BillContent& bill) {
    std::optional<ims::OfflineSold> sold;
    kit::guarded(root, [&] {
        sold = ims::sell_offline(offline_->queue, shop.bill_folder(), bill, bill_lines_,
                                 offline_steps);
    });
    if (!sold) return false;  // reported; no sale was made
    invoice = sold->number;
    has_invoice = true;
    bill_text = std::move(sold->text);
    bill_failure_ = sold->failure.empty()
                        ? std::string()
                        : sold->failure + "; the bill is saved when this till next opens";
    ++offline_->waiting;
    lower_listed_stock(bill_lines_);
    show_offline_notice();
    return true;
}

// Each sold product's figure in the list goes down by the quantity sold, in the table and in
// the whole list kept aside while the table shows a search.
void BillClass::lower_listed_stock(const std::vector<ims::QueuedLine>& lines) {
    kit::unguarded("till: offline stock", [&] {
        Offline& o = *offline_;
        if (o.listing) o.listing = lowered(o.whole_listing(*o.listing), lines);
        product_Table->refill(lowered(product_Table->rows(), lines));
        refresh_pick();
    });
}

// The timer's tick: takes a round's outcome when it is done, and starts the next round when
// it is time.
void BillClass::check_server() {
    Offline& o = *offline_;
    if (o.worker.joinable()) {
        if (!o.round->done.load()) return;
        o.worker.join();
        take_check_result();
    }
    if (o.since_check.isValid() && o.since_check.elapsed() < offline_check_ms()) return;
    o.since_check.restart();
    // Asked once a period: whether the till can sell offline reads its till number's file.
    const bool idle = !o.active && o.waiting == 0;
    if (idle && !can_sell_offline()) return;
    o.round = std::make_shared<RoundState>();
    if (idle) {
        const std::string& server = shop.database().server;
        if (!o.look || o.look_server != server) {
            o.look = std::make_shared<ims::ServerKeeper>(server);
            o.look_server = server;
        }
        // The thread shares the keeper: a window closed while it waits leaves the look to end
        // by itself (at most the reach limit), its connection closing with it.
        o.worker = std::thread([round = o.round, look = o.look]() mutable {
            CheckResult r;
            r.look = true;
            try {
                const ims::Connection db = look->lend();
                r.reached = true;
            } catch (const std::exception& e) {
                r.failure = e.what();
                r.reached = !ims::server_away(e);
            } catch (...) {
                r.failure = "unknown failure";
                r.reached = true;
            }
            look.reset();
            {
                const std::lock_guard<std::mutex> lock(round->mutex);
                round->result = std::move(r);
            }
            round->done = true;
        });
        return;
    }
    const ims::DatabasePlace place = shop.database();
    const ims::OfflineQueue queue = o.queue;
    std::function<void(ims::SendStep)> step = send_steps;
    o.worker = std::thread([round = o.round, place, queue, step] {
        CheckResult r;
        try {
            ims::Connection db = ims::open_database(place);
            r.reached = true;
            r.round = ims::send_offline_sales(db, queue, step);
            r.products = ims::active_products(db);
            r.store = ims::bill_store(db);
        } catch (const std::exception& e) {
            r.failure = e.what();
            if (ims::server_away(e)) r.reached = false;
        } catch (...) {
            r.failure = "unknown failure";
        }
        {
            const std::lock_guard<std::mutex> lock(round->mutex);
            round->result = std::move(r);
        }
        round->done = true;
    });
}

void BillClass::take_check_result() {
    Offline& o = *offline_;
    CheckResult r;
    {
        const std::lock_guard<std::mutex> lock(o.round->mutex);
        r = std::move(o.round->result);
    }
    if (r.look) {
        // Only a server found away changes anything; a window that went offline or sold
        // meanwhile goes on as it is.
        if (!r.reached && !o.active && o.waiting == 0 && can_sell_offline()) go_offline(r.failure);
        return;
    }
    kit::unguarded("till: offline sales", [&] { o.waiting = o.queue.waiting_count(); });
    if (!r.failure.empty() && r.failure != o.told_failure) {
        const std::string line = kit::one_printable_line(r.failure);
        std::fprintf(stderr, "ims: till: %zu offline sales wait: %s\n", o.waiting, line.c_str());
        std::fflush(stderr);
    }
    o.told_failure = r.failure;
    for (const std::int64_t number : r.round.clashes)
        if (o.told_clashes.insert(number).second)
            std::fprintf(stderr,
                         "ims: till: offline bill %lld is on the server with another text; it "
                         "waits in %s for the administrator\n",
                         static_cast<long long>(number), o.queue.folder().c_str());
    std::fflush(stderr);
    if (r.store) o.store = r.store;
    if (r.reached && r.products && o.waiting == 0) {
        // Back, and every sale sent: the list as the server holds it now.
        const bool was_offline = o.active;
        o.active = false;
        if (was_offline || r.round.sent > 0 || r.round.already > 0) {
            kit::unguarded("till: offline sales", [&] {
                product_Table->refill(std::move(*r.products));
                listed_ = true;
                listed_whole();
                refresh_pick();
            });
        }
    } else if (r.reached) {
        o.active = false;  // the server answers; what still waits is told in the notice
    }
    show_offline_notice();
}

// In the window's title, which moves no widget: "— Offline, N sales waiting" while the server
// is away, "— N sales waiting" while it answers and sales still wait.
void BillClass::show_offline_notice() {
    const Offline& o = *offline_;
    QString notice;
    const QString waiting =
        o.waiting == 1 ? QStringLiteral("1 sale waiting")
                       : QStringLiteral("%1 sales waiting").arg(static_cast<qulonglong>(o.waiting));
    if (o.active)
        notice = QStringLiteral("Offline, ") + waiting;
    else if (o.waiting > 0)
        notice = waiting;
    root->setWindowTitle(notice.isEmpty() ? o.title : o.title + kDash + notice);
}

// ---- the product list --------------------------------------------------------------------

bool BillClass::list_from_server(const char* action,
                                 const std::function<void(ims::Connection&)>& read) {
    if (offline()) return false;
    if (!can_sell_offline()) {
        kit::db_action(root, shop, action, read);
        return true;
    }
    // A server away is no dialog here: the window goes offline, its title says so, and the
    // list last read answers; any other failure is reported as ever.
    std::exception_ptr failure;
    bool away = false;
    kit::unguarded(action, [&] {
        try {
            ims::Connection db = shop.open();
            read(db);
        } catch (const std::exception& e) {
            if (!ims::server_away(e)) {
                failure = std::current_exception();
                return;
            }
            away = true;
            go_offline(e.what());
        }
    });
    if (failure) kit::guarded(root, [&] { std::rethrow_exception(failure); });
    return !away;
}

void BillClass::listed_whole() {
    if (!offline_) return;
    offline_->listing.reset();
    offline_->searched.clear();
    offline_->searched_at.clear();
}

void BillClass::listed_search(const ims::TextRows& found) {
    if (!offline_) return;
    Offline& o = *offline_;
    if (!o.listing) o.listing = product_Table->rows();
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (found.width(i) == 0) continue;
        const auto [at, added] =
            o.searched_at.try_emplace(std::string(found.cell(i, 0)), o.searched.size());
        if (added)
            o.searched.push_back(found.row(i));
        else
            o.searched[at->second] = found.row(i);
    }
}

void BillClass::show_last_listing() {
    kit::unguarded("show", [this] {
        Offline& o = *offline_;
        if (!o.listing) return;  // the table shows it already
        ims::TextRows whole = std::move(o.whole_listing(product_Table->rows()));
        o.listing.reset();
        product_Table->refill(std::move(whole));
    });
}

void BillClass::search_last_listing(const std::string& text) {
    kit::unguarded("search", [&] {
        if (text.empty()) {
            kit::error(root, kError, QStringLiteral("Search input should be required"));
            return;
        }
        Offline& o = *offline_;
        ims::TextRows rows = ims::find_in_listing(o.whole_listing(product_Table->rows()), text);
        if (rows.empty()) {
            kit::error(root, kError, QStringLiteral("No record found"));
            return;
        }
        product_Table->refill(std::move(rows));
    });
}

// Selling while a server shop's server is away: the offline sale, the window's notice, and the
// check that sends the till's queue once the server answers again.
//
// The check runs off the window's thread, with a connection of its own, so a server that is
// stopped or frozen never holds the window: every few seconds while the window is offline or
// sales wait, one round looks for the server, sends what waits (pos/offline_sale.h) and reads
// the product list and the store row afresh; the window takes the round's outcome on its next
// tick.

#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "data/numbers.h"
#include "data/till.h"
#include "kit/dialogs.h"
#include "kit/guard.h"
#include "kit/output.h"
#include "kit/record_table.h"
#include "pos/billing.h"

namespace kit = ims::kit;

namespace {

const QString kDash = QStringLiteral(" \u2014 ");

// What one round off the window's thread found.
struct CheckResult {
    bool reached = false;  // the server answered
    ims::SendRound round;
    std::string failure;  // why the round stopped; empty when it ran to its end
    std::optional<ims::TextRows> products;
    std::optional<ims::BillStore> store;
};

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
    // What waits from an earlier run is sent at the first tick.
    o.since_check.invalidate();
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

// Each sold product's figure in the list goes down by the quantity sold, as the server's will
// when the sale is sent; one at 0 or below leaves the list, as a sold-out product does.
void BillClass::lower_listed_stock(const std::vector<ims::QueuedLine>& lines) {
    kit::unguarded("till: offline stock", [&] {
        std::vector<ims::Row> rows = product_Table->rows();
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
        product_Table->refill(std::move(rows));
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
    if (!o.active && o.waiting == 0) return;
    if (o.since_check.isValid() && o.since_check.elapsed() < offline_check_ms()) return;
    o.since_check.restart();
    o.round = std::make_shared<RoundState>();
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

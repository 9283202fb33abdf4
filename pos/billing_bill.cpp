// The bill panel, bill generation, saving and printing.
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QTextDocument>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "data/bills.h"
#include "data/clock.h"
#include "data/db.h"
#include "data/numbers.h"
#include "data/till.h"
#include "kit/bill_area.h"
#include "kit/dialogs.h"
#include "kit/form.h"
#include "kit/guard.h"
#include "kit/print_command.h"
#include "kit/print_job.h"
#include "pos/bill_text.h"
#include "pos/billing.h"
#include "pos/billing_receipt.h"

namespace kit = ims::kit;

void BillClass::build_bill_panel() {
    auto* billFrame = kit::panel(root, 2, 925, 110, 335, 410, QStringLiteral("white"));
    auto* BTitle = kit::label(billFrame, QStringLiteral("Customer Bill Area"), kit::goudy(20, true),
                              QStringLiteral("#262626"), QStringLiteral("white"));
    BTitle->setAlignment(Qt::AlignCenter);

    txt_bill_area = kit::bill_area(billFrame, BTitle);
}

void BillClass::build_bill_menu_buttons(kit::Panel* menu) {
    const QFont f = kit::goudy(15, true);
    const QString white = QStringLiteral("white");

    btn_print = kit::button(menu, QStringLiteral("Print"), f, QStringLiteral("lightgreen"), white);
    kit::put(btn_print, {2, 80, 120, 50});
    connect(btn_print, &QPushButton::clicked, this, [this] { print_bill(); });

    btn_clear_all =
        kit::button(menu, QStringLiteral("Clear All"), f, QStringLiteral("gray"), white);
    kit::put(btn_clear_all, {124, 80, 90, 50});
    connect(btn_clear_all, &QPushButton::clicked, this, [this] { clear_all(); });

    btn_generate = kit::button(menu, QStringLiteral("Generate |\nSave Bill"), f,
                               QStringLiteral("#009688"), white);
    kit::put(btn_generate, {218, 80, 120, 50});
    connect(btn_generate, &QPushButton::clicked, this, [this] { generate_bill(); });
}

void BillClass::generate_bill() {
    kit::unguarded("generate_bill", [this] {
        if (!pending_bills_.empty()) {
            // A sale whose answer was lost comes first: whatever the server says of it is
            // told, and only the next Generate sells again.
            settle_pending_bills();
            return;
        }
        if (var_cname.get().empty() || var_contact.get().empty()) {
            kit::error(root, QStringLiteral("Error"),
                       QStringLiteral("Customer Details are required"));
            return;
        }
        if (cart_list.empty()) {
            kit::error(root, QStringLiteral("Error"),
                       QStringLiteral("Please add product to the Cart!!!"));
            return;
        }

        // The bill is composed first and saved with its stock (pos/sale.h); it is shown only
        // once its stock is written: a bill whose stock could not be written changes nothing,
        // so the same cart can be billed again.
        // The store row and the sale share one connection, let go however the generation ends
        // (a window closed under one of its dialogs is gone by then, and its connection with it).
        const auto let_go = qScopeGuard([self = QPointer<BillClass>(this)] {
            if (self) self->sale_db_.reset();
        });
        bill_top();  // a missing store row abandons the whole bill here, before any change
        if (!bill_middle()) return;
        bill_bottom();
        if (!sell()) return;
        if (unknown_sale_) {
            const ims::PendingBill& pending = pending_bills_.back();
            const std::string server = shop.on_server() ? "server" : "database";
            kit::error(
                root, QStringLiteral("Error"),
                kit::to_q("The " + server + " did not answer the sale. Bill " +
                          std::to_string(pending.number) + " is kept and is saved as soon as the " +
                          server + " answers; do not bill this cart again."));
            return;
        }
        show_bill();
        // The sale is made: what was typed for it need not be kept for undo, or a till whose
        // customer is typed over the last one at every sale grows all day.
        for (const kit::TextVar* typed : {&var_search, &var_cname, &var_contact})
            kit::forget_typing(typed->widget());
        if (!bill_failure_.empty()) {
            // The sale is made, but its file is not in place yet: reported, not passed over.
            kit::db_error(root, kit::to_q(bill_failure_));
            return;
        }

        kit::info(root, QStringLiteral("Saved"),
                  QStringLiteral("Bill have been generated/Save in Backend"));
        chk_print = 1;
        ims::open_cash_drawer(root, shop.settings());
    });
}

// Unguarded: any failure here ends the whole generation silently (the caller's runner), but a
// server that cannot be reached, which is told, or, at a till that can sell offline, makes the
// sale an offline one (billing_offline.cpp).
void BillClass::bill_top() {
    std::optional<ims::BillStore> store;
    if (!offline()) {
        // A server away (it cannot be reached, or stops answering) makes the sale an offline
        // one where this till can sell offline; otherwise it is told as ever.
        const bool may_go_offline = can_sell_offline();
        try {
            ims::Connection& db =
                sale_db_.emplace(may_go_offline ? shop.open() : kit::open_for(root, shop));
            store = ims::bill_store(db);
            if (store) remember_store(*store);
        } catch (const std::exception& e) {
            sale_db_.reset();
            if (!may_go_offline || !ims::server_away(e)) throw;
            go_offline(e.what());
        }
    }
    if (offline()) store = remembered_store();
    {
        if (!store) throw kit::Abandon("no store information to head the bill");
        if (!store->store_name || !store->address)
            throw kit::Abandon("the store's name or address is missing");
        bill_ = {};
        bill_.store_name = *store->store_name;
        bill_.address = *store->address;
    }
    bill_.customer = var_cname.get();
    bill_.contact = var_contact.get();
    // Offline, the number is the till's next offline one, taken as the sale is saved.
    bill_.number = offline() ? 0 : ims::bill_number(ims::now());
    // The date is a reading of its own, taken after the number's.
    bill_.date = ims::format_time(ims::now(), "%d/%m/%Y");
}

// Every line is read before anything is written: a price or a figure that does not read
// stops the bill with the stock untouched.
bool BillClass::bill_middle() {
    std::vector<ims::StockWrite> writes;
    std::vector<ims::BillItem> lines;
    std::vector<ims::QueuedLine> sold;
    bool read = false;
    kit::guarded(root, [&] {
        writes.reserve(cart_list.size());
        lines.reserve(cart_list.size());
        sold.reserve(cart_list.size());
        for (const ims::CartLine& line : cart_list.lines()) {
            writes.push_back(ims::stock_write(line));
            lines.push_back({line.name, line.qty, ims::shortest_real_text(ims::line_amount(line))});
            sold.push_back({line.pid, line.name, line.qty});
        }
        read = true;
    });
    if (!read) return false;  // reported; nothing was written
    bill_.lines = std::move(lines);
    bill_writes_ = std::move(writes);
    bill_lines_ = std::move(sold);
    return true;
}

void BillClass::bill_bottom() {
    bill_.amount = totals.amount_text();
}

// The bill as composed, sold with its stock (pos/sale.h): its text names the number it took.
bool BillClass::sell() {
    std::optional<ims::SoldBill> sold;
    unknown_sale_ = false;
    if (offline()) return sell_offline(bill_);
    const ims::Sale sale{std::move(bill_), std::move(bill_writes_), stock_written, bill_steps,
                         &placed_bills_};
    if (can_sell_offline()) {
        // The server going away before the commit (nothing written) makes the sale an offline
        // one; a commit whose answer was lost stays a sale of unknown outcome (below), never
        // sold again offline.
        std::exception_ptr failure;
        try {
            if (!sale_db_) sale_db_.emplace(shop.open());
            sold = ims::sell_bill(*sale_db_, shop.bill_folder(), sale);
            sale_db_.reset();
        } catch (const std::exception& e) {
            sale_db_.reset();
            if (!ims::server_away(e)) {
                failure = std::current_exception();
            } else {
                go_offline(e.what());
                return sell_offline(sale.bill);
            }
        }
        if (failure) {
            kit::guarded(root, [&] { std::rethrow_exception(failure); });
            return false;  // reported; nothing was written
        }
    } else {
        // The connection is let go when the step ends: the refresh below is an action of its own.
        if (!sale_db_) sale_db_.emplace(kit::open_for(root, shop));
        kit::guarded(root, [&] { sold = ims::sell_bill(*sale_db_, shop.bill_folder(), sale); });
        sale_db_.reset();
    }
    if (!sold) return false;  // reported; nothing was written
    if (sold->outcome == ims::SoldBill::stock_changed) {
        // The table shows the figure to pick again from, and the stock label with it.
        show();
        refresh_pick();
        const ims::StockChanged& changed = *sold->changed;
        kit::error(root, QStringLiteral("Error"),
                   kit::to_q("Stock of " + changed.name + " changed to " + changed.stored +
                             " since it was picked: remove it from the cart and add it again"));
        return false;
    }
    if (sold->outcome == ims::SoldBill::unknown) {
        // Neither shown nor printable until the server says it was sold.
        pending_bills_.push_back({sold->file, sold->number, std::move(sold->text), sale.writes});
        unknown_sale_ = true;
        std::fprintf(stderr, "ims: till: bill %lld: the commit went unanswered: %s\n",
                     static_cast<long long>(sold->number), sold->failure.c_str());
        std::fflush(stderr);
        return true;
    }
    // The number is settled: when it was taken meanwhile, the bill took the next free one and
    // its header says so.
    invoice = sold->number;
    has_invoice = true;
    bill_text = std::move(sold->text);
    bill_failure_ = sold->outcome == ims::SoldBill::kept ? sold->failure : std::string();
    show();  // the lowered stock, and sold-out products leave the table
    return true;
}

// Each sale of unknown outcome, settled by the server's record, oldest first; one the server
// cannot answer for yet stops the round, and it and those after it wait for the next.
void BillClass::settle_pending_bills() {
    while (!pending_bills_.empty()) {
        const ims::PendingBill pending = pending_bills_.front();
        const std::string number = std::to_string(pending.number);
        const std::string server = shop.on_server() ? "server" : "database";
        std::optional<ims::PendingSettled> settled;
        std::string reason;
        try {
            ims::Connection db = shop.open();
            settled = ims::settle_pending_bill(db, shop.bill_folder(), pending, stock_written);
        } catch (const std::exception& e) {
            reason = e.what();
        }
        if (!settled || *settled == ims::PendingSettled::waiting) {
            std::string text = "The " + server + " has not answered for bill " + number +
                               " yet. It is kept and is saved as soon as the " + server +
                               " answers; do not bill this cart again.";
            if (!reason.empty()) text += "\n\nError due to : " + reason;
            kit::error(root, QStringLiteral("Error"), kit::to_q(text));
            return;
        }
        pending_bills_.erase(pending_bills_.begin());
        show();  // the stock as the server holds it now
        switch (*settled) {
            case ims::PendingSettled::saved:
                invoice = pending.number;
                has_invoice = true;
                bill_text = pending.text;
                bill_failure_.clear();
                show_bill();
                kit::info(root, QStringLiteral("Saved"),
                          kit::to_q("The " + server + " answered: bill " + number + " is saved."));
                chk_print = 1;
                ims::open_cash_drawer(root, shop.settings());
                break;
            case ims::PendingSettled::not_sold:
                kit::info(root, QStringLiteral("Bill"),
                          kit::to_q("The " + server + " answered: bill " + number +
                                    " was not saved, and nothing of it was sold. Generate the "
                                    "bill again to sell this cart."));
                break;
            case ims::PendingSettled::kept:
                kit::error(root, QStringLiteral("Error"),
                           kit::to_q("The " + server + " answered: bill " + number +
                                     " is sold, but bill/" + ims::bill_file_name(pending.number) +
                                     " is another file now; the bill is kept for the "
                                     "administrator as bill/" +
                                     pending.file + "."));
                break;
            case ims::PendingSettled::undecided:
                kit::error(
                    root, QStringLiteral("Error"),
                    kit::to_q("This shop cannot tell whether bill " + number +
                              " was sold: it is kept for the administrator as bill/" +
                              pending.file + ". Check the stock before billing this cart again."));
                break;
            case ims::PendingSettled::waiting:
                break;
        }
    }
}

// Bills that tills left half-saved when they stopped: linked in or removed as their stock
// says (pos/sale.h). Whatever cannot be decided waits for the administrator.
void BillClass::settle_bills() {
    kit::unguarded("till: settle bills", [this] {
        ims::Connection db = shop.open();
        const ims::SettledBills settled = ims::settle_hidden_bills(db, shop.bill_folder());
        for (const std::int64_t number : settled.linked)
            std::fprintf(stderr, "ims: till: bill/%s saved now; its till stopped after the sale\n",
                         ims::bill_file_name(number).c_str());
        std::fflush(stderr);
    });
}

// The whole bill goes into the area in one piece; the area may show a CR or a paragraph
// separator of a name as a new line, but bill_text keeps the character.
void BillClass::show_bill() {
    kit::show_bill_text(txt_bill_area, kit::to_q(bill_text));
    bill_shown_ = txt_bill_area->document()->toRawText();
}

// The bill area's text followed by one line break: the composed bill itself while the area
// still shows it unedited, otherwise what the area holds, with each of its line breaks (a
// new paragraph, or the line separator Shift+Return types) as a plain line break.
std::string BillClass::bill_area_text() const {
    QString raw = txt_bill_area->document()->toRawText();
    if (raw == bill_shown_ && !bill_text.empty()) return bill_text + "\n";
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    raw.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return raw.toStdString() + "\n";
}

void BillClass::print_bill() {
    kit::unguarded("print_bill", [this] {
        if (chk_print != 1) {
            kit::error(root, QStringLiteral("Print"),
                       QStringLiteral("Please generate bill to print the receipt"));
            return;
        }
        kit::info(root, QStringLiteral("Print"), QStringLiteral("Please wait while printing"));
        // A receipt printer, when ims.ini names one, takes the bill instead of the command.
        if (ims::print_on_receipt_printer(root, shop.settings(), bill_area_text())) return;

        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/XXXXXX.txt"));
        file.setAutoRemove(false);  // the print program reads it after we are gone
        if (!file.open())
            throw kit::Abandon("cannot create a temporary file: " +
                               file.errorString().toStdString());
        const std::string text = bill_area_text();
        const auto size = static_cast<qint64>(text.size());
        if (file.write(text.data(), size) != size || !file.flush())
            throw kit::Abandon("cannot write " + file.fileName().toStdString() + ": " +
                               file.errorString().toStdString());
        const QString path = file.fileName();
        file.close();

        // Started directly, never through a shell, so the path is one argument whatever it holds.
        // Print returns at once; a command that fails is told later, on this window if it is
        // still open (kit/print_job.h).
        kit::start_print_job(root, kit::print_command(shop.settings().print_command), path);
    });
}

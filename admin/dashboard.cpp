#include "admin/dashboard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/bill_mirror.h"
#include "data/bills.h"
#include "data/clock.h"
#include "data/db.h"
#include "data/numbers.h"
#include "data/schema.h"
#include "data/tables.h"
#include "kit/access.h"
#include "kit/dialogs.h"
#include "kit/look.h"
#include "kit/picture.h"
#include "kit/screen.h"
#include "pos/offline_sale.h"
#include "pos/sale.h"
// Each screen's header joins here as the screen is written.
#include "admin/category.h"
#include "admin/employee.h"
#include "admin/product.h"
#include "admin/store.h"
#include "admin/supplier.h"
#include "admin/takings.h"
#include "sales/sales.h"

using namespace ims;

namespace {
const QString kClock = QStringLiteral(
    "Welcome to Brelvane Inventory Management System\t\t Date: {date}\t\t Time: {time}");

BillDate today_by_clock() {
    const LocalTime t = now();
    return {t.year, t.month, t.day};
}

}  // namespace

struct IMS::TodayRead {
    BillDate date;
    Takings takings;
    std::string failure;  // why the folder could not be read; empty when it was
};

IMS::IMS(QWidget* root_, const ims::Shop& shop_) : QObject(root_), root(root_), shop(shop_) {
    kit::RevealBuilt reveal(root, this);
    title_bar = kit::title_bar(root, QStringLiteral("Inventory Management System"));
    lbl_clock = title_bar.clock;
    icon_title = title_bar.icon;  // read once, by the title bar

    MenuLogo = kit::picture(QStringLiteral("menu_im.png"), QSize(200, 120), kit::Filter::Lanczos);

    auto* LeftMenu = kit::panel(root, 2, 0, 120, 200, 620, QStringLiteral("white"));
    auto* stack = new QVBoxLayout(LeftMenu);
    stack->setContentsMargins(0, 0, 0, 0);  // the layout already starts inside the border
    stack->setSpacing(0);
    auto* logo = new QLabel(LeftMenu);
    logo->setPixmap(MenuLogo);
    kit::name_picture(logo, QStringLiteral("Menu picture"));
    logo->setAlignment(Qt::AlignCenter);  // wider than the panel's inside: both sides cut alike
    stack->addWidget(logo);
    QLabel* lbl_menu =
        kit::label(LeftMenu, QStringLiteral("Menu"),
                   kit::font(QStringLiteral("times new roman"), 20), QStringLiteral("#009688"));
    lbl_menu->setAlignment(Qt::AlignCenter);
    stack->addWidget(lbl_menu);
    const QFont menu_font = kit::font(QStringLiteral("times new roman"), 20, true);
    auto menu_button = [&](const QString& text) {
        QPushButton* b = kit::button(LeftMenu, text, menu_font);
        b->setStyleSheet(
            QStringLiteral("QPushButton{background-color: white; border: 3px outset lightgray;}"));
        stack->addWidget(b);
        return b;
    };
    btn_store = menu_button(QStringLiteral("Store Info"));
    btn_employee = menu_button(QStringLiteral("Employee"));
    btn_supplier = menu_button(QStringLiteral("Supplier"));
    btn_category = menu_button(QStringLiteral("Category"));
    btn_product = menu_button(QStringLiteral("Products"));
    btn_sales = menu_button(QStringLiteral("Sales"));
    btn_exit = menu_button(QStringLiteral("Exit"));
    stack->addStretch(1);
    connect(btn_store, &QPushButton::clicked, this, [this] { store(); });
    connect(btn_employee, &QPushButton::clicked, this, [this] { employee(); });
    connect(btn_supplier, &QPushButton::clicked, this, [this] { supplier(); });
    connect(btn_category, &QPushButton::clicked, this, [this] { category(); });
    connect(btn_product, &QPushButton::clicked, this, [this] { product(); });
    connect(btn_sales, &QPushButton::clicked, this, [this] { sales(); });
    // Exit leaves the back office the way Logout does.
    connect(btn_exit, &QPushButton::clicked, this, [this] { logout(); });

    lbl_footer = kit::label(root, QStringLiteral("Brelvane Inventory Management System"),
                            kit::font(QStringLiteral("times new roman"), 12),
                            QStringLiteral("#4d636d"), QStringLiteral("white"));
    lbl_footer->setAlignment(Qt::AlignCenter);
    kit::fill_bottom(lbl_footer);

    build_home();
    refresh_takings();

    update_content();
    kit::every_200ms(root, [this] {
        update_content();
        if (today_by_clock() != asked_date_) refresh_takings();  // past midnight
    });
    report_kept_bills();
    report_missing_tables();
    report_oversold_lines();
}

// In the area right of the menu and below the clock bar, which nothing else uses, clear of the
// footer: the dashboard's other widgets stay where they always were.
void IMS::build_home() {
    home = kit::panel(root, 2, 230, 125, 1090, 500, QStringLiteral("white"));
    kit::section_title(home, QStringLiteral("Today's Takings"), kit::goudy(20, true),
                       {0, 0, kit::kFill, 40});
    const auto text = [this](const QString& t, const QFont& f, kit::Place at,
                             Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
        QLabel* l = kit::label(home, t, f);
        l->setAlignment(align);
        kit::put(l, at);
        return l;
    };
    const QFont figure = kit::times(30, true);
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    lbl_today = text({}, kit::goudy(15, true), {20, 55, 380, 30});
    text(QStringLiteral("Bills"), kit::goudy(15), {20, 100, 380, 28});
    lbl_today_bills = text({}, figure, {20, 130, 380, 50});
    text(QStringLiteral("Takings"), kit::goudy(15), {20, 200, 380, 28});
    lbl_today_amount = text({}, figure, {20, 230, 380, 50});

    text(QStringLiteral("Best-selling products"), kit::goudy(15, true), {440, 55, 620, 30});
    text(QStringLiteral("Product"), kit::goudy(15), {440, 95, 330, 28});
    text(QStringLiteral("Units"), kit::goudy(15), {780, 95, 100, 28}, right);
    text(QStringLiteral("Amount"), kit::goudy(15), {890, 95, 170, 28}, right);
    for (std::size_t i = 0; i < best_sellers.size(); ++i) {
        const int y = 130 + 40 * static_cast<int>(i);
        best_sellers[i] = {text({}, kit::goudy(15), {440, y, 330, 32}),
                           text({}, kit::goudy(15), {780, y, 100, 32}, right),
                           text({}, kit::goudy(15), {890, y, 170, 32}, right)};
    }

    lbl_today_note = text({}, kit::goudy(13), {20, 345, 1040, 56}, Qt::AlignLeft | Qt::AlignTop);
    btn_takings = kit::button(home, QStringLiteral("Takings of a Period"), kit::times(15, true),
                              QStringLiteral("#2196f3"), QStringLiteral("white"));
    kit::put(btn_takings, {20, 420, 260, 40});
    connect(btn_takings, &QPushButton::clicked, this, [this] { takings(); });

    // A bill saved by a till of this shop, in this program or another, changes the folder: a
    // new file, then its rename into place. The reading waits for the changes to settle.
    bills_settle_ = new QTimer(this);
    bills_settle_->setSingleShot(true);
    bills_settle_->setInterval(300);
    connect(bills_settle_, &QTimer::timeout, this,
            [this] { kit::unguarded("dashboard: takings", [this] { refresh_takings(); }); });
    bill_watcher_ = new QFileSystemWatcher(this);
    const QString folder = kit::to_q(shop.bill_folder().string());
    if (std::filesystem::is_directory(shop.bill_folder())) bill_watcher_->addPath(folder);
    connect(bill_watcher_, &QFileSystemWatcher::directoryChanged, bills_settle_,
            [this] { bills_settle_->start(); });
    root->installEventFilter(this);
}

bool IMS::eventFilter(QObject* watched, QEvent* event) {
    if (watched == root &&
        (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate))
        kit::unguarded("dashboard: takings", [this] { refresh_takings(); });
    return QObject::eventFilter(watched, event);
}

void IMS::refresh_takings() {
    asked_date_ = today_by_clock();
    if (reading_) {
        read_again_ = true;
        return;
    }
    reading_ = true;
    // The working directory is the window's to know: the reader gets the folder's whole path.
    std::error_code error;
    std::filesystem::path folder = std::filesystem::absolute(shop.bill_folder(), error);
    if (error) folder = shop.bill_folder();
    const BillDate date = asked_date_;
    // On a server shop the first reading, as the dashboard opens, fills the folder with the
    // bills other tills sold first; the readings on activation read what the folder holds.
    std::optional<Shop> mirror;
    if (!mirrored_ && shop.on_server()) mirror.emplace(shop);
    mirrored_ = true;
    // The dashboard may be gone by the time the reading ends; then its result is dropped.
    QPointer<IMS> self(this);
    // Only one reading runs at a time (reading_), so the memo is never shared by two threads;
    // a reading that outlives the dashboard keeps it alive until it ends.
    if (!takings_memo_) takings_memo_ = std::make_shared<TakingsMemo>();
    QThreadPool::globalInstance()->start([self, folder, date, mirror, memo = takings_memo_] {
        if (mirror) mirror_shop_bills(*mirror);
        auto read = std::make_shared<TodayRead>();
        read->date = date;
        try {
            // The home reads the folder on every activation: only the files new since the
            // last reading are opened, with the same result as read_takings.
            read->takings = memo->read(folder, Period{date, date});
        } catch (const std::exception& e) {
            read->failure = e.what();
        } catch (...) {
            read->failure = "the bills could not be read";
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, read] {
                if (self)
                    kit::unguarded("dashboard: takings",
                                   [&] { self->takings_read(std::move(*read)); });
            },
            Qt::QueuedConnection);
    });
}

void IMS::takings_read(TodayRead read) {
    reading_ = false;
    today_date = read.date;
    today = std::move(read.takings);
    today_failure = std::move(read.failure);
    show_takings();
    ++takings_shown;
    if (read_again_) {
        read_again_ = false;
        refresh_takings();
    }
}

void IMS::show_takings() {
    set_fitted_text(lbl_today, kit::to_q(std::string(weekday_name(today_date)) + " " +
                                         bill_date_text(today_date)));
    for (const BestSeller& b : best_sellers) {
        b.product->clear();
        b.units->clear();
        b.amount->clear();
    }
    if (!today_failure.empty()) {
        lbl_today_bills->clear();
        lbl_today_amount->clear();
        set_fitted_text(lbl_today_note,
                        QStringLiteral("The bills cannot be read: ") + shown_name(today_failure));
        return;
    }
    set_fitted_text(lbl_today_bills, QString::number(today.bills));
    set_fitted_text(lbl_today_amount, shown_amount(today.takings));
    for (std::size_t i = 0; i < best_sellers.size() && i < today.products.size(); ++i) {
        const ProductSold& p = today.products[i];
        set_fitted_text(best_sellers[i].product, shown_name(p.product));
        set_fitted_text(best_sellers[i].units, kit::to_q(p.units.get_str()));
        set_fitted_text(best_sellers[i].amount, shown_amount(p.amount));
    }
    if (today.products.empty())
        best_sellers[0].product->setText(today.bills == 0 ? QStringLiteral("No sales yet today")
                                                          : QStringLiteral("No item lines"));
    set_fitted_text(lbl_today_note, set_apart_lines(today, false).join(QLatin1Char('\n')));
}

void IMS::report_kept_bills() {
    kit::unguarded("dashboard: kept bills", [this] {
        std::vector<KeptBill> kept;
        {
            Connection db = shop.open();
            kept = settle_hidden_bills(db, shop.bill_folder()).kept;
        }
        for (const KeptBill& bill : kept) {
            const std::string number = std::to_string(bill.number);
            std::string text =
                bill.committed
                    ? "The stock of bill " + number +
                          " was written, but its till stopped before the bill was saved, and "
                          "bill/" +
                          number + ".txt is another file now."
                    : "A till stopped while it was saving bill " + number +
                          ", and this shop cannot tell whether the bill's stock was written.";
            text += " The bill is kept as bill/" + bill.file +
                    ", which the bill list does not show. Its text:\n\n" + bill.text;
            if (bill.text.size() >= kKeptTextBytes) text += "\n...";
            kit::info(root, QStringLiteral("Bill kept"), kit::to_q(text));
        }
    });
}

void IMS::report_missing_tables() {
    kit::unguarded("dashboard: missing tables", [this] {
        std::vector<TableDef> missing;
        std::vector<FoldedColumn> folds;
        std::vector<FoldStatistics> statistics;
        {
            Connection db = shop.open();
            missing = missing_tables(db);
            // A folder without the five is no shop an earlier version made: nothing to upgrade.
            for (const TableDef& t : missing)
                for (const TableDef& five : kTables)
                    if (t.table == five.table) return;
            folds = missing_folds(db);
            statistics = missing_fold_statistics(db);
        }
        // What the shop lacks, each part as the upgrade adds it.
        std::vector<std::string> parts;
        if (!missing.empty()) {
            std::string names;
            for (const TableDef& t : missing)
                names += (names.empty() ? "" : ", ") + std::string(t.name);
            parts.push_back((missing.size() == 1 ? "the table " : "the tables ") + names);
        }
        for (const FoldedColumn& f : folds)
            parts.push_back("the column " + std::string(f.folded) + " of the table " +
                            std::string(table_def(f.table).name));
        if (!statistics.empty()) {
            std::string names;
            for (const FoldStatistics& st : statistics)
                names += (names.empty() ? "" : ", ") + std::string(st.name);
            parts.push_back("the statistics " + names);
        }
        if (parts.empty()) return;
        const bool one = parts.size() == 1 && missing.size() <= 1 && statistics.size() <= 1;
        std::string lacks;
        for (const std::string& part : parts) lacks += (lacks.empty() ? "" : ", ") + part;
        std::error_code ec;
        std::string folder =
            std::filesystem::absolute(shop.folder().empty() ? "." : shop.folder(), ec)
                .lexically_normal()
                .string();
        if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        const std::string text =
            "This shop was made by an earlier version of the program: its database lacks " + lacks +
            ", which this version needs. To add " + (one ? "it" : "them") +
            " (nothing else changes), run:\n\nims-setup --upgrade " + folder;
        kit::info(root, QStringLiteral("Upgrade needed"), kit::to_q(text));
    });
}

// Offline sales (pos/offline_sale.h) that took a stock below zero once they reached the server:
// shown once, in one dialog, to the administrator who opens a dashboard next; the lines stay on
// the server. What this till's folder still holds of them is sent first.
void IMS::report_oversold_lines() {
    if (!shop.on_server()) return;
    kit::unguarded("dashboard: offline sales", [this] {
        std::vector<OversoldLine> lines;
        {
            Connection db = shop.open();
            try {
                send_offline_sales(db, offline_queue_of(shop.folder()));
            } catch (const std::exception&) {
                // Told, and the lines already on the server are shown all the same.
                kit::report_abandon("dashboard: offline sales", std::current_exception());
            }
            lines = unshown_oversold_lines(db);
            if (lines.empty()) return;
        }
        std::string text =
            "Sales made while a till could not reach the server took these products' stock "
            "below zero (the goods had left the shop). Check each product's stock:\n";
        for (const OversoldLine& line : lines) {
            text += "\nBill " + line.number + ": " + line.name + " (PID " + line.pid + "), ";
            if (line.stock.empty())
                text += "no longer a product";
            else if (!read_big_integer_text(line.stock))
                text += "stock \"" + line.stock + "\", not a whole number, left as it was";
            else
                text += "stock now " + line.stock;
        }
        kit::info(root, QStringLiteral("Stock below zero"), kit::to_q(text));
        // Shown: marked only now, so that a dashboard stopped before the administrator saw
        // them shows them again.
        Connection db = shop.open();
        mark_oversold_lines_shown(db, lines.back().order);
    });
}

QWidget* IMS::open_window() {
    new_obj = nullptr;
    new_win = kit::child_window(root, QStringLiteral("Inventory Management System"));
    return new_win;
}

// One line per menu button. A screen not yet in the system opens its window empty.
void IMS::store() {
    open_screen<storeClass>("store screen");
}

void IMS::employee() {
    open_screen<employeeClass>("employee screen");
}

void IMS::supplier() {
    open_screen<supplierClass>("supplier screen");
}

void IMS::category() {
    open_screen<categoryClass>("category screen");
}

void IMS::product() {
    open_screen<productClass>("product screen");
}

void IMS::sales() {
    open_screen<salesClass>("bill viewer");
}

void IMS::takings() {
    open_screen<takingsClass>("takings window");
}

void IMS::update_content() {
    lbl_clock->setText(kit::clock_text(kClock));
}

// The same as the title bar's Logout, which closes the window by itself.
void IMS::logout() {
    root->close();
}

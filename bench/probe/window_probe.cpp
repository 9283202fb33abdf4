// Opens one window in a process of its own and reports when it was first painted: the
// monotonic clock in nanoseconds on standard output, after which the process ends at once.
// bench_windows starts it and takes the time from its own start of the process, so a figure
// holds everything a person waits for: the process, Qt, the window's building and its paint.
//
//   ims-window-probe bare-main | bare-text | bare-login | bare-child | login | billing | dashboard
//   ims-window-probe till-listing SHOP
//   ims-window-probe table-peak [bare]
//
// The bare windows are plain QWidgets of the main and child window sizes: the floors.
// bare-text adds one label of text to the main-size one, to show what loading the fonts costs.
// bare-login is the least any window showing what the login window shows must do: one
// main-size widget whose paint draws the login window's texts, in its faces and sizes, at
// about their places, and its picture, read as the login window reads it; nothing else.
//
// till-listing measures what a big listing leaves behind: it opens a billing window in the
// working directory's shop, then in the shop SHOP runs a narrowing search and prints the
// resident bytes (those of a fresh till that never showed a big table), then Show All and the
// same search again, and prints the resident bytes once more.
//
// table-peak prints, from a process of its own that has done nothing else, the resident bytes
// at the peak of a Show All of the working directory's shop over a product table that shows
// its active products, above those of the empty table, and the bytes of the texts shown. With
// `bare`, the same process, up to the base, runs instead the bare program's peak (bench/
// fixture.h's bare_peak: the old rows held as the bare read holds them while a fresh
// connection reads the new ones), so that the floor starts from the heap a window showing the
// empty table has, as the program's Show All does.
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "admin/dashboard.h"
#include "bench/clock.h"
#include "bench/fixture.h"
#include "bench/memory.h"
#include "bench/product_table.h"
#include "data/db.h"
#include "data/passwords.h"
#include "data/shop.h"
#include "data/till.h"
#include "kit/picture.h"
#include "kit/record_table.h"
#include "kit/windows.h"
#include "pos/billing.h"
#include "shell/login.h"

namespace {

// Watches the whole application for the first paint of a window; once that paint is over
// (the queued call runs after the paint pass that painted every child), reports and ends.
class PaintWatch : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_ && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow()) {
            seen_ = true;
            QTimer::singleShot(0, [] {
                std::printf("%lld\n", ims::bench::monotonic_ns());
                std::fflush(stdout);
                ::_exit(0);
            });
        }
        return false;
    }

private:
    bool seen_ = false;
};

// Prints the resident bytes before and after a big listing (see above), and ends.
int till_listing(const ims::Shop& shop, const char* big_shop) {
    ims::init_crypto();
    QWidget* root = ims::kit::main_window(nullptr, QStringLiteral("Brelvane Invoicing System"),
                                          QStringLiteral("white"));
    auto* bill = new BillClass(root, shop);
    QCoreApplication::processEvents();
    std::filesystem::current_path(big_shop);
    bill->var_search.set("pack 77");
    bill->search();
    QCoreApplication::processEvents();
    malloc_trim(0);
    const std::size_t before = ims::bench::resident_bytes();
    bill->show();
    QCoreApplication::processEvents();
    bill->search();
    QCoreApplication::processEvents();
    std::printf("%zu %zu\n", before, ims::bench::resident_bytes());
    std::fflush(stdout);
    ::_exit(0);
}

// Prints the peak of a Show All over a shown table (see above), and ends. As the bare peak,
// one Show All first, its rows then dropped, brings in the code every Show All runs, and the
// heap is trimmed before the base is taken.
int table_peak(const ims::Shop& shop, bool bare) {
    QWidget panel;
    ims::kit::RecordTable* table = ims::bench::shown_product_table(panel);
    ims::bench::ResidentPeak peak;
    // Show All as the till runs it, the peak read after each of its steps.
    const auto show_all = [&] {
        {
            ims::Connection db = shop.open();
            ims::TextRows rows = ims::active_products(db);
            peak.note();
            table->refill(std::move(rows));
            peak.note();
            QCoreApplication::processEvents();
            peak.note();
        }
        peak.note();
    };
    show_all();
    table->refill(ims::TextRows());
    QCoreApplication::processEvents();
    malloc_trim(0);
    if (bare) {
        try {
            std::printf("%zu\n", ims::bench::bare_peak(ims::kDatabaseFile));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "ims-window-probe: %s\n", e.what());
            ::_exit(1);
        }
        std::fflush(stdout);
        ::_exit(0);
    }
    const std::size_t before = ims::bench::resident_bytes();
    show_all();
    peak.reset();
    show_all();
    std::printf("%zu %zu\n", peak.bytes() - before, table->rows().text_bytes());
    std::fflush(stdout);
    ::_exit(0);
}

// The login window's texts and picture in one paint. The faces are those the kit draws the
// login window's families with on this system, named directly; the places are the login
// window's panels' and widgets' own (the panels' 2-pixel borders included).
class BareLogin : public QWidget {
public:
    explicit BareLogin(const ims::Shop& shop)
        : picture_(ims::kit::picture(QStringLiteral("catlogin.jpg"), QSize(400, 600),
                                     ims::kit::Filter::Bicubic)),
          notice_(QString::fromStdString(shop.settings().login_notice)) {
        title_.setBold(true);
        or_.setBold(true);
        button_.setBold(true);
        setGeometry(0, 0, 1350, 700);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawPixmap(200, 90, picture_);
        p.setFont(title_);
        p.drawText(QRect(652, 122, 346, 60), Qt::AlignHCenter | Qt::AlignTop,
                   QStringLiteral("Login System"));
        p.setFont(label_);
        p.setPen(QColor(0x76, 0x71, 0x71));
        p.drawText(QPointF(702, 210), QStringLiteral("Employee ID"));
        p.drawText(QPointF(702, 310), QStringLiteral("Password"));
        p.setFont(button_);
        p.setPen(Qt::white);
        p.drawText(QRect(702, 392, 250, 35), Qt::AlignCenter, QStringLiteral("Log In as Employee"));
        p.drawText(QRect(702, 482, 250, 35), Qt::AlignCenter, QStringLiteral("Admin"));
        p.setFont(or_);
        p.setPen(Qt::lightGray);
        p.drawText(QPointF(802, 464), QStringLiteral("OR"));
        p.setFont(notice_font_);
        p.setPen(Qt::black);
        p.drawText(QRect(682, 582, 290, 80), Qt::AlignHCenter | Qt::AlignTop, notice_);
    }

private:
    QPixmap picture_;
    QString notice_;
    QFont title_{QStringLiteral("DejaVu Serif"), 30};
    QFont label_{QStringLiteral("Linux Libertine O"), 15};
    QFont button_{QStringLiteral("Comfortaa"), 15};
    QFont or_{QStringLiteral("Liberation Serif"), 15};
    QFont notice_font_{QStringLiteral("Liberation Serif"), 11};
};

QWidget* bare(int x, int y, int w, int h) {
    auto* window = new QWidget;
    window->setGeometry(x, y, w, h);
    window->show();
    return window;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string what = argv[1];
    QApplication app(argc, argv);
    // The shop of the folder the probe was started in, as the program's start-up makes it.
    const ims::Shop shop;
    if (what == "till-listing" && argc > 2) return till_listing(shop, argv[2]);
    if (what == "table-peak") return table_peak(shop, argc > 2 && std::string(argv[2]) == "bare");
    PaintWatch watch;
    app.installEventFilter(&watch);
    // A window that never paints must not hang the benchmark.
    QTimer::singleShot(30000, [] { ::_exit(3); });
    try {
        if (what == "bare-main") {
            bare(0, 0, 1350, 700);
        } else if (what == "bare-text") {
            auto* label = new QLabel(QStringLiteral("Login System"), bare(0, 0, 1350, 700));
            label->show();
        } else if (what == "bare-login") {
            (new BareLogin(shop))->show();
        } else if (what == "bare-child") {
            bare(220, 130, 1040, 500);
        } else if (what == "login") {
            ims::init_crypto();
            start_login_window(shop);
        } else if (what == "billing") {
            ims::init_crypto();
            new BillClass(
                ims::kit::main_window(nullptr, QStringLiteral("Brelvane Invoicing System"),
                                      QStringLiteral("white")),
                shop);
        } else if (what == "dashboard") {
            ims::init_crypto();
            new IMS(ims::kit::main_window(nullptr, QStringLiteral("Inventory Management System"),
                                          QStringLiteral("white")),
                    shop);
        } else {
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ims-window-probe: %s\n", e.what());
        return 1;
    }
    return app.exec();
}

#pragma once
// The dashboard: the administrators' main window, with the menu of the back-office screens,
// and on its home, right of the menu, today's takings and the way to the takings of any period.

#include <QObject>
#include <QPixmap>
#include <QPointer>

#include <array>
#include <memory>
#include <string>

#include "data/bill_date.h"
#include "data/shop.h"
#include "data/takings.h"
#include "kit/guard.h"
#include "kit/windows.h"

class QEvent;
class QFileSystemWatcher;
class QLabel;
class QPushButton;
class QTimer;
class QWidget;

class IMS : public QObject {
    Q_OBJECT
public:
    // Builds the dashboard in root (a main-size window), starts reading today's takings and
    // starts its clock; it and every screen it opens work in shop, which outlives them. Throws
    // when a picture cannot be read; root then keeps what was built.
    IMS(QWidget* root, const ims::Shop& shop);

    // The menu: each press opens one more child-size window owned by the dashboard and builds
    // the screen in it.
    void store();
    void employee();
    void supplier();
    void category();
    void product();
    void sales();
    // "Takings of a Period" on the home: the same with the takings window, takingsClass.
    void takings();

    void update_content();
    void logout();
    // Settles the bills tills left half-saved (pos/sale.h) and shows the administrator each
    // one kept, with its text; run when the dashboard is built.
    void report_kept_bills();
    // Shows the administrator, in one dialog, the tables of this version that the shop lacks (a
    // shop made by an earlier version) and the command that adds them; run when the dashboard
    // is built.
    void report_missing_tables();
    // Shows the administrator, once, the offline sales that took a stock below zero (a server
    // shop's, data/offline.h); run when the dashboard is built.
    void report_oversold_lines();
    // Reads today's bills (the day of ims::now()) again and shows their takings on the home when
    // read. The reading runs off the window's thread, so a large bill folder does not hold the
    // window; a call while a reading runs reads once more after it. Run when the dashboard is
    // built, each time it is shown or becomes the active window again, when the bill folder
    // changes (a bill saved by any till) and when the day changes. Only the bill files not seen
    // by the readings before, and those of today or set apart, are opened (ims::TakingsMemo).
    void refresh_takings();

    QWidget* root;
    const ims::Shop& shop;
    QPixmap icon_title;
    QLabel* lbl_clock = nullptr;
    QPixmap MenuLogo;
    // The window opened by the last menu press and its screen object (null once it closed).
    QPointer<QWidget> new_win;
    QPointer<QObject> new_obj;

    ims::kit::TitleBar title_bar;
    QPushButton* btn_store = nullptr;
    QPushButton* btn_employee = nullptr;
    QPushButton* btn_supplier = nullptr;
    QPushButton* btn_category = nullptr;
    QPushButton* btn_product = nullptr;
    QPushButton* btn_sales = nullptr;
    QPushButton* btn_exit = nullptr;
    QLabel* lbl_footer = nullptr;

    // The home: today's takings, counted as ims-takings counts them (data/takings.h).
    QWidget* home = nullptr;             // the bordered panel holding the rest
    QLabel* lbl_today = nullptr;         // the weekday and date read
    QLabel* lbl_today_bills = nullptr;   // the number of bills
    QLabel* lbl_today_amount = nullptr;  // the takings, "Rm." and two decimals
    // The five products of the largest amounts, largest first, as the report lists them.
    struct BestSeller {
        QLabel* product = nullptr;
        QLabel* units = nullptr;
        QLabel* amount = nullptr;
    };
    std::array<BestSeller, 5> best_sellers{};
    QLabel* lbl_today_note = nullptr;  // bills left out or counted by their amount; a failure
    QPushButton* btn_takings = nullptr;
    // What the home shows: the day, its takings, the reason when the bill folder could not be
    // read (empty otherwise), and how many readings it has shown, for tests to wait on.
    ims::BillDate today_date;
    ims::Takings today;
    std::string today_failure;
    int takings_shown = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TodayRead;
    void build_home();
    void takings_read(TodayRead read);
    void show_takings();
    ims::BillDate asked_date_;  // the day of the last reading started
    bool reading_ = false;
    bool read_again_ = false;
    bool mirrored_ = false;  // the server's bills are in the folder, as of the first reading
    // The bills of other days seen by the readings before, which the next one does not open.
    std::shared_ptr<ims::TakingsMemo> takings_memo_;
    QFileSystemWatcher* bill_watcher_ = nullptr;
    QTimer* bills_settle_ = nullptr;  // a saved bill is several changes of the folder

    // A new child-size window owned by the dashboard, kept in new_win.
    QWidget* open_window();

    // Opens a window and builds Screen (constructed from its window and the shop, a QObject
    // owned by the window) in it. Unguarded: a failure while building is a silent abandon, the
    // half-built window stays.
    template <class Screen>
    void open_screen(const char* action) {
        ims::kit::unguarded(action, [this] {
            QWidget* window = open_window();
            new_obj = new Screen(window, shop);
        });
    }
};

#pragma once
// The dashboard: the administrators' main window, with the menu of the back-office screens.

#include <QObject>
#include <QPixmap>
#include <QPointer>

#include "data/shop.h"
#include "kit/guard.h"
#include "kit/windows.h"

class QLabel;
class QPushButton;
class QWidget;

class IMS : public QObject {
    Q_OBJECT
public:
    // Builds the dashboard in root (a main-size window) and starts its clock; it and every
    // screen it opens work in shop, which outlives them. Throws when a picture cannot be read;
    // root then keeps what was built.
    IMS(QWidget* root, const ims::Shop& shop);

    // The menu: each press opens one more child-size window owned by the dashboard and builds
    // the screen in it.
    void store();
    void employee();
    void supplier();
    void category();
    void product();
    void sales();

    void update_content();
    void logout();
    // Settles the bills tills left half-saved (pos/sale.h) and shows the administrator each
    // one kept, with its text; run when the dashboard is built.
    void report_kept_bills();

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

private:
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

#include "admin/dashboard.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>
#include <vector>

#include "data/bills.h"
#include "data/db.h"
#include "kit/dialogs.h"
#include "kit/look.h"
#include "kit/picture.h"
#include "pos/sale.h"
// Each screen's header joins here as the screen is written.
#include "admin/category.h"
#include "admin/employee.h"
#include "admin/product.h"
#include "admin/store.h"
#include "admin/supplier.h"
#include "sales/sales.h"

using namespace ims;

namespace {
const QString kClock = QStringLiteral(
    "Welcome to Brelvane Inventory Management System\t\t Date: {date}\t\t Time: {time}");
}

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

    update_content();
    kit::every_200ms(root, [this] { update_content(); });
    report_kept_bills();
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

void IMS::update_content() {
    lbl_clock->setText(kit::clock_text(kClock));
}

// The same as the title bar's Logout, which closes the window by itself.
void IMS::logout() {
    root->close();
}

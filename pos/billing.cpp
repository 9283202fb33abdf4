// The billing window as a whole: its bands, the product picker, the customer panel and the
// cart with its totals. The bill panel and the calculator are built in their own files.

#include "pos/billing.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include <string>
#include <utility>
#include <vector>

#include "data/db.h"
#include "data/till.h"
#include "kit/access.h"
#include "kit/dialogs.h"
#include "kit/guard.h"
#include "kit/screen.h"

using namespace ims;

namespace {

const QString kClockPattern = QStringLiteral(
    "Welcome to Brelvane Inventory System\t\tVersion 10\t\t Date: {date}\t\t Time: {time}");
const QString kError = QStringLiteral("Error");
const QString kWhite = QStringLiteral("white");
const QString kYellowish = QStringLiteral("lightyellow");

QString stock_label(const std::string& stock) {
    return QStringLiteral("In Stock [") + kit::to_q(stock) + QStringLiteral("]");
}

QString cart_title(std::size_t count) {
    return QStringLiteral("Cart \t Total Product: [%1]").arg(static_cast<qulonglong>(count));
}

}  // namespace

// ---- building -----------------------------------------------------------------------------

BillClass::BillClass(QWidget* root_, const ims::Shop& shop_)
    : QObject(root_), root(root_), shop(shop_) {
    kit::RevealBuilt reveal(root, this);

    // The title bar's Logout closes the window by itself, so it works in a window whose
    // building stopped half-way too.
    title_bar = kit::title_bar(root, QStringLiteral("Brelvane Inventory System"));
    lbl_clock = title_bar.clock;

    build_product_panel();
    build_customer_panel();
    build_cal_cart_panel();
    build_add_cart_panel();
    build_bill_panel();
    build_bill_menu_panel();
    build_footer();

    settle_bills();
    start_offline();
    show();
    update_date_time();
    // The clock starts ticking only once it has shown its first text; a report from show above
    // leaves the clock bar empty until it is answered.
    kit::every_200ms(root, [this] { update_date_time(); });
}

void BillClass::build_product_panel() {
    kit::Panel* ProductFrame1 = kit::panel(root, 4, 6, 110, 380, 550, kWhite);

    QLabel* pTitle = kit::label(ProductFrame1, QStringLiteral("All Products"), kit::goudy(20, true),
                                QStringLiteral("#262626"), kWhite);
    pTitle->setAlignment(Qt::AlignCenter);
    kit::fill_x(pTitle, 0);

    auto* ProductFrame2 = new kit::Panel(ProductFrame1, 2, kWhite);
    kit::put(ProductFrame2, {2, 42, 398, 90});

    const QFont bold15 = kit::times(15, true);
    kit::put(kit::label(ProductFrame2, QStringLiteral("Search Product | By Name"), bold15, kWhite,
                        QStringLiteral("green")),
             {2, 5});
    QLabel* lbl_search = kit::field_label(ProductFrame2, QStringLiteral("Product Name"), {5, 45},
                                          {bold15, kit::times(15), kYellowish});
    // The add-to-cart panel has a "Product Name" of its own.
    kit::text_box(ProductFrame2, var_search, kit::search_name(lbl_search->text()),
                  {135, 47, 150, 22}, kit::times(15), kYellowish);

    const QFont goudy15 = kit::goudy(15);
    btn_search = kit::button(ProductFrame2, QStringLiteral("Search"), goudy15,
                             QStringLiteral("#2196f3"), kWhite);
    kit::put(btn_search, {290, 45, 90, 25});
    connect(btn_search, &QPushButton::clicked, this, [this] { search(); });

    btn_show_all = kit::button(ProductFrame2, QStringLiteral("Show All"), goudy15,
                               QStringLiteral("#083531"), kWhite);
    kit::put(btn_show_all, {290, 10, 90, 25});
    connect(btn_show_all, &QPushButton::clicked, this, [this] { show(); });

    auto* ProductFrame3 = new kit::Panel(ProductFrame1, 3);
    kit::put(ProductFrame3, {2, 140, 398, 375});
    product_Table = new kit::RecordTable(
        ProductFrame3,
        {{QStringLiteral("pid"), QStringLiteral("PID"), 40},
         {QStringLiteral("name"), QStringLiteral("Name"), 100, kit::Holds::names},
         {QStringLiteral("price"), QStringLiteral("Price"), 100},
         {QStringLiteral("qty"), QStringLiteral("QTY"), 40},
         {QStringLiteral("status"), QStringLiteral("status"), 90}},
        [this](const Row&) { get_data(); });
    kit::name_after(product_Table, pTitle);

    QLabel* lbl_note = kit::label(
        ProductFrame1, QStringLiteral("Note: 'Enter 0 Quantity to remove product from the Cart'"),
        kit::goudy(12), kWhite, QStringLiteral("red"));
    lbl_note->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    kit::fill_bottom(lbl_note);
}

void BillClass::build_customer_panel() {
    kit::Panel* CustomerFrame = kit::panel(root, 4, 400, 110, 530, 70, kWhite);

    QLabel* cTitle = kit::label(CustomerFrame, QStringLiteral("Customer Details"), kit::goudy(15),
                                QStringLiteral("lightgray"));
    cTitle->setAlignment(Qt::AlignCenter);
    kit::fill_x(cTitle, 0);

    const kit::RowLook look{kit::times(15), kit::times(13), kYellowish};
    kit::text_row(CustomerFrame, var_cname, QStringLiteral("Name"), {5, 35}, {80, 35, 180}, look);
    kit::text_row(CustomerFrame, var_contact, QStringLiteral("Contact No."), {270, 35},
                  {380, 35, 140}, look);
}

void BillClass::build_cal_cart_panel() {
    kit::Panel* Cal_Cart_Frame = kit::panel(root, 2, 400, 190, 530, 360, kWhite);
    build_cal_frame(Cal_Cart_Frame);
    build_cart_frame(Cal_Cart_Frame);
}

void BillClass::build_cart_frame(kit::Panel* cal_cart) {
    auto* cart_Frame = new kit::Panel(cal_cart, 3);
    kit::put(cart_Frame, {240, 8, 280, 342});

    cartTitle =
        kit::figure_label(cart_Frame, cart_title(0), kit::goudy(15), QStringLiteral("lightgray"));
    cartTitle->setAlignment(Qt::AlignCenter);
    kit::fill_x(cartTitle, 0);

    // The table fills what the title leaves of the panel.
    auto* rest = new QWidget(cart_Frame);
    const int border = cart_Frame->frameWidth();
    const int title_height = cartTitle->sizeHint().height();
    rest->setGeometry(border, border + title_height, 280 - 2 * border,
                      342 - 2 * border - title_height);
    CartTable = new kit::RecordTable(
        rest,
        {{QStringLiteral("pid"), QStringLiteral("PID"), 40},
         {QStringLiteral("name"), QStringLiteral("Name"), 90, kit::Holds::names},
         {QStringLiteral("price"), QStringLiteral("Price"), 90},
         {QStringLiteral("qty"), QStringLiteral("QTY"), 40}},
        [this](const Row&) { get_data_cart(); });
    // The cart title changes with every line; the table keeps the word it starts with.
    kit::name_field(CartTable, QStringLiteral("Cart"));
}

void BillClass::build_add_cart_panel() {
    kit::Panel* Add_CartWidgetsFrame = kit::panel(root, 2, 400, 550, 530, 110, kWhite);
    kit::Panel* f = Add_CartWidgetsFrame;
    const QFont times15 = kit::times(15);
    const kit::RowLook look{times15, times15, kYellowish};

    kit::make_read_only(kit::text_row(f, var_pname, QStringLiteral("Product Name"), {5, 5},
                                      {5, 35, 190, 22}, look));
    kit::make_read_only(kit::text_row(f, var_price, QStringLiteral("Price Per Qty"), {230, 5},
                                      {230, 35, 150, 22}, look));
    kit::text_row(f, var_qty, QStringLiteral("Quantity"), {390, 5}, {390, 35, 120, 22}, look);

    lbl_inStock = kit::figure_label(f, QStringLiteral("In Stock [9999]"), times15, kWhite);
    // Its natural size, but never under the Clear button beside it: a longer stock shows smaller.
    lbl_inStock->setMaximumWidth(170);
    kit::put(lbl_inStock, {5, 70});

    const QFont bold15 = kit::times(15, true);
    btn_clear_cart = kit::button(f, QStringLiteral("Clear"), bold15, QStringLiteral("lightgray"));
    kit::put(btn_clear_cart, {180, 70, 150, 30});
    connect(btn_clear_cart, &QPushButton::clicked, this, [this] { clear_cart(); });

    btn_add_cart =
        kit::button(f, QStringLiteral("Add | Update Cart"), bold15, QStringLiteral("orange"));
    kit::put(btn_add_cart, {340, 70, 180, 30});
    connect(btn_add_cart, &QPushButton::clicked, this, [this] { add_update_cart(); });
}

void BillClass::build_bill_menu_panel() {
    kit::Panel* billMenuFrame = kit::panel(root, 2, 925, 520, 335, 140, kWhite);
    const QFont f = kit::goudy(15, true);
    auto amount_label = [&](const QString& text, const QString& bg, int x, int width) {
        QLabel* l = kit::figure_label(billMenuFrame, text, f, bg, kWhite);
        l->setAlignment(Qt::AlignCenter);
        kit::put(l, {x, 5, width, 70});
        return l;
    };
    lbl_amnt = amount_label(QStringLiteral("Bill Amount\n[0]"), QStringLiteral("#3f51b5"), 2, 120);
    lbl_discount =
        amount_label(QStringLiteral("Sales Tax\n[0]"), QStringLiteral("#8bc34a"), 124, 90);
    lbl_net_pay = amount_label(QStringLiteral("Net Pay\n[0]"), QStringLiteral("#607d8b"), 218, 120);
    build_bill_menu_buttons(billMenuFrame);
}

void BillClass::build_footer() {
    const ShopSettings& s = shop.settings();
    footer = kit::label(root,
                        QString::fromStdString(s.web_address) +
                            QStringLiteral(" | Brelvane Inventory System\n") +
                            QStringLiteral("For any Technical Issue contact: ") +
                            QString::fromStdString(s.support_email),
                        kit::times(11), QStringLiteral("#4d636d"), kWhite);
    footer->setAlignment(Qt::AlignCenter);
    kit::fill_bottom(footer);
}

// ---- product picker -----------------------------------------------------------------------

void BillClass::show() {
    // Offline, the whole list as last read, with the stock the offline sales took off it.
    const bool read = list_from_server("show", [this](Connection& db) {
        product_Table->refill(active_products(db));
        listed_ = true;
        listed_whole();
    });
    if (!read) show_last_listing();
}

void BillClass::search() {
    const std::string text = var_search.get();
    const bool read = list_from_server("search", [&](Connection& db) {
        if (text.empty()) {
            kit::error(root, kError, QStringLiteral("Search input should be required"));
            return;
        }
        TextRows rows = find_active_products(db, text);
        if (rows.empty()) {
            kit::error(root, kError, QStringLiteral("No record found"));
            return;
        }
        listed_search(rows);
        product_Table->refill(std::move(rows));
        listed_ = true;
    });
    // Offline, the same search made on the list last read.
    if (!read) search_last_listing(text);
}

void BillClass::get_data() {
    kit::unguarded("get_data", [this] {
        const std::optional<Row> row = product_Table->focused_row();
        if (!row) return;
        var_pid = cell(*row, 0);
        var_pname.set(cell(*row, 1));
        var_price.set(cell(*row, 2));
        lbl_inStock->setText(stock_label(cell(*row, 3)));
        lbl_inStock->adjustSize();  // placed by position only: it keeps its natural size
        var_stock = cell(*row, 3);
        var_qty.set("1");
    });
}

// After the table is read again, the stock label reads what it lists for the product picked,
// not the figure it was picked at; a product the table no longer lists cannot be sold from it,
// so the pick is cleared.
void BillClass::refresh_pick() {
    if (var_pid.empty()) return;
    for (const Row& row : product_Table->rows()) {
        if (row.empty() || row[0] != var_pid) continue;
        lbl_inStock->setText(stock_label(cell(row, 3)));
        lbl_inStock->adjustSize();
        var_stock = cell(row, 3);
        return;
    }
    clear_cart();
}

void BillClass::update_date_time() {
    lbl_clock->setText(kit::clock_text(kClockPattern));
}

// The same as the title bar's Logout, for callers of the window.
void BillClass::logout() {
    root->close();
}

// ---- cart and totals ----------------------------------------------------------------------

void BillClass::add_update_cart() {
    kit::unguarded("add_update_cart", [this] {
        CartLine candidate{var_pid, var_pname.get(), var_price.get(), var_qty.get(), var_stock};
        switch (cart_list.check(candidate)) {
            case AddCheck::NoProduct:
                kit::error(root, kError, QStringLiteral("Please select product from the list"));
                return;
            case AddCheck::NoQuantity:
                kit::error(root, kError, QStringLiteral("Quantity is Required"));
                return;
            case AddCheck::NotInteger:
                throw kit::Abandon("quantity '" + candidate.qty + "' or stock '" + candidate.stock +
                                   "' is not an integer");
            case AddCheck::InvalidQuantity:
                kit::error(root, kError, QStringLiteral("Invalid Quantity"));
                return;
            case AddCheck::AlreadyPresent: {
                const std::size_t index = *cart_list.find(candidate.pid);
                if (kit::confirm(root, QStringLiteral("Product already present\nDo you want to "
                                                      "Update| Remove from the Cart List"))) {
                    cart_list.update_or_remove(index, candidate.qty);
                }
                break;
            }
            case AddCheck::NewLine:
                cart_list.append(std::move(candidate));
                break;
        }
        show_cart();
        bill_updates();
    });
}

void BillClass::show_cart() {
    kit::guarded(root, [this] {
        std::vector<Row> rows;
        rows.reserve(cart_list.size());
        for (const CartLine& line : cart_list.lines()) rows.push_back(line.row());
        CartTable->refill(std::move(rows));
    });
}

void BillClass::bill_updates() {
    kit::unguarded("bill_updates", [this] {
        // A price that does not read stops here: the labels keep their texts.
        compute_totals(cart_list, totals);
        lbl_amnt->setText(QStringLiteral("Bill Amnt\n") + kit::to_q(totals.amount_text()));
        lbl_net_pay->setText(QStringLiteral("Net Pay\n") + kit::to_q(totals.net_text()));
        cartTitle->setText(cart_title(cart_list.size()));
    });
}

void BillClass::get_data_cart() {
    kit::unguarded("get_data_cart", [this] {
        const std::optional<Row> row = CartTable->focused_row();
        if (!row) return;
        var_pid = cell(*row, 0);
        var_pname.set(cell(*row, 1));
        var_price.set(cell(*row, 2));
        var_qty.set(cell(*row, 3));
        lbl_inStock->setText(stock_label(cell(*row, 4)));
        lbl_inStock->adjustSize();
        var_stock = cell(*row, 4);
    });
}

void BillClass::clear_cart() {
    var_pid.clear();
    var_pname.set("");
    var_price.set("");
    var_qty.set("");
    lbl_inStock->setText(QStringLiteral("In Stock"));
    lbl_inStock->adjustSize();
    var_stock.clear();
}

void BillClass::clear_all() {
    // Leaves the amount labels, the totals, the print flag, the last bill number, the
    // calculator display and the search text as they are.
    kit::unguarded("clear_all", [this] {
        cart_list.clear();
        var_cname.set("");
        var_contact.set("");
        if (txt_bill_area) txt_bill_area->clear();
        cartTitle->setText(cart_title(0));
        clear_cart();
        show();
        show_cart();
    });
}

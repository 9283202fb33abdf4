// The billing window driven as a cashier would: searching and picking products, building the
// cart, and the totals and labels that follow it.
#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <string>
#include <vector>

#include "kit/look.h"
#include "kit/record_table.h"
#include "pos/billing.h"
#include "support/cart.h"
#include "support/screens.h"
#include "support/shop.h"

using namespace ims;
using ims::test::click_row;
using ims::test::DialogCall;
using ims::test::expect_last_dialog;
using ims::test::expect_one_dialog;
using ims::test::flush_deletes;
using ims::test::press;
using ims::test::ShopFolder;
using ims::test::Till;
using ims::test::TillWithCart;
using ims::test::type_into;

namespace {

const QString kConfirmText =
    QStringLiteral("Product already present\nDo you want to Update| Remove from the Cart List");

std::vector<std::string> column(const kit::RecordTable* table, std::size_t i) {
    std::vector<std::string> out;
    for (const Row& row : table->rows()) out.push_back(i < row.size() ? row[i] : "");
    return out;
}

std::vector<std::string> names(const kit::RecordTable* table) {
    return column(table, 1);
}

// Clicks the product table's row of that name.
bool pick(BillClass* b, const std::string& name) {
    const auto all = names(b->product_Table);
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i] == name) {
            click_row(b->product_Table, static_cast<int>(i));
            return true;
        }
    }
    return false;
}

bool add(BillClass* b, const std::string& name, const QString& qty) {
    if (!pick(b, name)) return false;
    type_into(b->var_qty, qty);
    press(b->btn_add_cart);
    return true;
}

// Adds a product that is already in the cart, answering "Product already present" with
// `yes`: then 0 removes the line and any other quantity replaces its own.
bool add_again(ShopFolder& folder, BillClass* b, const std::string& name, const QString& qty,
               bool yes = true) {
    folder.dialogs.answers.push_back(yes);
    return add(b, name, qty);
}

void search(BillClass* b, const QString& text) {
    type_into(b->var_search, text);
    press(b->btn_search);
}

using Names = std::vector<std::string>;

}  // namespace

class BillingTest : public QObject {
    Q_OBJECT
private slots:
    void window_bands_and_first_texts();
    void panels_sit_where_the_map_puts_them();
    void tab_follows_creation_order();
    void inactive_products_are_not_offered();
    void search_is_a_case_blind_substring_match();
    void search_wildcards_and_blanks();
    void search_refusals_keep_the_table();
    void search_text_is_only_data();
    void picking_fills_the_pick_fields();
    void totals_of_one_line();
    void totals_in_shortest_real_text();
    void a_long_total_shows_from_its_start();
    void only_zero_removes_a_line();
    void zero_like_texts_replace();
    void quantity_up_to_the_stock();
    void answering_no_changes_nothing();
    void non_integer_texts_abandon_silently();
    void present_line_keeps_its_captured_stock();
    void bad_price_stops_the_totals();
    void cart_row_click_loads_the_line();
    void clear_resets_the_pick();
    void clear_all_keeps_the_amounts();
    void failing_show_reports_and_leaves_table();
    void logout_closes_without_writing();
};

void BillingTest::window_bands_and_first_texts() {
    ShopFolder folder;
    QFile ini(folder.file(QStringLiteral("ims.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[footer]\nweb=www.brelvane.test\nemail=help@brelvane.test\n");
    ini.close();
    folder.reread_settings();
    Till t;
    BillClass* b = t.bill;

    QCOMPARE(t.root->windowTitle(), QStringLiteral("Brelvane Invoicing System"));
    QCOMPARE(b->lbl_clock->text(),
             QStringLiteral("Welcome to Brelvane Inventory System\t\tVersion 10\t\t Date: "
                            "05-03-2024\t\t Time: 14:07:09"));
    folder.clock = {2024, 12, 31, 23, 59, 58};
    QTRY_COMPARE(b->lbl_clock->text(),
                 QStringLiteral("Welcome to Brelvane Inventory System\t\tVersion 10\t\t Date: "
                                "31-12-2024\t\t Time: 23:59:58"));
    QCOMPARE(b->footer->text(),
             QStringLiteral("www.brelvane.test | Brelvane Inventory System\nFor any Technical "
                            "Issue contact: help@brelvane.test"));
    QCOMPARE(b->footer->geometry().bottom(), t.root->height() - 1);
    QCOMPARE(b->footer->width(), t.root->width());

    QCOMPARE(b->lbl_inStock->text(), QStringLiteral("In Stock [9999]"));
    QCOMPARE(b->lbl_amnt->text(), QStringLiteral("Bill Amount\n[0]"));
    QCOMPARE(b->lbl_discount->text(), QStringLiteral("Sales Tax\n[0]"));
    QCOMPARE(b->lbl_net_pay->text(), QStringLiteral("Net Pay\n[0]"));
    QCOMPARE(b->cartTitle->text(), QStringLiteral("Cart \t Total Product: [0]"));
    QCOMPARE(b->btn_add_cart->text(), QStringLiteral("Add | Update Cart"));
    QCOMPARE(b->btn_clear_cart->text(), QStringLiteral("Clear"));
    QCOMPARE(b->btn_search->text(), QStringLiteral("Search"));
    QCOMPARE(b->btn_show_all->text(), QStringLiteral("Show All"));
    QCOMPARE(b->title_bar.logout->text(), QStringLiteral("Logout"));
    QVERIFY(b->var_pname.widget()->isReadOnly());
    QVERIFY(b->var_price.widget()->isReadOnly());
    QVERIFY(!b->var_qty.widget()->isReadOnly());
    QVERIFY(b->var_search.get().empty() && b->var_cname.get().empty() &&
            b->var_contact.get().empty() && b->var_qty.get().empty());
    QVERIFY(b->cart_list.empty());
    QCOMPARE(b->chk_print, 0);
    QVERIFY(folder.dialogs.calls.empty());
}

void BillingTest::panels_sit_where_the_map_puts_them() {
    ShopFolder folder;
    Till t;
    BillClass* b = t.bill;
    auto in_window = [&](QWidget* w) { return QRect(w->mapTo(t.root, QPoint(0, 0)), w->size()); };

    QCOMPARE(b->title_bar.logout->geometry(), QRect(1100, 10, 150, 50));
    QCOMPARE(b->lbl_clock->geometry(), QRect(0, 70, 1350, 30));
    // Panels are placed from their parent's corner, their contents from the inner edge.
    QCOMPARE(b->btn_search->parentWidget()->parentWidget()->geometry(), QRect(6, 110, 380, 550));
    QCOMPARE(b->btn_search->geometry(), QRect(292, 47, 90, 25));
    QCOMPARE(b->btn_show_all->geometry(), QRect(292, 12, 90, 25));
    QCOMPARE(b->var_search.widget()->geometry(), QRect(137, 49, 150, 22));
    QCOMPARE(b->var_cname.widget()->parentWidget()->geometry(), QRect(400, 110, 530, 70));
    QCOMPARE(b->var_cname.widget()->pos(), QPoint(84, 39));
    QCOMPARE(b->var_cname.widget()->width(), 180);
    QCOMPARE(b->var_contact.widget()->pos(), QPoint(384, 39));
    QCOMPARE(b->var_contact.widget()->width(), 140);
    QCOMPARE(b->btn_add_cart->parentWidget()->geometry(), QRect(400, 550, 530, 110));
    QCOMPARE(b->btn_add_cart->geometry(), QRect(342, 72, 180, 30));
    QCOMPARE(b->btn_clear_cart->geometry(), QRect(182, 72, 150, 30));
    QCOMPARE(b->var_qty.widget()->geometry(), QRect(392, 37, 120, 22));
    QCOMPARE(b->var_pname.widget()->geometry(), QRect(7, 37, 190, 22));
    QCOMPARE(b->var_price.widget()->geometry(), QRect(232, 37, 150, 22));
    QCOMPARE(b->lbl_amnt->parentWidget()->geometry(), QRect(925, 520, 335, 140));
    QCOMPARE(b->lbl_amnt->geometry(), QRect(4, 7, 120, 70));
    QCOMPARE(b->lbl_discount->geometry(), QRect(126, 7, 90, 70));
    QCOMPARE(b->lbl_net_pay->geometry(), QRect(220, 7, 120, 70));
    // The cart panel inside the calculator-and-cart panel at (400, 190).
    QCOMPARE(in_window(b->cartTitle->parentWidget()), QRect(400 + 2 + 240, 190 + 2 + 8, 280, 342));
    // The cart table fills what its title leaves of the panel (border 3).
    const QRect cart = in_window(b->CartTable);
    const QRect title = in_window(b->cartTitle);
    QCOMPARE(cart.top(), title.bottom() + 1);
    QCOMPARE(cart.bottom(), 190 + 2 + 8 + 342 - 3 - 1);
    QCOMPARE(cart.left(), title.left());
    QCOMPARE(cart.width(), title.width());

    for (QWidget* w :
         std::vector<QWidget*>{b->btn_search, b->btn_add_cart, b->CartTable, b->product_Table,
                               b->lbl_net_pay, b->footer, b->lbl_clock, b->var_cname.widget()})
        QVERIFY(w->isVisible());
    auto columns = [](const kit::RecordTable* table) {
        QStringList out;
        for (int i = 0; i < table->model()->columnCount(); ++i)
            out << table->model()->headerData(i, Qt::Horizontal).toString() + QLatin1Char(' ') +
                       QString::number(table->columns()[static_cast<std::size_t>(i)].width);
        return out;
    };
    QCOMPARE(columns(b->product_Table),
             (QStringList{"PID 40", "Name 100", "Price 100", "QTY 40", "status 90"}));
    QCOMPARE(columns(b->CartTable), (QStringList{"PID 40", "Name 90", "Price 90", "QTY 40"}));
}

void BillingTest::tab_follows_creation_order() {
    ShopFolder folder;
    Till t;
    BillClass* b = t.bill;
    QWidget* cal = b->var_cal_input.widget()->parentWidget();
    const std::vector<std::pair<QString, QWidget*>> fields{
        {"Logout", b->title_bar.logout},
        {"txt_search", b->var_search.widget()},
        {"Search", b->btn_search},
        {"Show All", b->btn_show_all},
        {"product_Table", b->product_Table},
        {"txt_name", b->var_cname.widget()},
        {"txt_contact", b->var_contact.widget()},
        {"txt_cal_input", b->var_cal_input.widget()}};
    QStringList expected;
    for (const auto& f : fields) expected << f.first;
    for (const char* k :
         {"btn_7", "btn_8", "btn_9", "btn_sum", "btn_4", "btn_5", "btn_6", "btn_sub", "btn_1",
          "btn_2", "btn_3", "btn_mul", "btn_0", "btn_c", "btn_eq", "btn_div"})
        expected << QString::fromLatin1(k);
    const std::vector<std::pair<QString, QWidget*>> rest{{"CartTable", b->CartTable},
                                                         {"txt_p_name", b->var_pname.widget()},
                                                         {"txt_p_price", b->var_price.widget()},
                                                         {"txt_p_qty", b->var_qty.widget()},
                                                         {"Clear", b->btn_clear_cart},
                                                         {"Add | Update Cart", b->btn_add_cart},
                                                         {"txt_bill_area", b->txt_bill_area},
                                                         {"Print", b->btn_print},
                                                         {"Clear All", b->btn_clear_all},
                                                         {"Generate", b->btn_generate}};
    for (const auto& f : rest) expected << f.first;

    auto name_of = [&](QWidget* w) {
        for (const auto* list : {&fields, &rest})
            for (const auto& f : *list)
                if (f.second == w) return f.first;
        if (w->parentWidget() == cal && !w->objectName().isEmpty()) return w->objectName();
        return QStringLiteral("? ") + QString::fromLatin1(w->metaObject()->className());
    };
    // The widgets Tab stops at, in the order it visits them from the window.
    QStringList visited;
    for (QWidget* w = t.root->nextInFocusChain(); w != t.root.data(); w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy() &&
            w->isVisibleTo(t.root) && w->isEnabled())
            visited << name_of(w);
    }
    QCOMPARE(visited, expected);
    // Inside the bill area Tab types a tab.
    QVERIFY(!b->txt_bill_area->tabChangesFocus());
}

void BillingTest::inactive_products_are_not_offered() {
    ShopFolder folder;
    folder.add_product("Basmati Rice", "12.50", "10");
    folder.add_product("Old Tea", "3", "0", "Inactive");
    folder.add_product("Odd Tea", "3", "4", "active");
    folder.add_product("Spaced Tea", "3", "4", "Active ");
    folder.add_product("Green Tea", "4", "8");
    Till t;
    BillClass* b = t.bill;
    QCOMPARE(names(b->product_Table), (Names{"Basmati Rice", "Green Tea"}));
    QCOMPARE(b->product_Table->rows()[0], (Row{"1", "Basmati Rice", "12.50", "10", "Active"}));

    search(b, QStringLiteral("Tea"));
    QCOMPARE(names(b->product_Table), (Names{"Green Tea"}));
    search(b, QStringLiteral("Old"));
    expect_one_dialog(folder.dialogs, t.root, DialogCall::Error, "Error",
                      QStringLiteral("No record found"));
    QCOMPARE(names(b->product_Table), (Names{"Green Tea"}));
}

void BillingTest::search_is_a_case_blind_substring_match() {
    ShopFolder folder;
    folder.add_product("Basmati Rice", "12.50", "10");
    folder.add_product("Sugar", "2", "10");
    folder.add_product("RICE FLOUR", "5", "10");
    folder.add_product("Café Crème", "6", "10");
    Till t;
    BillClass* b = t.bill;

    search(b, QStringLiteral("rice"));
    QCOMPARE(names(b->product_Table), (Names{"Basmati Rice", "RICE FLOUR"}));

    // Only ASCII letters fold: é matches itself, É does not match é.
    search(b, QStringLiteral("CAFé"));
    QCOMPARE(names(b->product_Table), (Names{"Café Crème"}));
    search(b, QStringLiteral("CAFÉ"));
    expect_one_dialog(folder.dialogs, t.root, DialogCall::Error, "Error",
                      QStringLiteral("No record found"));
    QCOMPARE(names(b->product_Table), (Names{"Café Crème"}));

    press(b->btn_show_all);
    QCOMPARE(b->product_Table->rows().size(), 4u);
    QCOMPARE(folder.dialogs.calls.size(), 1u);
}

void BillingTest::search_wildcards_and_blanks() {
    ShopFolder folder;
    folder.add_product("Basmati Rice", "12.50", "10");
    folder.add_product("Salt", "1", "10");
    folder.add_product("", "1", "10");  // a product without a name
    folder.add_product("50% Cocoa", "9", "10");
    folder.add_product("50 Grams", "9", "10");
    Till t;
    BillClass* b = t.bill;
    QCOMPARE(b->product_Table->rows().size(), 5u);

    search(b, QStringLiteral("%"));
    QCOMPARE(b->product_Table->rows().size(), 5u);

    search(b, QStringLiteral("_"));
    QCOMPARE(names(b->product_Table), (Names{"Basmati Rice", "Salt", "50% Cocoa", "50 Grams"}));

    search(b, QStringLiteral("50%"));
    QCOMPARE(names(b->product_Table), (Names{"50% Cocoa", "50 Grams"}));

    search(b, QStringLiteral("s_lt"));
    QCOMPARE(names(b->product_Table), (Names{"Salt"}));

    // One blank is a search text like any other.
    search(b, QStringLiteral(" "));
    QCOMPARE(names(b->product_Table), (Names{"Basmati Rice", "50% Cocoa", "50 Grams"}));
    QVERIFY(folder.dialogs.calls.empty());
    QCOMPARE(b->var_search.get(), std::string(" "));
}

void BillingTest::search_refusals_keep_the_table() {
    ShopFolder folder;
    folder.add_product("Basmati Rice", "12.50", "10");
    folder.add_product("Sugar", "2", "10");
    Till t;
    BillClass* b = t.bill;

    press(b->btn_search);
    expect_one_dialog(folder.dialogs, t.root, DialogCall::Error, "Error",
                      QStringLiteral("Search input should be required"));
    QCOMPARE(names(b->product_Table), (Names{"Basmati Rice", "Sugar"}));

    // A failed search keeps the narrowed table of the search before it.
    search(b, QStringLiteral("sug"));
    QCOMPARE(names(b->product_Table), (Names{"Sugar"}));
    folder.add_product("Rice Bran", "1", "1");
    search(b, QStringLiteral("flour"));
    QCOMPARE(folder.dialogs.calls.size(), 2u);
    expect_last_dialog(folder.dialogs, t.root, DialogCall::Error, "Error",
                       QStringLiteral("No record found"));
    QCOMPARE(names(b->product_Table), (Names{"Sugar"}));
}

void BillingTest::search_text_is_only_data() {
    ShopFolder folder;
    folder.add_product("Basmati Rice", "12.50", "10");
    folder.add_product("Rice \"Gold\" 5'kg", "8", "3");
    Till t;
    BillClass* b = t.bill;

    search(b, QStringLiteral("' OR 1=1 --"));
    expect_last_dialog(folder.dialogs, t.root, DialogCall::Error, "Error",
                       QStringLiteral("No record found"));
    QCOMPARE(b->product_Table->rows().size(), 2u);

    search(b, QStringLiteral("5'k"));
    QCOMPARE(names(b->product_Table), (Names{"Rice \"Gold\" 5'kg"}));
    QVERIFY(pick(b, "Rice \"Gold\" 5'kg"));
    QCOMPARE(b->var_pname.get(), std::string("Rice \"Gold\" 5'kg"));
    QCOMPARE(folder.rows("SELECT count(*) FROM product"), (std::vector<Row>{{"2"}}));
}

void BillingTest::picking_fills_the_pick_fields() {
    ShopFolder folder;
    folder.add_product("Basmati Rice", "12.50", "10");
    const std::string pid = folder.add_product("Tea", " 3.0", "007");
    const std::string empty_pid = folder.add_product("Sold Out", "4", "0");
    Till t;
    BillClass* b = t.bill;

    // A click with no row focused does nothing.
    QTest::mouseClick(b->product_Table->viewport(), Qt::LeftButton, {},
                      QPoint(5, b->product_Table->viewport()->height() - 5));
    QVERIFY(b->var_pid.empty());
    QCOMPARE(b->lbl_inStock->text(), QStringLiteral("In Stock [9999]"));

    QVERIFY(pick(b, "Tea"));
    QCOMPARE(b->var_pid, pid);
    QCOMPARE(b->var_pname.get(), std::string("Tea"));
    QCOMPARE(b->var_price.get(), std::string(" 3.0"));
    QCOMPARE(b->var_stock, std::string("007"));
    QCOMPARE(b->var_qty.get(), std::string("1"));
    QCOMPARE(b->lbl_inStock->text(), QStringLiteral("In Stock [007]"));
    QVERIFY(b->cart_list.empty());

    // Releasing over the heading loads the focused row again.
    type_into(b->var_qty, QStringLiteral("5"));
    QTest::mouseClick(b->product_Table->header()->viewport(), Qt::LeftButton, {}, QPoint(10, 5));
    QCOMPARE(b->var_qty.get(), std::string("1"));
    QCOMPARE(b->var_pid, pid);

    QVERIFY(pick(b, "Sold Out"));
    QCOMPARE(b->lbl_inStock->text(), QStringLiteral("In Stock [0]"));
    QCOMPARE(b->var_qty.get(), std::string("1"));
    QCOMPARE(b->var_pid, empty_pid);
    press(b->btn_add_cart);
    expect_last_dialog(folder.dialogs, t.root, DialogCall::Error, "Error",
                       QStringLiteral("Invalid Quantity"));
    QVERIFY(b->cart_list.empty());
    QVERIFY(b->lbl_inStock->width() >= b->lbl_inStock->sizeHint().width());
}

void BillingTest::totals_of_one_line() {
    ShopFolder folder;
    TillWithCart t(folder, {{"Basmati Rice", "12.50", "10", "2"}}, std::nullopt);
    const std::string pid = t.pids[0];
    BillClass* b = t.bill;

    QVERIFY(folder.dialogs.calls.empty());
    QCOMPARE(b->cartTitle->text(), QStringLiteral("Cart \t Total Product: [1]"));
    QCOMPARE(b->lbl_amnt->text(), QStringLiteral("Bill Amnt\n25.0"));
    QCOMPARE(b->lbl_net_pay->text(), QStringLiteral("Net Pay\n25.0"));
    QCOMPARE(b->lbl_discount->text(), QStringLiteral("Sales Tax\n[0]"));
    QCOMPARE(b->CartTable->rows(), (std::vector<Row>{{pid, "Basmati Rice", "12.50", "2", "10"}}));
    QVERIFY(b->totals.real);
    QCOMPARE(b->totals.bill_amnt, 25.0);
    QCOMPARE(b->totals.net_pay, 25.0);
    QCOMPARE(b->totals.discount, 0.0);
    // The pick fields keep their texts.
    QCOMPARE(b->var_qty.get(), std::string("2"));
    QCOMPARE(b->var_pname.get(), std::string("Basmati Rice"));

    // A line counts once, whatever its quantity; 007 stays 007.
    folder.add_product("Tea", "1", "50");
    press(b->btn_show_all);
    QVERIFY(add(b, "Tea", QStringLiteral(" 007")));
    QCOMPARE(b->cartTitle->text(), QStringLiteral("Cart \t Total Product: [2]"));
    QCOMPARE(b->CartTable->rows()[1][3], std::string(" 007"));
    QCOMPARE(b->lbl_amnt->text(), QStringLiteral("Bill Amnt\n32.0"));

    // A quantity of 0 for a product not in the cart is a line like any other; so is -2.
    folder.add_product("Salt", "1.5", "5");
    press(b->btn_show_all);
    QVERIFY(add(b, "Salt", QStringLiteral("0")));
    QCOMPARE(b->cart_list.size(), 3u);
    QCOMPARE(b->lbl_amnt->text(), QStringLiteral("Bill Amnt\n32.0"));
    QVERIFY(folder.dialogs.calls.empty());
}

void BillingTest::totals_in_shortest_real_text() {
    ShopFolder folder;
    folder.add_product("Candy", "0.1", "100");
    folder.add_product("Yacht", "1e16", "1");
    folder.add_product("Refund", "12.50", "5");
    Till t;
    BillClass* b = t.bill;

    QVERIFY(add(b, "Candy", QStringLiteral("3")));
    QCOMPARE(b->lbl_amnt->text(), QStringLiteral("Bill Amnt\n0.30000000000000004"));
    QCOMPARE(b->lbl_net_pay->text(), QStringLiteral("Net Pay\n0.30000000000000004"));

    QVERIFY(add_again(folder, b, "Candy", QStringLiteral("0")));
    QVERIFY(add(b, "Yacht", QStringLiteral("1")));
    QCOMPARE(b->lbl_amnt->text(), QStringLiteral("Bill Amnt\n1e+16"));
    QCOMPARE(b->lbl_net_pay->text(), QStringLiteral("Net Pay\n1e+16"));

    // A negative quantity subtracts twice the unit price; 1e16 - 25 rounds to the nearest
    // double, written in plain digits below 1e16.
    QVERIFY(add(b, "Refund", QStringLiteral("-2")));
    QCOMPARE(b->cart_list.size(), 2u);
    QCOMPARE(b->lbl_amnt->text(), QStringLiteral("Bill Amnt\n9999999999999976.0"));
}

// The columns at the label's two edges hold no ink of its text (lighter than its background):
// what it draws is not cut at either side.
bool clear_edges(QLabel* label) {
    const QImage drawn = label->grab().toImage();
    const int background = qGray(label->palette().color(QPalette::Window).rgb());
    for (int x : {0, drawn.width() - 1})
        for (int y = 0; y < drawn.height(); ++y)
            if (qGray(drawn.pixel(x, y)) > background + 40) return false;
    return true;
}

void BillingTest::a_long_total_shows_from_its_start() {
    ShopFolder folder;
    folder.add_product("Salt", "1", std::string(40, '7'));
    TillWithCart t(
        folder,
        {{"Rice", "12.50", "10", "2"}, {"Tea", "2.40", "10", "3"}, {"Gum", "0.65", "100", "48"}},
        std::nullopt);
    BillClass* b = t.bill;
    QCOMPARE(b->lbl_amnt->text(), QStringLiteral("Bill Amnt\n63.400000000000006"));
    QCOMPARE(b->lbl_net_pay->text(), QStringLiteral("Net Pay\n63.400000000000006"));
    for (QLabel* label : {b->lbl_amnt, b->lbl_net_pay}) {
        auto* figure = dynamic_cast<kit::FigureLabel*>(label);
        QVERIFY(figure);
        // The whole figure, smaller; the label where it was, its text and name whole.
        const kit::FigureLabel::Shown shown = figure->shown();
        QCOMPARE(shown.lines.value(1), QStringLiteral("63.400000000000006"));
        QVERIFY(!shown.cut);
        QVERIFY(shown.font.pointSizeF() < label->font().pointSizeF());
        QVERIFY(shown.font.pointSizeF() >= kit::kFigureFloor);
        QVERIFY(clear_edges(label));
        QCOMPARE(label->font().pointSize(), 15);
        QCOMPARE(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name),
                 label->text());
    }
    QCOMPARE(b->lbl_amnt->geometry(), QRect(4, 7, 120, 70));
    QCOMPARE(b->lbl_net_pay->geometry(), QRect(220, 7, 120, 70));
    // A figure that fits is drawn as before, at the label's own size.
    auto* tax = dynamic_cast<kit::FigureLabel*>(b->lbl_discount);
    QVERIFY(tax);
    QCOMPARE(tax->shown().font, tax->font());
    auto* title = dynamic_cast<kit::FigureLabel*>(b->cartTitle);
    QVERIFY(title);
    QCOMPARE(title->shown().font, title->font());

    // The stock label keeps clear of the Clear button beside it; a long stock shows from its
    // start, smaller or cut, rather than under the button.
    QVERIFY(pick(b, "Salt"));
    QCOMPARE(b->lbl_inStock->text(), QStringLiteral("In Stock [") + QString(40, '7') + "]");
    QCOMPARE(b->lbl_inStock->pos(), QPoint(7, 72));
    QVERIFY(b->lbl_inStock->geometry().right() < b->btn_clear_cart->x());
    auto* stock_label = dynamic_cast<kit::FigureLabel*>(b->lbl_inStock);
    QVERIFY(stock_label);
    QVERIFY(stock_label->shown().lines.value(0).startsWith(QStringLiteral("In Stock [777")));
    QVERIFY(stock_label->shown().cut);
}

void BillingTest::only_zero_removes_a_line() {
    ShopFolder folder;
    const std::string rice = folder.add_product("Basmati Rice", "12.50", "10");
    const std::string tea = folder.add_product("Tea", "2", "10");
    Till t;
    BillClass* b = t.bill;

    QVERIFY(add(b, "Basmati Rice", QStringLiteral("2")));
    QVERIFY(add_again(folder, b, "Basmati Rice", QStringLiteral("0")));
    expect_one_dialog(folder.dialogs, t.root, DialogCall::Confirm, "Confirm", kConfirmText);
    QVERIFY(b->cart_list.empty());
    QVERIFY(b->CartTable->rows().empty());
    QCOMPARE(b->lbl_amnt->text(), QStringLiteral("Bill Amnt\n0"));
    QCOMPARE(b->lbl_net_pay->text(), QStringLiteral("Net Pay\n0"));
    QCOMPARE(b->cartTitle->text(), QStringLiteral("Cart \t Total Product: [0]"));

    // Removing a middle line moves the later ones up.
    QVERIFY(add(b, "Basmati Rice", QStringLiteral("1")));
    QVERIFY(add(b, "Tea", QStringLiteral("3")));
    QVERIFY(add_again(folder, b, "Basmati Rice", QStringLiteral("0")));
    QCOMPARE(column(b->CartTable, 0), (Names{tea}));
    QCOMPARE(b->lbl_amnt->text(), QStringLiteral("Bill Amnt\n6.0"));
    QCOMPARE(b->cartTitle->text(), QStringLiteral("Cart \t Total Product: [1]"));
    QVERIFY(rice != tea);
}

void BillingTest::zero_like_texts_replace() {
    ShopFolder folder;
    TillWithCart t(folder, {{"Basmati Rice", "12.50", "10", "2"}}, std::nullopt);
    BillClass* b = t.bill;

    for (const QString& qty : {QStringLiteral("00"), QStringLiteral(" 0"), QStringLiteral("+0")}) {
        QVERIFY(add_again(folder, b, "Basmati Rice", qty));
        QCOMPARE(b->cart_list.size(), 1u);
        QCOMPARE(b->CartTable->rows()[0][3], qty.toStdString());
        QCOMPARE(b->lbl_amnt->text(), QStringLiteral("Bill Amnt\n0.0"));
        QCOMPARE(b->cartTitle->text(), QStringLiteral("Cart \t Total Product: [1]"));
    }
    // Replacing changes the quantity only.
    QVERIFY(add_again(folder, b, "Basmati Rice", QStringLiteral("4")));
    QCOMPARE(b->CartTable->rows()[0], (Row{"1", "Basmati Rice", "12.50", "4", "10"}));
    QCOMPARE(b->lbl_amnt->text(), QStringLiteral("Bill Amnt\n50.0"));
}

void BillingTest::quantity_up_to_the_stock() {
    ShopFolder folder;
    folder.add_product("Basmati Rice", "12.50", "5");
    folder.add_product("Tea", "2", " 5 ");
    Till t;
    BillClass* b = t.bill;

    QVERIFY(add(b, "Basmati Rice", QStringLiteral("5")));
    QVERIFY(folder.dialogs.calls.empty());
    QCOMPARE(b->cart_list.size(), 1u);

    QVERIFY(add(b, "Tea", QStringLiteral("6")));
    expect_one_dialog(folder.dialogs, t.root, DialogCall::Error, "Error",
                      QStringLiteral("Invalid Quantity"));
    QCOMPARE(b->cart_list.size(), 1u);
    QCOMPARE(b->lbl_amnt->text(), QStringLiteral("Bill Amnt\n62.5"));

    // The stock text " 5 " reads as 5; " 007 " typed reads as 7.
    type_into(b->var_qty, QStringLiteral(" 005 "));
    press(b->btn_add_cart);
    QCOMPARE(b->cart_list.size(), 2u);
    QCOMPARE(b->cart_list.lines()[1].qty, std::string(" 005 "));

    type_into(b->var_qty, QStringLiteral(""));
    press(b->btn_add_cart);
    expect_last_dialog(folder.dialogs, t.root, DialogCall::Error, "Error",
                       QStringLiteral("Quantity is Required"));
    QCOMPARE(folder.dialogs.calls.size(), 2u);

    // However long the quantity, it is compared with the stock as a whole number.
    folder.dialogs.clear();
    QVERIFY(add(b, "Basmati Rice", QStringLiteral("99999999999999999999")));
    expect_one_dialog(folder.dialogs, t.root, DialogCall::Error, "Error",
                      QStringLiteral("Invalid Quantity"));
    QCOMPARE(b->cart_list.size(), 2u);
}

void BillingTest::answering_no_changes_nothing() {
    ShopFolder folder;
    TillWithCart t(folder, {{"Basmati Rice", "12.50", "10", "2"}}, std::nullopt);
    BillClass* b = t.bill;

    for (const QString& qty : {QStringLiteral("3"), QStringLiteral("0")}) {
        QVERIFY(add_again(folder, b, "Basmati Rice", qty, false));
        expect_last_dialog(folder.dialogs, t.root, DialogCall::Confirm, "Confirm", kConfirmText);
        QCOMPARE(b->CartTable->rows(),
                 (std::vector<Row>{{"1", "Basmati Rice", "12.50", "2", "10"}}));
        QCOMPARE(b->lbl_amnt->text(), QStringLiteral("Bill Amnt\n25.0"));
        QCOMPARE(b->lbl_net_pay->text(), QStringLiteral("Net Pay\n25.0"));
        QCOMPARE(b->cartTitle->text(), QStringLiteral("Cart \t Total Product: [1]"));
    }
    QCOMPARE(folder.dialogs.calls.size(), 2u);
}

void BillingTest::non_integer_texts_abandon_silently() {
    ShopFolder folder;
    folder.add_product("Basmati Rice", "12.50", "10");
    folder.add_product("Loose Tea", "2", "4.0");
    Till t;
    BillClass* b = t.bill;

    for (const QString& qty : {QStringLiteral("2.5"), QStringLiteral("abc"), QStringLiteral(" "),
                               QStringLiteral("1e1")}) {
        QVERIFY(add(b, "Basmati Rice", qty));
        QVERIFY2(folder.dialogs.calls.empty(), qPrintable(qty));
        QVERIFY(b->cart_list.empty());
        QCOMPARE(b->lbl_amnt->text(), QStringLiteral("Bill Amount\n[0]"));
        QCOMPARE(b->var_qty.get(), qty.toStdString());
    }
    // A stock that does not read abandons too, even with a quantity too large for it.
    QVERIFY(add(b, "Loose Tea", QStringLiteral("9")));
    QVERIFY(folder.dialogs.calls.empty());
    QVERIFY(b->cart_list.empty());
    QVERIFY(b->CartTable->rows().empty());
}

void BillingTest::present_line_keeps_its_captured_stock() {
    ShopFolder folder;
    TillWithCart t(folder, {{"Basmati Rice", "12.50", "5", "2"}}, std::nullopt);
    const std::string pid = t.pids[0];
    BillClass* b = t.bill;

    // Restocked elsewhere; the refreshed table shows the new figure.
    folder.set_stock(pid, "20");
    press(b->btn_show_all);
    QVERIFY(pick(b, "Basmati Rice"));
    QCOMPARE(b->lbl_inStock->text(), QStringLiteral("In Stock [20]"));

    type_into(b->var_qty, QStringLiteral("8"));
    folder.dialogs.answers.push_back(true);
    press(b->btn_add_cart);
    expect_one_dialog(folder.dialogs, t.root, DialogCall::Error, "Error",
                      QStringLiteral("Invalid Quantity"));
    QCOMPARE(b->CartTable->rows(), (std::vector<Row>{{pid, "Basmati Rice", "12.50", "2", "5"}}));
    QCOMPARE(b->lbl_amnt->text(), QStringLiteral("Bill Amnt\n25.0"));

    // Up to the captured figure it replaces the quantity and keeps that figure.
    folder.dialogs.answers.clear();
    type_into(b->var_qty, QStringLiteral("5"));
    folder.dialogs.answers.push_back(true);
    press(b->btn_add_cart);
    expect_last_dialog(folder.dialogs, t.root, DialogCall::Confirm, "Confirm", kConfirmText);
    QCOMPARE(b->CartTable->rows(), (std::vector<Row>{{pid, "Basmati Rice", "12.50", "5", "5"}}));
    QCOMPARE(b->lbl_amnt->text(), QStringLiteral("Bill Amnt\n62.5"));
}

void BillingTest::bad_price_stops_the_totals() {
    ShopFolder folder;
    folder.add_product("Basmati Rice", "12.50", "10");
    folder.add_product("Mystery", "Rm 3", "10");
    folder.add_product("Big Number", "1e3", "10");
    Till t;
    BillClass* b = t.bill;

    QVERIFY(add(b, "Big Number", QStringLiteral("2")));
    QCOMPARE(b->lbl_amnt->text(), QStringLiteral("Bill Amnt\n2000.0"));
    QVERIFY(add(b, "Mystery", QStringLiteral("1")));
    QVERIFY(folder.dialogs.calls.empty());
    // The line is in the cart and its table; the labels keep their texts.
    QCOMPARE(b->CartTable->rows().size(), 2u);
    QCOMPARE(b->lbl_amnt->text(), QStringLiteral("Bill Amnt\n2000.0"));
    QCOMPARE(b->lbl_net_pay->text(), QStringLiteral("Net Pay\n2000.0"));
    QCOMPARE(b->cartTitle->text(), QStringLiteral("Cart \t Total Product: [1]"));
    QCOMPARE(b->totals.bill_amnt, 2000.0);
}

void BillingTest::cart_row_click_loads_the_line() {
    ShopFolder folder;
    const std::string pid = folder.add_product("Basmati Rice", "12.50", "10");
    folder.add_product("Tea", "2", "3");
    Till t;
    BillClass* b = t.bill;

    QVERIFY(add(b, "Basmati Rice", QStringLiteral("007")));
    QVERIFY(pick(b, "Tea"));
    // Clicks on the empty cart area or its heading find no focused row: nothing is loaded.
    QTest::mouseClick(b->CartTable->viewport(), Qt::LeftButton, {},
                      QPoint(5, b->CartTable->viewport()->height() - 5));
    QTest::mouseClick(b->CartTable->header()->viewport(), Qt::LeftButton, {}, QPoint(10, 5));
    QCOMPARE(b->var_pname.get(), std::string("Tea"));
    QCOMPARE(b->var_qty.get(), std::string("1"));
    QCOMPARE(b->lbl_inStock->text(), QStringLiteral("In Stock [3]"));
    click_row(b->CartTable, 0);
    QCOMPARE(b->var_pid, pid);
    QCOMPARE(b->var_pname.get(), std::string("Basmati Rice"));
    QCOMPARE(b->var_price.get(), std::string("12.50"));
    QCOMPARE(b->var_qty.get(), std::string("007"));
    QCOMPARE(b->var_stock, std::string("10"));
    QCOMPARE(b->lbl_inStock->text(), QStringLiteral("In Stock [10]"));

    // From there the line can be changed without touching the product table.
    type_into(b->var_qty, QStringLiteral("9"));
    folder.dialogs.answers.push_back(true);
    press(b->btn_add_cart);
    QCOMPARE(b->CartTable->rows()[0][3], std::string("9"));
    QCOMPARE(b->lbl_amnt->text(), QStringLiteral("Bill Amnt\n112.5"));
}

void BillingTest::clear_resets_the_pick() {
    ShopFolder folder;
    TillWithCart t(folder, {{"Basmati Rice", "12.50", "10", "2"}}, std::nullopt);
    BillClass* b = t.bill;

    press(b->btn_clear_cart);
    QCOMPARE(b->lbl_inStock->text(), QStringLiteral("In Stock"));
    QVERIFY(b->var_pid.empty() && b->var_stock.empty());
    QVERIFY(b->var_pname.get().empty() && b->var_price.get().empty() && b->var_qty.get().empty());
    QCOMPARE(b->cart_list.size(), 1u);
    QCOMPARE(b->lbl_amnt->text(), QStringLiteral("Bill Amnt\n25.0"));

    type_into(b->var_qty, QStringLiteral("3"));
    press(b->btn_add_cart);
    expect_one_dialog(folder.dialogs, t.root, DialogCall::Error, "Error",
                      QStringLiteral("Please select product from the list"));
    QCOMPARE(b->cart_list.size(), 1u);
}

void BillingTest::clear_all_keeps_the_amounts() {
    ShopFolder folder;
    folder.add_product("Basmati Rice", "12.50", "10");
    Till t;
    BillClass* b = t.bill;

    search(b, QStringLiteral("rice"));
    QVERIFY(add(b, "Basmati Rice", QStringLiteral("2")));
    type_into(b->var_cname, QStringLiteral("Ann"));
    type_into(b->var_contact, QStringLiteral("555"));
    if (b->txt_bill_area) b->txt_bill_area->setPlainText(QStringLiteral("draft"));
    if (b->var_cal_input.widget()) b->var_cal_input.set("7+");
    b->chk_print = 1;
    folder.add_product("Sugar", "2", "4");

    press(b->btn_clear_all);
    QVERIFY(folder.dialogs.calls.empty());
    QVERIFY(b->cart_list.empty());
    QVERIFY(b->CartTable->rows().empty());
    QCOMPARE(b->cartTitle->text(), QStringLiteral("Cart \t Total Product: [0]"));
    QVERIFY(b->var_cname.get().empty() && b->var_contact.get().empty());
    QVERIFY(b->var_pid.empty() && b->var_qty.get().empty() && b->var_pname.get().empty());
    QCOMPARE(b->lbl_inStock->text(), QStringLiteral("In Stock"));
    QVERIFY(b->txt_bill_area && b->txt_bill_area->toPlainText().isEmpty());
    QCOMPARE(names(b->product_Table), (Names{"Basmati Rice", "Sugar"}));
    // What stays: the amounts, the print flag, the calculator display and the search text.
    QCOMPARE(b->lbl_amnt->text(), QStringLiteral("Bill Amnt\n25.0"));
    QCOMPARE(b->lbl_net_pay->text(), QStringLiteral("Net Pay\n25.0"));
    QCOMPARE(b->lbl_discount->text(), QStringLiteral("Sales Tax\n[0]"));
    QCOMPARE(b->totals.bill_amnt, 25.0);
    QCOMPARE(b->chk_print, 1);
    if (b->var_cal_input.widget()) QCOMPARE(b->var_cal_input.get(), std::string("7+"));
    QCOMPARE(b->var_search.get(), std::string("rice"));

    // The next cart change brings the amounts up to date.
    QVERIFY(add(b, "Sugar", QStringLiteral("1")));
    QCOMPARE(b->lbl_amnt->text(), QStringLiteral("Bill Amnt\n2.0"));
}

void BillingTest::failing_show_reports_and_leaves_table() {
    {
        ShopFolder folder;
        folder.add_product("Basmati Rice", "12.50", "10");
        folder.exec("DROP TABLE product");
        Till t;
        expect_one_dialog(
            folder.dialogs, t.root, DialogCall::Error, "Error",
            QString::fromStdString("Error due to : " + folder.missing_table("product")));
        QVERIFY(t.bill->product_Table->rows().empty());
        // The rest of the window works.
        QVERIFY(t.bill->btn_add_cart->isVisible());
        QCOMPARE(t.bill->lbl_clock->text().isEmpty(), false);
    }
    {
        ShopFolder folder;
        folder.add_product("Basmati Rice", "12.50", "10");
        Till t;
        BillClass* b = t.bill;
        folder.exec("DROP TABLE product");
        press(b->btn_show_all);
        expect_one_dialog(
            folder.dialogs, t.root, DialogCall::Error, "Error",
            QString::fromStdString("Error due to : " + folder.missing_table("product")));
        QCOMPARE(names(b->product_Table), (Names{"Basmati Rice"}));
        search(b, QStringLiteral("rice"));
        QCOMPARE(folder.dialogs.calls.size(), 2u);
        expect_last_dialog(
            folder.dialogs, t.root, DialogCall::Error, "Error",
            QString::fromStdString("Error due to : " + folder.missing_table("product")));
        QCOMPARE(names(b->product_Table), (Names{"Basmati Rice"}));
        // The empty search text is still refused first.
        search(b, QString());
        expect_last_dialog(folder.dialogs, t.root, DialogCall::Error, "Error",
                           QStringLiteral("Search input should be required"));
    }
}

void BillingTest::logout_closes_without_writing() {
    ShopFolder folder;
    const std::string pid = folder.add_product("Basmati Rice", "12.50", "10");
    Till t;
    QPointer<BillClass> b = t.bill;
    QVERIFY(add(b, "Basmati Rice", QStringLiteral("2")));
    type_into(b->var_cname, QStringLiteral("Ann"));

    press(b->title_bar.logout);
    flush_deletes();
    QVERIFY(t.root.isNull());
    QVERIFY(b.isNull());
    QVERIFY(folder.dialogs.calls.empty());
    QCOMPARE(folder.stock_of(pid), (Row{"10", "Active"}));
    QVERIFY(QDir(folder.file(QStringLiteral("bill"))).isEmpty());
}

IMS_TEST_MAIN_ON_BOTH_ENGINES(BillingTest)
#include "test_billing.moc"

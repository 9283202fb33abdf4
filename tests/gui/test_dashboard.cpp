// The dashboard: its layout, its clock, and how it closes.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "admin/category.h"
#include "admin/dashboard.h"
#include "admin/employee.h"
#include "admin/product.h"
#include "admin/store.h"
#include "admin/supplier.h"
#include "data/shop_admin.h"
#include "data/shop_make.h"
#include "kit/picture.h"
#include "kit/windows.h"
#include "support/screens.h"
#include "support/shop.h"

using ims::test::DialogCall;
using ims::test::expect_last_dialog;
using ims::test::flush_deletes;
using ims::test::ShopFolder;

namespace {

// The dashboard as an administrator's login opens it: in a main-size window of its owner.
IMS* open_dashboard(QWidget* owner) {
    QWidget* root = ims::kit::main_window(owner, QStringLiteral("Inventory Management System"),
                                          QStringLiteral("white"));
    return new IMS(root, ShopFolder::current_shop());
}

const QString kClock =
    "Welcome to Brelvane Inventory Management System\t\t Date: 05-03-2024\t\t Time: 14:07:09";

}  // namespace

class DashboardTest : public QObject {
    Q_OBJECT
private slots:
    void layout();
    void clock_runs_while_open_and_stops_on_close();
    void logout_closes_what_the_dashboard_opened();
    void each_menu_press_opens_one_more_screen();
    void exit_logout_and_close_close_every_screen();
    void screens_of_one_kind_are_independent();
    void logout_under_a_screens_first_dialog_data();
    void logout_under_a_screens_first_dialog();
    void tells_of_a_shop_made_without_a_table_data();
    void tells_of_a_shop_made_without_a_table();
};

void DashboardTest::layout() {
    ShopFolder shop(ShopFolder::Pictures);
    ims::test::Desk desk;
    IMS* d = desk.dashboard;
    QCOMPARE(d->root->windowTitle(), QString("Inventory Management System"));
    QCOMPARE(d->root->size(), QSize(1350, 700));
    QCOMPARE(d->title_bar.title->geometry(), QRect(0, 0, 1350, 70));
    QCOMPARE(d->title_bar.logout->geometry(), QRect(1100, 10, 150, 50));
    QCOMPARE(d->lbl_clock->geometry(), QRect(0, 70, 1350, 30));
    QCOMPARE(d->lbl_clock->text(), kClock);  // set at once, before the first tick
    // The menu picture, scaled with the Lanczos filter.
    const QImage source("images/menu_im.png");
    const QImage lanczos = ims::kit::scale_exact(source, QSize(200, 120), ims::kit::Filter::Lanczos)
                               .convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(d->MenuLogo.toImage().convertToFormat(QImage::Format_ARGB32), lanczos);
    QVERIFY(lanczos != ims::kit::scale_exact(source, QSize(200, 120), ims::kit::Filter::Bicubic)
                           .convertToFormat(QImage::Format_ARGB32));

    // The menu: picture, "Menu" and seven buttons stacked from the panel's inner edge down,
    // each spanning the panel's width inside its ridge border of 2.
    QWidget* menu = d->btn_store->parentWidget();
    QCOMPARE(menu->geometry(), QRect(0, 120, 200, 620));
    QList<QWidget*> stack;
    for (QObject* o : menu->children())
        if (auto* w = qobject_cast<QWidget*>(o)) stack.append(w);
    QCOMPARE(stack.size(), 9);
    QCOMPARE(qobject_cast<QLabel*>(stack[0])->pixmap().size(), QSize(200, 120));
    // 200 pixels in 196: the picture stands in the middle, losing 2 at each side.
    QCOMPARE(qobject_cast<QLabel*>(stack[0])->alignment(), Qt::AlignCenter);
    QCOMPARE(qobject_cast<QLabel*>(stack[1])->text(), QString("Menu"));
    const QStringList texts = {"Store Info", "Employee", "Supplier", "Category",
                               "Products",   "Sales",    "Exit"};
    int y = 2;
    for (int i = 0; i < stack.size(); ++i) {
        QCOMPARE(stack[i]->geometry().topLeft(), QPoint(2, y));
        QCOMPARE(stack[i]->width(), 196);
        y += stack[i]->height();
        if (i < 2) continue;
        auto* b = qobject_cast<QPushButton*>(stack[i]);
        QVERIFY(b != nullptr);
        QCOMPARE(b->text(), texts[i - 2]);
        QCOMPARE(b->font().family(), QString("times new roman"));
        QCOMPARE(b->font().pointSize(), 20);
        QVERIFY(b->font().bold());
        QCOMPARE(b->cursor().shape(), Qt::PointingHandCursor);
    }

    // The footer runs along the bottom edge, over the lower end of the menu.
    QCOMPARE(d->lbl_footer->text(), QString("Brelvane Inventory Management System"));
    QCOMPARE(d->lbl_footer->geometry().bottom(), d->root->height() - 1);
    QCOMPARE(d->lbl_footer->width(), 1350);
    const QObjectList order = d->root->children();
    QVERIFY(order.indexOf(d->lbl_footer) > order.indexOf(menu));
}

void DashboardTest::clock_runs_while_open_and_stops_on_close() {
    ShopFolder shop(ShopFolder::Pictures);
    ims::test::Desk desk;
    IMS* d = desk.dashboard;
    QPointer<QTimer> timer = d->root->findChild<QTimer*>();
    QVERIFY(!timer.isNull());
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 200);
    shop.clock = {2024, 12, 31, 23, 59, 59};
    QTRY_COMPARE(d->lbl_clock->text(),
                 QString("Welcome to Brelvane Inventory Management System\t\t Date: "
                         "31-12-2024\t\t Time: 23:59:59"));
    d->root->close();  // the frame's close control: the same as Logout
    flush_deletes();
    QVERIFY(timer.isNull());
    QVERIFY(!desk.owner.isNull());
}

void DashboardTest::logout_closes_what_the_dashboard_opened() {
    ShopFolder shop(ShopFolder::Pictures);
    QPointer<QWidget> owner = ims::kit::main_window(nullptr, "Login System", "#fafafa");
    IMS* first = open_dashboard(owner);
    IMS* second = open_dashboard(owner);
    QPointer<QWidget> first_root = first->root;
    QPointer<QWidget> screen_a =
        ims::kit::child_window(first->root, QStringLiteral("Inventory Management System"));
    QPointer<QWidget> screen_b =
        ims::kit::child_window(first->root, QStringLiteral("Inventory Management System"));
    QPointer<QWidget> other_screen =
        ims::kit::child_window(second->root, QStringLiteral("Inventory Management System"));
    QTest::mouseClick(first->title_bar.logout, Qt::LeftButton);
    flush_deletes();
    QVERIFY(first_root.isNull());
    QVERIFY(screen_a.isNull());
    QVERIFY(screen_b.isNull());
    QVERIFY(!other_screen.isNull());  // another dashboard's screens stay open
    QVERIFY(!owner.isNull());
    delete owner;
}

void DashboardTest::each_menu_press_opens_one_more_screen() {
    ShopFolder shop;
    ims::test::Desk desk;
    IMS* d = desk.dashboard;
    const QList<QPushButton*> menu = {d->btn_store,    d->btn_employee, d->btn_supplier,
                                      d->btn_category, d->btn_product,  d->btn_sales};
    QList<QPointer<QWidget>> opened;
    for (int round = 0; round < 2; ++round) {
        for (QPushButton* b : menu) {
            QTest::mouseClick(b, Qt::LeftButton);
            QVERIFY(!d->new_win.isNull());
            QVERIFY(!opened.contains(d->new_win));
            opened.append(d->new_win);
            QWidget* w = d->new_win;
            QVERIFY(w->isWindow() && w->isVisible());
            QCOMPARE(w->parentWidget(), desk.root.data());
            QCOMPARE(w->windowTitle(), QString("Inventory Management System"));
            QCOMPARE(w->size(), QSize(1040, 500));
            QCOMPARE(w->pos(), QPoint(220, 130));  // each over the ones before it
        }
    }
    QCOMPARE(desk.screens().size(), 12);
    // The written screens are built in their windows; the last press is the one kept.
    QVERIFY(opened[6]->findChild<storeClass*>() != nullptr);
    QVERIFY(opened[7]->findChild<employeeClass*>() != nullptr);
    QVERIFY(opened[8]->findChild<supplierClass*>() != nullptr);
    QVERIFY(opened[9]->findChild<categoryClass*>() != nullptr);
    QVERIFY(opened[10]->findChild<productClass*>() != nullptr);
    QCOMPARE(d->new_win.data(), opened.last().data());
    // Closing one screen leaves the others and the dashboard.
    opened[3]->close();
    flush_deletes();
    QVERIFY(opened[3].isNull());
    QCOMPARE(desk.screens().size(), 11);
    QVERIFY(!desk.root.isNull());
    QVERIFY(shop.dialogs.calls.empty());
}

void DashboardTest::exit_logout_and_close_close_every_screen() {
    ShopFolder shop;
    enum How { Exit, Logout, Frame };
    for (How how : {Exit, Logout, Frame}) {
        ims::test::Desk desk;
        IMS* d = desk.dashboard;
        QTest::mouseClick(d->btn_store, Qt::LeftButton);
        QPointer<QWidget> a = d->new_win;
        QTest::mouseClick(d->btn_category, Qt::LeftButton);
        QPointer<QWidget> b = d->new_win;
        if (how == Exit) QTest::mouseClick(d->btn_exit, Qt::LeftButton);
        if (how == Logout) QTest::mouseClick(d->title_bar.logout, Qt::LeftButton);
        if (how == Frame) desk.root->close();
        flush_deletes();
        QVERIFY(desk.root.isNull());
        QVERIFY(a.isNull());
        QVERIFY(b.isNull());
        QVERIFY(!desk.owner.isNull());  // the login window stays
        QVERIFY(desk.owner->isVisible());
    }
}

void DashboardTest::screens_of_one_kind_are_independent() {
    ShopFolder shop;
    ims::test::Desk desk;
    auto* first = desk.press<categoryClass>(desk.dashboard->btn_category);
    auto* second = desk.press<categoryClass>(desk.dashboard->btn_category);
    QVERIFY(first != nullptr && second != nullptr && first != second);
    QCOMPARE(desk.dashboard->new_obj.data(), second);
    ims::test::type_into(first->var_name, "Tea");
    ims::test::press(first->btn_add);
    QCOMPARE(first->category_table->rows().size(), std::size_t(1));
    QVERIFY(second->category_table->rows().empty());  // until its own next refill
    QCOMPARE(second->var_name.get(), std::string());
    ims::test::type_into(second->var_name, "Soap");
    ims::test::press(second->btn_add);
    QCOMPARE(second->category_table->rows().size(), std::size_t(2));
    QCOMPARE(first->category_table->rows().size(), std::size_t(1));
    // Every dialog stands over the screen whose action raised it.
    QCOMPARE(shop.dialogs.calls.size(), std::size_t(2));
    QCOMPARE(shop.dialogs.calls[0].owner, first->root);
    expect_last_dialog(shop.dialogs, second->root, DialogCall::Info, "Success",
                       "Category Added Successfully");
}

void DashboardTest::logout_under_a_screens_first_dialog_data() {
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("table");
    QTest::newRow("store") << QString("store") << QString("storeinfo");
    QTest::newRow("employee") << QString("employee") << QString("employee");
    QTest::newRow("supplier") << QString("supplier") << QString("supplier");
    QTest::newRow("category") << QString("category") << QString("category");
    QTest::newRow("product") << QString("product") << QString("product");
}

// A screen whose first refill fails shows the database error report while it is being built;
// Logout pressed meanwhile (as the accessibility bus can) closes the dashboard and the screen
// under that dialog. The building stops, and nothing of the screen is touched after.
void DashboardTest::logout_under_a_screens_first_dialog() {
    QFETCH(QString, screen);
    QFETCH(QString, table);
    ShopFolder shop;
    shop.exec("DROP TABLE " + table.toStdString());
    ims::test::Desk desk;
    IMS* d = desk.dashboard;
    ims::kit::set_dialog_seam(nullptr);  // the real message boxes
    QPointer<QPushButton> logout = d->title_bar.logout;
    QString shown;
    QObject scope;
    QTimer::singleShot(0, &scope, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (auto* message = qobject_cast<QMessageBox*>(box)) shown = message->text();
        if (logout) logout->click();
    });
    QTimer::singleShot(5000, &scope, [] {  // never wait for a person
        if (QWidget* box = QApplication::activeModalWidget()) box->close();
    });
    const QMap<QString, QPushButton*> buttons = {{"store", d->btn_store},
                                                 {"employee", d->btn_employee},
                                                 {"supplier", d->btn_supplier},
                                                 {"category", d->btn_category},
                                                 {"product", d->btn_product}};
    ims::test::StderrCapture err;
    QTest::mouseClick(buttons[screen], Qt::LeftButton);
    const QString diagnostics = err.text();
    QCOMPARE(shown, "Error due to : no such table: " + table);
    QCOMPARE(diagnostics,
             "ims: " + screen + " screen: the window closed while its dialog was open\n");
    flush_deletes();
    QVERIFY(desk.root.isNull());
    QVERIFY(!desk.owner.isNull());  // the login window stays
    QCOMPARE(ims::kit::runner_depth(), 0);
}

void DashboardTest::tells_of_a_shop_made_without_a_table_data() {
    QTest::addColumn<bool>("server");
    QTest::newRow("ims.db") << false;
    QTest::newRow("on a server") << true;
}

// A shop an earlier version made has no committed_bill: the dashboard says so once, with the
// command that adds it, and no more once it has run.
void DashboardTest::tells_of_a_shop_made_without_a_table() {
    QFETCH(bool, server);
    ShopFolder shop(ShopFolder::Full, server ? ShopFolder::Where::server : ShopFolder::Where::file);
    shop.exec(R"(DROP TABLE "committed_bill")");
    const QString folder = QDir(shop.path()).absolutePath();
    {
        ims::test::Desk desk;
        ims::test::expect_one_dialog(
            shop.dialogs, desk.root, DialogCall::Info, QStringLiteral("Upgrade needed"),
            "This shop was made by an earlier version of the program: its database lacks the "
            "table committed_bill, which this version needs. To add it (nothing else changes), "
            "run:\n\nims-setup --upgrade " +
                folder);
    }
    // The shop's folder is the working directory, whose ims.ini names the shop's server.
    if (server) ims::add_server_setting(shop.file("ims.ini").toStdString(), shop.place().server);
    QCOMPARE(ims::upgrade_shop(shop.path().toStdString()),
             std::vector<std::string>{"committed_bill"});
    QVERIFY(shop.rows(R"(SELECT * FROM "committed_bill")").empty());
    shop.dialogs.clear();
    {
        ims::test::Desk desk;
        QCOMPARE(shop.dialogs.calls.size(), std::size_t{0});
    }
    if (!server) return;
    // A server shop made before the searches kept their folds: told the same way.
    shop.exec(R"(ALTER TABLE "product" DROP COLUMN "name_folded")");
    shop.exec(R"(DROP STATISTICS "product_Supplier_folded")");
    {
        ims::test::Desk desk;
        ims::test::expect_one_dialog(
            shop.dialogs, desk.root, DialogCall::Info, QStringLiteral("Upgrade needed"),
            "This shop was made by an earlier version of the program: its database lacks the "
            "column name_folded of the table product, the statistics product_Supplier_folded, "
            "which this version needs. To add them (nothing else changes), run:\n\n"
            "ims-setup --upgrade " +
                folder);
    }
    const ims::AddedParts added = ims::upgrade_shop_parts(shop.path().toStdString());
    QCOMPARE(added.folds.size(), std::size_t{1});
    QCOMPARE(added.statistics.size(), std::size_t{1});
    shop.dialogs.clear();
    {
        ims::test::Desk desk;
        QCOMPARE(shop.dialogs.calls.size(), std::size_t{0});
    }
}

QTEST_MAIN(DashboardTest)
#include "test_dashboard.moc"

// The back-office screens on a database that lacks one of its columns (dropped by another
// program, or a file made by hand): every statement that names the column fails with SQLite's
// own "no such column" through the database error report, and nothing is written. A missing
// column never reads as its own name, which would show that name in every cell, match every row
// of a search, or make a Delete or an Update of one clicked row reach every row.
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "admin/category.h"
#include "admin/employee.h"
#include "admin/product.h"
#include "admin/store.h"
#include "admin/supplier.h"
#include "data/passwords.h"
#include "data/schema.h"
#include "support/screens.h"
#include "support/shop.h"

using ims::Row;
using ims::test::choose;
using ims::test::click_row;
using ims::test::DialogCall;
using ims::test::expect_one_dialog;
using ims::test::press;
using ims::test::ScreenWindow;
using ims::test::ShopFolder;
using ims::test::type_into;

namespace {

// Two rows in each of the five tables.
void stock_the_shop(ShopFolder& shop) {
    shop.add_employee("E1", ims::hash_password("pw"), "Admin");
    shop.add_employee("E2", ims::hash_password("pw"), "Employee");
    shop.exec(
        "INSERT INTO storeinfo (sid, store_name, license, address) VALUES"
        " ('2', 'Second Shop', 'LIC-002', 'Far Street\n');"
        "INSERT INTO category (name) VALUES ('Tea'), ('Rice');"
        "INSERT INTO supplier (invoice, name, contact, \"desc\") VALUES"
        " ('S1', 'Acme', '555', 'Dry goods\n'), ('S2', 'Brill', '556', 'Drinks\n');");
    shop.add_product("Rice", "2", "10");
    shop.add_product("Tea", "3", "4");
}

// One screen as the test drives it: its window, its record table, and its buttons by the action
// they run. Search and a typed field take the case's texts.
struct Screen {
    std::shared_ptr<void> window;
    QWidget* root = nullptr;  // the window its dialogs are shown over
    ims::kit::RecordTable* table = nullptr;
    std::function<void(const QString& action, const QString& by, const QString& text)> act;
};

template <class S>
std::shared_ptr<ScreenWindow<S>> open_window() {
    return std::make_shared<ScreenWindow<S>>();
}

Screen open_screen(const QString& name) {
    if (name == "employee") {
        auto w = open_window<employeeClass>();
        employeeClass* s = w->screen;
        return {w, w->root, s->EmployeeTable,
                [s](const QString& action, const QString& by, const QString& text) {
                    if (action == "Delete") return press(s->btn_delete);
                    choose(s->var_searchby.widget(), by);
                    type_into(s->var_searchtxt, text);
                    press(s->btn_search);
                }};
    }
    if (name == "supplier") {
        auto w = open_window<supplierClass>();
        supplierClass* s = w->screen;
        return {w, w->root, s->SupplierTable,
                [s](const QString& action, const QString&, const QString& text) {
                    if (action == "Clear") return press(s->btn_clear);
                    type_into(s->var_name, text);
                    press(s->btn_update);
                }};
    }
    if (name == "category") {
        auto w = open_window<categoryClass>();
        categoryClass* s = w->screen;
        return {w, w->root, s->category_table,
                [s](const QString& action, const QString&, const QString& text) {
                    if (action == "Delete") return press(s->btn_delete);
                    type_into(s->var_name, text);
                    press(s->btn_add);
                }};
    }
    if (name == "product") {
        auto w = open_window<productClass>();
        productClass* s = w->screen;
        return {w, w->root, s->product_table,
                [s](const QString& action, const QString& by, const QString& text) {
                    if (action == "Update") {
                        type_into(s->var_price, text);
                        return press(s->btn_update);
                    }
                    choose(s->var_searchby.widget(), by);
                    type_into(s->var_searchtxt, text);
                    press(s->btn_search);
                }};
    }
    auto w = open_window<storeClass>();
    storeClass* s = w->screen;
    return {w, w->root, s->StoreTable,
            [s](const QString& action, const QString&, const QString& text) {
                if (action == "Update") {
                    type_into(s->var_name, text);
                    return press(s->btn_update);
                }
                type_into(s->var_searchtxt, text);
                press(s->btn_search);
            }};
}

std::vector<Row> shown_rows(const ims::kit::RecordTable* table) {
    std::vector<Row> rows;
    for (std::size_t i = 0; i < table->rows().size(); ++i) rows.push_back(table->rows().row(i));
    return rows;
}

}  // namespace

class MissingColumnTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ims::init_crypto(); }
    void reported_and_nothing_changed_data();
    void reported_and_nothing_changed();
};

void MissingColumnTest::reported_and_nothing_changed_data() {
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("drop");  // what takes the column away
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("by");    // a search's column choice
    QTest::addColumn<QString>("text");  // a search's text, or what is typed before the action
    // The integer keys are the table's primary key, which SQLite cannot drop: the table is made
    // again without it.
    const auto without = [](const QString& table, const QString& kept) {
        return QStringLiteral(
                   "CREATE TABLE t2 (%2); INSERT INTO t2 SELECT %2 FROM %1;"
                   "DROP TABLE %1; ALTER TABLE t2 RENAME TO %1;")
            .arg(table, kept);
    };
    const auto drop = [](const QString& table, const QString& column) {
        return QStringLiteral("ALTER TABLE %1 DROP COLUMN \"%2\"").arg(table, column);
    };
    QTest::newRow("employee eid, Delete") << "employee"
                                          << "employee"
                                          << "eid" << drop("employee", "eid") << "Delete"
                                          << ""
                                          << "";
    QTest::newRow("employee email, Search") << "employee"
                                            << "employee"
                                            << "email" << drop("employee", "email") << "Search"
                                            << "Email"
                                            << "mai";
    QTest::newRow("supplier invoice, Update")
        << "supplier"
        << "supplier"
        << "invoice" << drop("supplier", "invoice") << "Update"
        << ""
        << "Changed";
    QTest::newRow("supplier desc, Clear") << "supplier"
                                          << "supplier"
                                          << "desc" << drop("supplier", "desc") << "Clear"
                                          << ""
                                          << "";
    QTest::newRow("category cid, Delete") << "category"
                                          << "category"
                                          << "cid" << without("category", "name") << "Delete"
                                          << ""
                                          << "";
    QTest::newRow("category name, Add") << "category"
                                        << "category"
                                        << "name" << without("category", "cid") << "Add"
                                        << ""
                                        << "Snacks";
    QTest::newRow("product pid, Update")
        << "product"
        << "product"
        << "pid" << without("product", "Category, Supplier, name, price, qty, status") << "Update"
        << ""
        << "9.99";
    QTest::newRow("product price, Search") << "product"
                                           << "product"
                                           << "price" << drop("product", "price") << "Search"
                                           << "Name"
                                           << "Ri";
    QTest::newRow("store sid, Update") << "store"
                                       << "storeinfo"
                                       << "sid" << drop("storeinfo", "sid") << "Update"
                                       << ""
                                       << "Changed";
    QTest::newRow("store license, Search") << "store"
                                           << "storeinfo"
                                           << "license" << drop("storeinfo", "license") << "Search"
                                           << ""
                                           << "1";
}

void MissingColumnTest::reported_and_nothing_changed() {
    QFETCH(QString, screen);
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QString, drop);
    QFETCH(QString, action);
    QFETCH(QString, by);
    QFETCH(QString, text);
    ShopFolder shop;
    stock_the_shop(shop);
    const QString report = QStringLiteral("Error due to : no such column: ") + column;
    const std::string all = "SELECT * FROM " + table.toStdString();

    // The screen was opened and its first row clicked while the column was there.
    Screen open = open_screen(screen);
    QVERIFY2(shop.dialogs.calls.empty(), qPrintable(shop.dialogs.last().text));
    click_row(open.table, 0);
    const std::vector<Row> listed = shown_rows(open.table);
    QCOMPARE(listed.size(), std::size_t{2});

    shop.exec(drop.toStdString());
    const std::vector<Row> stored = shop.rows(all);
    QCOMPARE(stored.size(), std::size_t{2});
    shop.dialogs.answers = {true};  // a Delete that got as far as its question goes ahead
    open.act(action, by, text);
    expect_one_dialog(shop.dialogs, open.root, DialogCall::Error, QStringLiteral("Error"), report);
    QCOMPARE(shop.rows(all), stored);
    QCOMPARE(shown_rows(open.table), listed);

    // A screen opened now reports the same and lists nothing.
    shop.dialogs.clear();
    Screen again = open_screen(screen);
    expect_one_dialog(shop.dialogs, again.root, DialogCall::Error, QStringLiteral("Error"), report);
    QVERIFY(again.table->rows().empty());
    QCOMPARE(shop.rows(all), stored);
}

QTEST_MAIN(MissingColumnTest)
#include "test_faults_columns.moc"

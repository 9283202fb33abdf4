// The store information screen: its layout, Update on the loaded row only, Clear, the search by
// exact store ID, and what an update does to the next bill.
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "admin/store.h"
#include "data/schema.h"
#include "kit/form.h"
#include "pos/billing.h"
#include "support/screens.h"
#include "support/shop.h"

using ims::Row;
using ims::test::click_row;
using ims::test::DialogCall;
using ims::test::expect_one_dialog;
using ims::test::press;
using ims::test::ScreenWindow;
using ims::test::ShopFolder;
using ims::test::type_into;

namespace {

using Store = ScreenWindow<storeClass>;

std::vector<Row> stores(const ShopFolder& shop) {
    return shop.rows("SELECT sid, store_name, license, address FROM storeinfo");
}

void add_store(const ShopFolder& shop, const Row& row) {
    shop.add_row(ims::Table::storeinfo, row);
}

}  // namespace

class StoreTest : public QObject {
    Q_OBJECT
private slots:
    void layout();
    void update_needs_a_loaded_row();
    void loaded_row_updated_unchanged_stays_byte_for_byte();
    void update_writes_every_field_and_keeps_the_form();
    void emptied_name_heads_the_next_bill_with_an_empty_line();
    void row_removed_meanwhile_is_invalid();
    void search_by_exact_store_id();
    void clear_resets_form_and_search_and_refills();
    void missing_table_is_reported_and_the_screen_works_on();
};

void StoreTest::layout() {
    ShopFolder shop;
    Store w;
    storeClass* s = w.screen;
    // Tab walks the controls in the order they were made.
    QCOMPARE(ims::test::tab_order(w.root),
             QStringList({"Search Store ID", "Search", "Store ID", "Name", "License No", "Address",
                          "Update", "Clear", "Store Details"}));
    QCOMPARE(w.root->windowTitle(), QString("Inventory Management System"));
    QCOMPARE(s->var_store_id.widget()->geometry().topLeft(), QPoint(180, 80));
    QVERIFY(s->var_store_id.widget()->isReadOnly());
    QCOMPARE(s->var_searchtxt.widget()->geometry(),
             QRect(750, 80, 160, s->var_searchtxt.widget()->height()));
    QCOMPARE(s->btn_search->geometry(), QRect(920, 79, 100, 30));
    QCOMPARE(s->btn_update->geometry(), QRect(300, 370, 110, 35));
    QCOMPARE(s->btn_clear->geometry(), QRect(420, 370, 110, 35));
    QCOMPARE(s->txt_store_address->geometry(), QRect(180, 200, 460, 120));
    QCOMPARE(s->var_license.widget()->accessibleName(), QString("License No"));
    // Two labels read "Store ID": the search field is the one named for searching.
    QCOMPARE(s->var_store_id.widget()->accessibleName(), QString("Store ID"));
    QCOMPARE(s->var_searchtxt.widget()->accessibleName(), QString("Search Store ID"));
    QCOMPARE(s->StoreTable->parentWidget()->geometry(), QRect(660, 120, 360, 350));
    const QStringList headings = {"Store ID.", "Store Name", "Store License", "Address"};
    for (int i = 0; i < headings.size(); ++i)
        QCOMPARE(s->StoreTable->model()->headerData(i, Qt::Horizontal).toString(), headings[i]);
    // The widths given; the table shares them out (test_readable).
    QCOMPARE(s->StoreTable->columns()[0].width, 90);
    // Opening shows every store row and an empty form.
    QCOMPARE(s->StoreTable->rows(), stores(shop));
    QCOMPARE(s->var_store_id.get(), std::string());
    QCOMPARE(ims::kit::area_value(s->txt_store_address), std::string("\n"));
    bool title = false;
    for (QLabel* l : w.root->findChildren<QLabel*>())
        if (l->text() == "Store Details") title = l->geometry() == QRect(50, 10, 980, 40);
    QVERIFY(title);
    QVERIFY(shop.dialogs.calls.empty());
}

void StoreTest::update_needs_a_loaded_row() {
    ShopFolder shop;
    Store w;
    storeClass* s = w.screen;
    const auto before = stores(shop);
    type_into(s->var_name, "Typed");
    type_into(s->var_license, "L");
    type_into(s->txt_store_address, "Somewhere");
    for (int round = 0; round < 2; ++round) {  // right after opening, then after Clear
        shop.dialogs.clear();
        press(s->btn_update);
        expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error",
                          "Store ID. must be required");
        QCOMPARE(stores(shop), before);
        click_row(s->StoreTable, 0);
        press(s->btn_clear);
    }
    // The store ID cannot be typed into.
    QTest::keyClicks(s->var_store_id.widget(), "1");
    QCOMPARE(s->var_store_id.get(), std::string());
}

void StoreTest::loaded_row_updated_unchanged_stays_byte_for_byte() {
    ShopFolder shop;
    const std::vector<std::string> addresses = {"12 Market Street\nTown\n", "\n", "Tab\there  \n",
                                                "One line\n\n"};
    for (const std::string& address : addresses) {
        shop.exec("DELETE FROM storeinfo");
        add_store(shop, {"007", "  Mart ", "", address});
        Store w;
        click_row(w.screen->StoreTable, 0);
        QCOMPARE(w.screen->var_store_id.get(), std::string("007"));  // the cell's exact text
        QCOMPARE(w.screen->var_name.get(), std::string("  Mart "));
        for (int i = 0; i < 2; ++i) {
            shop.dialogs.clear();
            press(w.screen->btn_update);
            expect_one_dialog(shop.dialogs, w.root, DialogCall::Info, "Success",
                              "Store Info Updated Successfully");
            QCOMPARE(stores(shop), (std::vector<Row>{{"007", "  Mart ", "", address}}));
        }
    }
}

void StoreTest::update_writes_every_field_and_keeps_the_form() {
    ShopFolder shop;
    add_store(shop, {"2", "Second", "L2", "Two\n"});
    Store w;
    storeClass* s = w.screen;
    click_row(s->StoreTable, 1);
    type_into(s->var_name, "New Name");
    type_into(s->var_license, "");
    type_into(s->txt_store_address, "Road 1");  // typed as one line: one line break after it
    press(s->btn_update);
    expect_one_dialog(shop.dialogs, w.root, DialogCall::Info, "Success",
                      "Store Info Updated Successfully");
    QCOMPARE(stores(shop),
             (std::vector<Row>{{"1", "Brelvane Mart", "LIC-001", "12 Market Street\n"},
                               {"2", "New Name", "", "Road 1\n"}}));
    // The table is refilled, the form keeps its values.
    QCOMPARE(s->StoreTable->rows(), stores(shop));
    QCOMPARE(s->var_store_id.get(), std::string("2"));
    QCOMPARE(s->var_name.get(), std::string("New Name"));
    QCOMPARE(ims::kit::area_value(s->txt_store_address), std::string("Road 1\n"));
}

void StoreTest::emptied_name_heads_the_next_bill_with_an_empty_line() {
    ShopFolder shop;
    const std::string pid = shop.add_product("Soap", "2.5", "10");
    {
        Store w;
        click_row(w.screen->StoreTable, 0);
        type_into(w.screen->var_name, "");
        press(w.screen->btn_update);
        expect_one_dialog(shop.dialogs, w.root, DialogCall::Info, "Success",
                          "Store Info Updated Successfully");
    }
    QCOMPARE(stores(shop).at(0).at(1), std::string());
    shop.dialogs.clear();
    ims::test::Till till;
    till.sell(pid, "1");
    till.customer("Ann", "555");
    till.generate();
    expect_one_dialog(shop.dialogs, till.root, DialogCall::Info, "Saved",
                      "Bill have been generated/Save in Backend");
    QVERIFY(till.area().starts_with("\n\n12 Market Street\n"));
}

void StoreTest::row_removed_meanwhile_is_invalid() {
    ShopFolder shop;
    Store w;
    click_row(w.screen->StoreTable, 0);
    shop.exec("DELETE FROM storeinfo WHERE sid = '1'");
    press(w.screen->btn_update);
    expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error", "Invalid Store ID.");
    QVERIFY(stores(shop).empty());
    QCOMPARE(w.screen->StoreTable->rows().size(), std::size_t(1));  // no refill
}

void StoreTest::search_by_exact_store_id() {
    ShopFolder shop;
    add_store(shop, {"12", "Twelve", "L12", "Far\n"});
    add_store(shop, {"1 ", "Spaced", "", "\n"});
    Store w;
    storeClass* s = w.screen;
    click_row(s->StoreTable, 0);
    type_into(s->var_name, "Edited");
    struct Case {
        QString text;
        QString error;    // empty: the search finds a row
        std::string sid;  // the one row then shown
    };
    const QList<Case> cases = {
        {"12", "", "12"},
        {"1", "", "1"},
        {"2", "No record found", ""},  // a part of an ID finds nothing
        {"1 ", "", "1 "},
        {"", "Store ID. should be required", ""},
        {"%", "No record found", ""},
    };
    for (const Case& c : cases) {
        shop.dialogs.clear();
        const std::vector<Row> shown = s->StoreTable->rows();
        type_into(s->var_searchtxt, c.text);
        press(s->btn_search);
        if (c.error.isEmpty()) {
            QVERIFY2(shop.dialogs.calls.empty(), qPrintable(shop.dialogs.last().text));
            QCOMPARE(s->StoreTable->rows().size(), std::size_t(1));
            QCOMPARE(s->StoreTable->rows()[0][0], c.sid);
        } else {
            expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error", c.error);
            QCOMPARE(s->StoreTable->rows(), shown);  // the table goes on showing what it showed
        }
        // The form is never touched, the search text stays.
        QCOMPARE(s->var_store_id.get(), std::string("1"));
        QCOMPARE(s->var_name.get(), std::string("Edited"));
        QCOMPARE(s->var_searchtxt.get(), c.text.toStdString());
    }
}

void StoreTest::clear_resets_form_and_search_and_refills() {
    ShopFolder shop;
    Store w;
    storeClass* s = w.screen;
    click_row(s->StoreTable, 0);
    type_into(s->var_searchtxt, "1");
    press(s->btn_search);
    add_store(shop, {"2", "Two", "", "\n"});
    press(s->btn_clear);
    QVERIFY(shop.dialogs.calls.empty());
    QCOMPARE(s->var_store_id.get(), std::string());
    QCOMPARE(s->var_name.get(), std::string());
    QCOMPARE(s->var_license.get(), std::string());
    QCOMPARE(s->var_searchtxt.get(), std::string());
    QCOMPARE(ims::kit::area_value(s->txt_store_address), std::string("\n"));
    QCOMPARE(s->StoreTable->rows(), stores(shop));
    QVERIFY(!s->StoreTable->focused_row());
}

void StoreTest::missing_table_is_reported_and_the_screen_works_on() {
    ShopFolder shop;
    shop.exec("ALTER TABLE storeinfo RENAME TO kept");
    Store w;
    expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error",
                      "Error due to : no such table: storeinfo");
    QVERIFY(w.screen->StoreTable->rows().empty());
    shop.exec("ALTER TABLE kept RENAME TO storeinfo");
    press(w.screen->btn_clear);
    QCOMPARE(w.screen->StoreTable->rows().size(), std::size_t(1));
}

QTEST_MAIN(StoreTest)
#include "test_store.moc"

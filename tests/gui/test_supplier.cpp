// The supplier screen: its layout, Save / Update / Delete with their differently worded checks,
// a copy under a new invoice number, the search by exact invoice number, and descriptions that
// come back exactly as stored.
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "admin/supplier.h"
#include "data/schema.h"
#include "kit/form.h"
#include "support/screens.h"
#include "support/shop.h"

using ims::Row;
using ims::test::click_row;
using ims::test::DialogCall;
using ims::test::expect_last_dialog;
using ims::test::expect_one_dialog;
using ims::test::press;
using ims::test::row_index;
using ims::test::ScreenWindow;
using ims::test::ShopFolder;
using ims::test::type_into;

namespace {

using Supplier = ScreenWindow<supplierClass>;

std::vector<Row> suppliers(const ShopFolder& shop) {
    return shop.rows("SELECT invoice, name, contact, \"desc\" FROM supplier");
}

void add_supplier(const ShopFolder& shop, const Row& row) {
    shop.add_row(ims::Table::supplier, row);
}

std::vector<std::string> invoices_shown(const supplierClass* s) {
    std::vector<std::string> shown;
    for (const Row& r : s->SupplierTable->rows()) shown.push_back(r.at(0));
    return shown;
}

}  // namespace

class SupplierTest : public QObject {
    Q_OBJECT
private slots:
    void layout();
    void save_tests_only_an_empty_and_a_taken_invoice();
    void empty_invoice_messages_differ_by_button();
    void update_and_delete_need_an_existing_invoice();
    void copy_under_a_new_invoice_leaves_the_original();
    void search_by_exact_invoice();
    void loaded_description_is_stored_back_unchanged();
};

void SupplierTest::layout() {
    ShopFolder shop;
    add_supplier(shop, {"INV1", "Acme", "555", "Tea\n"});
    Supplier w;
    supplierClass* s = w.screen;
    // Tab walks the controls in the order they were made.
    QCOMPARE(ims::test::tab_order(w.root),
             QStringList({"Search Invoice No.", "Search", "Invoice No.", "Name", "Contact",
                          "Description", "Save", "Update", "Delete", "Clear", "Supplier Details"}));
    QCOMPARE(w.root->windowTitle(), QString("Inventory Management System"));
    QCOMPARE(s->var_searchtxt.widget()->geometry(),
             QRect(750, 80, 160, s->var_searchtxt.widget()->height()));
    QCOMPARE(s->btn_search->geometry(), QRect(920, 79, 100, 30));
    const QList<std::pair<QLineEdit*, QString>> fields = {
        {s->var_sup_invoice.widget(), "Invoice No."},
        {s->var_name.widget(), "Name"},
        {s->var_contact.widget(), "Contact"}};
    for (int i = 0; i < fields.size(); ++i) {
        QCOMPARE(fields[i].first->geometry().topLeft(), QPoint(180, 80 + 40 * i));
        QCOMPARE(fields[i].first->width(), 180);
        QCOMPARE(fields[i].first->accessibleName(), fields[i].second);
    }
    QCOMPARE(s->txt_desc->geometry(), QRect(180, 200, 460, 120));
    QCOMPARE(s->txt_desc->accessibleName(), QString("Description"));
    // Two labels read "Invoice No.": the search field is the one named for searching.
    QCOMPARE(s->var_searchtxt.widget()->accessibleName(), QString("Search Invoice No."));
    const QList<QPushButton*> buttons = {s->btn_add, s->btn_update, s->btn_delete, s->btn_clear};
    const QStringList texts = {"Save", "Update", "Delete", "Clear"};
    for (int i = 0; i < buttons.size(); ++i) {
        QCOMPARE(buttons[i]->geometry(), QRect(180 + 120 * i, 370, 110, 35));
        QCOMPARE(buttons[i]->text(), texts[i]);
    }
    QCOMPARE(s->SupplierTable->parentWidget()->geometry(), QRect(660, 120, 360, 350));
    const QStringList headings = {"Invoice No.", "Name", "Contact", "Description"};
    QCOMPARE(s->SupplierTable->model()->columnCount(), headings.size());
    for (int i = 0; i < headings.size(); ++i)
        QCOMPARE(s->SupplierTable->model()->headerData(i, Qt::Horizontal).toString(), headings[i]);
    // The widths given; the table shares them out (test_readable).
    QCOMPARE(s->SupplierTable->columns()[0].width, 90);
    QCOMPARE(s->SupplierTable->rows(), suppliers(shop));
    int labels = 0;
    bool title = false;
    for (QLabel* l : w.root->findChildren<QLabel*>()) {
        if (l->text() == "Invoice No.") ++labels;  // one for the search, one for the form
        if (l->text() == "Supplier Details") title = l->geometry() == QRect(50, 10, 980, 40);
    }
    QCOMPARE(labels, 2);
    QVERIFY(title);
    QVERIFY(shop.dialogs.calls.empty());
}

void SupplierTest::save_tests_only_an_empty_and_a_taken_invoice() {
    ShopFolder shop;
    Supplier w;
    supplierClass* s = w.screen;
    type_into(s->var_name, "Acme");
    type_into(s->txt_desc, "Tea and coffee");
    struct Case {
        QString invoice;
        QString title, text;
    };
    const QList<Case> cases = {
        {"", "Error", "Invoice must be required"},
        {" ", "Success", "Supplier Added Successfully"},  // a single space is a number
        {" ", "Error", "Invoice No. already assigned, try different"},  // Save again
        {"7", "Success", "Supplier Added Successfully"},                // the same name again
        {"07", "Success", "Supplier Added Successfully"},
    };
    for (const Case& c : cases) {
        shop.dialogs.clear();
        type_into(s->var_sup_invoice, c.invoice);
        press(s->btn_add);
        expect_one_dialog(shop.dialogs, w.root,
                          c.title == "Error" ? DialogCall::Error : DialogCall::Info, c.title,
                          c.text);
        QCOMPARE(s->var_sup_invoice.get(), c.invoice.toStdString());  // the form stays
        QCOMPARE(ims::kit::area_value(s->txt_desc), std::string("Tea and coffee\n"));
    }
    QCOMPARE(suppliers(shop), (std::vector<Row>{{" ", "Acme", "", "Tea and coffee\n"},
                                                {"7", "Acme", "", "Tea and coffee\n"},
                                                {"07", "Acme", "", "Tea and coffee\n"}}));
    QCOMPARE(s->SupplierTable->rows(), suppliers(shop));
    // An empty description area stores a single line break.
    type_into(s->var_sup_invoice, "8");
    type_into(s->txt_desc, "");
    press(s->btn_add);
    QCOMPARE(suppliers(shop).back(), (Row{"8", "Acme", "", "\n"}));
}

void SupplierTest::empty_invoice_messages_differ_by_button() {
    ShopFolder shop;
    add_supplier(shop, {"1", "Acme", "", "\n"});
    Supplier w;
    supplierClass* s = w.screen;
    const QList<std::pair<QPushButton*, QString>> cases = {
        {s->btn_add, "Invoice must be required"},
        {s->btn_update, "Invoice no. must be required"},
        {s->btn_delete, "Invoice no. must be required"},
        {s->btn_search, "Invoice No. should be required"},
    };
    for (int round = 0; round < 2; ++round) {  // right after opening, then after Clear
        for (const auto& [button, text] : cases) {
            shop.dialogs.clear();
            press(button);
            expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error", text);
        }
        click_row(s->SupplierTable, 0);
        type_into(s->var_searchtxt, "1");
        press(s->btn_clear);
        QCOMPARE(s->var_searchtxt.get(), std::string());
    }
    QCOMPARE(suppliers(shop), (std::vector<Row>{{"1", "Acme", "", "\n"}}));
}

void SupplierTest::update_and_delete_need_an_existing_invoice() {
    ShopFolder shop;
    add_supplier(shop, {"INV1", "Acme", "555", "Tea\n"});
    Supplier w;
    supplierClass* s = w.screen;
    for (QPushButton* button : {s->btn_update, s->btn_delete}) {
        for (const char* invoice : {"INV2", "inv1", "INV1 ", "INV"}) {
            shop.dialogs.clear();
            type_into(s->var_sup_invoice, invoice);
            press(button);
            expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error",
                              "Invalid Invoice No.");
        }
    }
    QCOMPARE(suppliers(shop), (std::vector<Row>{{"INV1", "Acme", "555", "Tea\n"}}));
}

void SupplierTest::copy_under_a_new_invoice_leaves_the_original() {
    ShopFolder shop;
    add_supplier(shop, {"100", "Acme", "555", "Tea\nCoffee\n"});
    add_supplier(shop, {"200", "Best", "777", "Rice\n"});
    Supplier w;
    supplierClass* s = w.screen;
    click_row(s->SupplierTable, 0);
    type_into(s->var_sup_invoice, "101");
    press(s->btn_add);
    expect_one_dialog(shop.dialogs, w.root, DialogCall::Info, "Success",
                      "Supplier Added Successfully");
    QCOMPARE(suppliers(shop), (std::vector<Row>{{"100", "Acme", "555", "Tea\nCoffee\n"},
                                                {"200", "Best", "777", "Rice\n"},
                                                {"101", "Acme", "555", "Tea\nCoffee\n"}}));
    // Update with a number that another row bears changes that row, not the clicked one.
    type_into(s->var_sup_invoice, "200");
    type_into(s->var_name, "");
    press(s->btn_update);
    expect_last_dialog(shop.dialogs, w.root, DialogCall::Info, "Success",
                       "Supplier Updated Successfully");
    QCOMPARE(suppliers(shop), (std::vector<Row>{{"100", "Acme", "555", "Tea\nCoffee\n"},
                                                {"200", "", "555", "Tea\nCoffee\n"},
                                                {"101", "Acme", "555", "Tea\nCoffee\n"}}));
    QCOMPARE(s->SupplierTable->rows(), suppliers(shop));
    QCOMPARE(s->var_sup_invoice.get(), std::string("200"));  // the form stays as it was
}

void SupplierTest::search_by_exact_invoice() {
    ShopFolder shop;
    for (const char* invoice : {"12345", "123", "1 ", "%"})
        add_supplier(shop, {invoice, "S", "", "\n"});
    Supplier w;
    supplierClass* s = w.screen;
    click_row(s->SupplierTable, 0);
    type_into(s->var_name, "Edited");
    struct Case {
        QString text;
        QString error;  // empty: the one row with that number is shown alone
    };
    const QList<Case> cases = {
        {"12345", ""},
        {"123", ""},
        {"1234", "No record found"},  // a part of a number finds nothing
        {"1", "No record found"},
        {"1 ", ""},
        {"%", ""},
        {"%5", "No record found"},
        {"", "Invoice No. should be required"},
    };
    for (const Case& c : cases) {
        shop.dialogs.clear();
        const std::vector<std::string> before = invoices_shown(s);
        type_into(s->var_searchtxt, c.text);
        press(s->btn_search);
        if (c.error.isEmpty()) {
            QVERIFY2(shop.dialogs.calls.empty(), qPrintable(shop.dialogs.last().text));
            QCOMPARE(invoices_shown(s), (std::vector<std::string>{c.text.toStdString()}));
        } else {
            expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error", c.error);
            QCOMPARE(invoices_shown(s), before);  // the table goes on showing what it showed
        }
        // The form is never touched; the search text stays.
        QCOMPARE(s->var_sup_invoice.get(), std::string("12345"));
        QCOMPARE(s->var_name.get(), std::string("Edited"));
        QCOMPARE(s->var_searchtxt.get(), c.text.toStdString());
    }
    // The narrowed table stays until the next refill.
    press(s->btn_update);
    QCOMPARE(s->SupplierTable->rows(), suppliers(shop));
}

void SupplierTest::loaded_description_is_stored_back_unchanged() {
    ShopFolder shop;
    const std::vector<std::string> descriptions = {
        "Tea\nCoffee\n",  "Tea\r\nCoffee\r\n", "\n",
        "Two breaks\n\n", "Tab\there  \n",     "<b>bold</b>\n"};
    for (const std::string& desc : descriptions) {
        shop.exec("DELETE FROM supplier");
        add_supplier(shop, {"007", "  Acme ", "", desc});
        Supplier w;
        click_row(w.screen->SupplierTable, 0);
        QCOMPARE(w.screen->var_sup_invoice.get(), std::string("007"));  // the cell's exact text
        QCOMPARE(w.screen->var_name.get(), std::string("  Acme "));
        for (int i = 0; i < 2; ++i) {
            shop.dialogs.clear();
            press(w.screen->btn_update);
            expect_one_dialog(shop.dialogs, w.root, DialogCall::Info, "Success",
                              "Supplier Updated Successfully");
            QCOMPARE(suppliers(shop), (std::vector<Row>{{"007", "  Acme ", "", desc}}));
        }
    }
    // A description typed as one line is stored with one line break after it.
    Supplier w;
    click_row(w.screen->SupplierTable, row_index(w.screen->SupplierTable, 0, "007"));
    type_into(w.screen->txt_desc, "Fresh fruit");
    press(w.screen->btn_update);
    QCOMPARE(suppliers(shop), (std::vector<Row>{{"007", "  Acme ", "", "Fresh fruit\n"}}));
}

QTEST_MAIN(SupplierTest)
#include "test_supplier.moc"

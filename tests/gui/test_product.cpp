// The product screen: its layout, the category and supplier lists read once at opening, Save
// with its three tests, Update and Delete on the clicked product alone, Clear, the row click,
// the search by category, supplier or name, a product sold by a till opened afterwards, and an
// Update whose form is older than the stored stock.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "admin/category.h"
#include "admin/product.h"
#include "kit/look.h"
#include "kit/screen.h"
#include "pos/billing.h"
#include "support/screens.h"
#include "support/shop.h"

using ims::Row;
using ims::test::choices;
using ims::test::choose;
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

using Product = ScreenWindow<productClass>;

const char* const kAll =
    R"(SELECT pid, "Category", "Supplier", name, price, qty, status FROM product)";

std::vector<Row> products(const ShopFolder& shop) {
    return shop.rows(kAll + shop.in_order());
}

// The product named name as the database holds it (all seven columns); empty when none is.
Row product_named(const ShopFolder& shop, const std::string& name) {
    for (const Row& r : products(shop))
        if (r[3] == name) return r;
    return {};
}

// A shop with two categories, two suppliers and three products.
void stock_the_shop(const ShopFolder& shop) {
    shop.exec(
        "INSERT INTO category (name) VALUES ('Fruit'), ('Soap');"
        "INSERT INTO supplier (invoice, name, contact, \"desc\") VALUES"
        " ('1', 'Acme', '', ''), ('2', 'Brill', '', '');"
        "INSERT INTO product (\"Category\", \"Supplier\", name, price, qty, status) VALUES"
        " ('Fruit', 'Acme', 'Apple', '1.5', '10', 'Active'),"
        " ('Fruit', 'Brill', 'Grape', '3', '4', 'Inactive'),"
        " ('Soap', 'Acme', 'Lemon Bar', '2', '7', 'Active')");
}

// Fills the form as a person would: the drop-downs by picking, the fields by typing.
void fill(productClass* s, const QString& cat, const QString& sup, const QString& name,
          const QString& price, const QString& qty, const QString& status = "Active") {
    choose(s->var_cat.widget(), cat);
    choose(s->var_sup.widget(), sup);
    type_into(s->var_name, name);
    type_into(s->var_price, price);
    type_into(s->var_qty, qty);
    choose(s->var_status.widget(), status);
}

// The seven form values in the order of a row, var_pid first.
Row form(const productClass* s) {
    return {s->var_pid,         s->var_cat.get(), s->var_sup.get(),   s->var_name.get(),
            s->var_price.get(), s->var_qty.get(), s->var_status.get()};
}

// A widget's place inside its bordered panel, from the panel's inner edge.
QRect in_panel(const QWidget* w) {
    return w->geometry().translated(-w->parentWidget()->contentsRect().topLeft());
}

}  // namespace

class ProductTest : public QObject {
    Q_OBJECT
private slots:
    void layout_and_opening_state();
    void lists_are_read_once_at_opening();
    void connection_that_cannot_be_opened_builds_nothing();
    void empty_category_table_offers_only_empty();
    void category_added_elsewhere_waits_for_a_new_screen();
    void save_tests_in_order_and_stores_texts_exactly();
    void clicked_row_renamed_and_saved_adds_a_new_product();
    void update_writes_whatever_the_form_holds();
    void update_and_delete_need_a_clicked_row();
    void product_deleted_elsewhere_is_invalid();
    void row_click_shows_texts_that_are_not_choices();
    void search_by_chosen_column();
    void saved_product_is_sold_by_a_till_opened_afterwards();
    void update_from_a_form_older_than_the_stock_writes_nothing();
    void two_screens_editing_one_product();
    void window_closing_under_a_report_while_building_data();
    void window_closing_under_a_report_while_building();
};

void ProductTest::layout_and_opening_state() {
    ShopFolder shop;
    stock_the_shop(shop);
    shop.exec("INSERT INTO category (name) VALUES ('Fruit')");  // a second Fruit stays listed
    Product w;
    productClass* s = w.screen;
    QCOMPARE(w.root->windowTitle(), QString("Inventory Management System"));
    // Tab walks the controls in the order they were made: the form, the search, the table.
    QCOMPARE(ims::test::tab_order(w.root),
             QStringList({"Category", "Supplier", "Name", "Price", "Quantity", "Status", "Save",
                          "Update", "Delete", "Clear", "Search by", "Search text", "Search",
                          "Manage Product Details"}));

    QCOMPARE(s->product_Frame->geometry(), QRect(10, 10, 450, 480));
    QCOMPARE(s->product_Frame->frameWidth(), 3);
    QCOMPARE(s->SearchFrame->geometry(), QRect(460, 10, 570, 80));
    QCOMPARE(s->SearchFrame->title(), QString("Search Product"));
    QCOMPARE(s->product_table->parentWidget()->geometry(), QRect(460, 100, 570, 390));

    struct Field {
        QWidget* widget;
        QString label;
        int y;
    };
    const QList<Field> fields = {
        {s->var_cat.widget(), "Category", 60},  {s->var_sup.widget(), "Supplier", 110},
        {s->var_name.widget(), "Name", 160},    {s->var_price.widget(), "Price", 210},
        {s->var_qty.widget(), "Quantity", 260}, {s->var_status.widget(), "Status", 310}};
    for (const Field& f : fields) {
        QCOMPARE(f.widget->parentWidget(), s->product_Frame);
        QCOMPARE(f.widget->accessibleName(), f.label);
        QCOMPARE(in_panel(f.widget).topLeft(), QPoint(150, f.y));
        QCOMPARE(f.widget->width(), 200);
        bool labelled = false;
        for (QLabel* l : s->product_Frame->findChildren<QLabel*>())
            // At x 30, moved a few pixels down from the field's top onto its text's line
            // (labels_stand_on_their_fields_line in test_readable looks at the line).
            if (l->text() == f.label)
                labelled =
                    in_panel(l).x() == 30 && in_panel(l).y() > f.y && in_panel(l).y() <= f.y + 8;
        QVERIFY2(labelled, qPrintable(f.label));
    }
    const QList<std::pair<QPushButton*, QString>> buttons = {{s->btn_add, "Save"},
                                                             {s->btn_update, "Update"},
                                                             {s->btn_delete, "Delete"},
                                                             {s->btn_clear, "Clear"}};
    for (int i = 0; i < buttons.size(); ++i) {
        QCOMPARE(buttons[i].first->text(), buttons[i].second);
        QCOMPARE(in_panel(buttons[i].first), QRect(10 + 110 * i, 400, 100, 40));
        QCOMPARE(buttons[i].first->cursor().shape(), Qt::PointingHandCursor);
    }
    QCOMPARE(s->btn_search->parentWidget(), s->SearchFrame);
    QCOMPARE(s->btn_search->size(), QSize(150, 30));

    const QStringList headings = {"P ID", "Category", "Supplier", "Name", "Price", "Qty", "Status"};
    QCOMPARE(s->product_table->model()->columnCount(), headings.size());
    for (int i = 0; i < headings.size(); ++i) {
        QCOMPARE(s->product_table->model()->headerData(i, Qt::Horizontal).toString(), headings[i]);
        // The widths given; the table shares them out (test_readable).
        QCOMPARE(s->product_table->columns()[static_cast<std::size_t>(i)].width, i == 0 ? 90 : 100);
    }

    // Opening: the lists in the database's order after "Select", the first choices shown, an
    // empty form and every product listed, whatever its status.
    QCOMPARE(choices(s->var_cat.widget()), QStringList({"Select", "Fruit", "Soap", "Fruit"}));
    QCOMPARE(choices(s->var_sup.widget()), QStringList({"Select", "Acme", "Brill"}));
    QCOMPARE(choices(s->var_status.widget()), QStringList({"Active", "Inactive"}));
    QCOMPARE(choices(s->var_searchby.widget()),
             QStringList({"Select", "Category", "Supplier", "Name"}));
    QCOMPARE(s->cat_list, choices(s->var_cat.widget()));
    QCOMPARE(s->sup_list, choices(s->var_sup.widget()));
    QCOMPARE(form(s), Row({"", "Select", "Select", "", "", "", "Active"}));
    QCOMPARE(s->var_searchby.get(), std::string("Select"));
    QCOMPARE(s->var_searchtxt.get(), std::string());
    QCOMPARE(s->product_table->rows(), products(shop));
    QVERIFY(s->var_cat.widget()->lineEdit()->isReadOnly());
    QVERIFY(shop.dialogs.calls.empty());
}

void ProductTest::lists_are_read_once_at_opening() {
    struct Case {
        const char* what;
        std::string arrange;
        QStringList cat, sup;
        QString report;  // the table the one database error report misses, or empty for none
    };
    const QList<Case> cases = {
        {"empty tables", "", {"Empty"}, {"Empty"}, ""},
        {"suppliers only",
         "INSERT INTO supplier (name) VALUES ('Acme')",
         {"Empty"},
         {"Select", "Acme"},
         ""},
        {"no category table: the suppliers are not read",
         "INSERT INTO supplier (name) VALUES ('Acme'); DROP TABLE category",
         {"Empty"},
         {"Empty"},
         "category"},
        {"no supplier table: the categories stay",
         "INSERT INTO category (name) VALUES ('Tea'); DROP TABLE supplier",
         {"Select", "Tea"},
         {"Empty"},
         "supplier"},
    };
    for (const Case& c : cases) {
        ShopFolder shop;
        shop.add_product("Apple", "1", "2");
        if (!c.arrange.empty()) shop.exec(c.arrange);
        Product w;
        productClass* s = w.screen;
        QVERIFY2(s->cat_list == c.cat, c.what);
        QVERIFY2(s->sup_list == c.sup, c.what);
        QVERIFY2(choices(s->var_cat.widget()) == c.cat, c.what);
        QCOMPARE(s->var_cat.get(), c.cat.first().toStdString());
        QCOMPARE(s->var_sup.get(), c.sup.first().toStdString());
        if (c.report.isEmpty()) {
            QVERIFY2(shop.dialogs.calls.empty(), c.what);
        } else {
            expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error",
                              QString::fromStdString("Error due to : " +
                                                     shop.missing_table(c.report.toStdString())));
        }
        // The building went on: every product is listed.
        QCOMPARE(s->product_table->rows().size(), std::size_t(1));
    }
}

void ProductTest::connection_that_cannot_be_opened_builds_nothing() {
    ShopFolder shop(ShopFolder::Pictures);
    QVERIFY(QDir().mkdir("ims.db"));  // a folder where the database should be
    ims::test::StderrCapture err;
    Product w;
    const QString diagnostics = err.text();
    QVERIFY(w.screen != nullptr);
    QVERIFY(w.root->findChildren<QWidget*>().isEmpty());
    QVERIFY(w.root->isVisible());
    QVERIFY(shop.dialogs.calls.empty());
    QCOMPARE(diagnostics.count('\n'), 1);
    QVERIFY(diagnostics.startsWith("ims: product screen: "));
}

void ProductTest::empty_category_table_offers_only_empty() {
    ShopFolder shop;
    shop.exec("INSERT INTO supplier (name) VALUES ('Acme')");
    Product w;
    productClass* s = w.screen;
    QCOMPARE(choices(s->var_cat.widget()), QStringList({"Empty"}));
    QCOMPARE(s->var_cat.get(), std::string("Empty"));

    choose(s->var_sup.widget(), "Acme");
    type_into(s->var_name, "Soap");
    press(s->btn_add);
    expect_one_dialog(shop.dialogs, w.root, DialogCall::Info, "Success",
                      "Product Added Successfully");
    QCOMPARE(product_named(shop, "Soap"), Row({"1", "Empty", "Acme", "Soap", "", "", "Active"}));

    // After Clear the list still offers only "Empty" but shows "Select".
    press(s->btn_clear);
    QCOMPARE(s->var_cat.get(), std::string("Select"));
    QCOMPARE(s->var_cat.widget()->currentText(), QString("Select"));
    QCOMPARE(choices(s->var_cat.widget()), QStringList({"Empty"}));
    choose(s->var_sup.widget(), "Acme");
    type_into(s->var_name, "Salt");
    for (int attempt = 0; attempt < 2; ++attempt) {
        shop.dialogs.clear();
        press(s->btn_add);
        expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error",
                          "All fields are required");
    }
    choose(s->var_cat.widget(), "Empty");
    QCOMPARE(s->var_cat.get(), std::string("Empty"));
    shop.dialogs.clear();
    press(s->btn_add);
    expect_one_dialog(shop.dialogs, w.root, DialogCall::Info, "Success",
                      "Product Added Successfully");
    QCOMPARE(product_named(shop, "Salt")[1], std::string("Empty"));
}

void ProductTest::category_added_elsewhere_waits_for_a_new_screen() {
    ShopFolder shop;
    shop.exec("INSERT INTO category (name) VALUES ('Fruit')");
    Product first;
    {
        ScreenWindow<categoryClass> categories;
        type_into(categories.screen->var_name, "Dairy");
        press(categories.screen->btn_add);
        expect_one_dialog(shop.dialogs, categories.root, DialogCall::Info, "Success",
                          "Category Added Successfully");
    }
    const QStringList before = {"Select", "Fruit"};
    QCOMPARE(choices(first.screen->var_cat.widget()), before);
    press(first.screen->btn_clear);  // Clear reads no list either
    QCOMPARE(choices(first.screen->var_cat.widget()), before);

    Product second;
    QCOMPARE(choices(second.screen->var_cat.widget()), QStringList({"Select", "Fruit", "Dairy"}));
    QCOMPARE(choices(first.screen->var_cat.widget()), before);
}

void ProductTest::save_tests_in_order_and_stores_texts_exactly() {
    ShopFolder shop;
    stock_the_shop(shop);
    Product w;
    productClass* s = w.screen;
    struct Case {
        QString cat, sup, name, price, qty;
        QString text;  // the dialog's
    };
    const QString required = "All fields are required";
    const QString present = "Product already present, try different";
    const QString added = "Product Added Successfully";
    const QList<Case> cases = {
        {"Select", "Acme", "Soap", "1", "1", required},
        {"Soap", "Select", "Soap", "1", "1", required},
        {"Soap", "Acme", "", "1", "1", required},
        {"Select", "Acme", "Apple", "1", "1", required},  // the first test comes first
        {"Soap", "Acme", "Apple", "1", "1", present},
        {"Soap", "Acme", "Soap", "abc", "", added},      // price and quantity as typed
        {"Soap", "Acme", "Soap", "abc", "", present},    // Save again with the same form
        {"Soap", "Brill", "soap", " 2 ", "007", added},  // letter case counts
        {"Soap", "Brill", "Soap ", "", "-1", added},     // and so do spaces
        {"Soap", "Brill", " ", "", "", added},           // only the empty name is refused
    };
    int rows = 3;
    for (const Case& c : cases) {
        fill(s, c.cat, c.sup, c.name, c.price, c.qty);
        shop.dialogs.clear();
        press(s->btn_add);
        const bool ok = c.text == added;
        expect_one_dialog(shop.dialogs, w.root, ok ? DialogCall::Info : DialogCall::Error,
                          ok ? "Success" : "Error", c.text);
        if (ok) {
            ++rows;
            const Row stored = products(shop).back();
            QCOMPARE(Row(stored.begin() + 1, stored.end()),
                     Row({c.cat.toStdString(), c.sup.toStdString(), c.name.toStdString(),
                          c.price.toStdString(), c.qty.toStdString(), "Active"}));
        }
        QCOMPARE(products(shop).size(), std::size_t(rows));
        QCOMPARE(s->product_table->rows(), products(shop));
        // The form keeps its values and no product is loaded.
        QCOMPARE(form(s), Row({"", c.cat.toStdString(), c.sup.toStdString(), c.name.toStdString(),
                               c.price.toStdString(), c.qty.toStdString(), "Active"}));
    }
}

void ProductTest::clicked_row_renamed_and_saved_adds_a_new_product() {
    ShopFolder shop;
    stock_the_shop(shop);
    Product w;
    productClass* s = w.screen;
    const Row apple = product_named(shop, "Apple");
    click_row(s->product_table, row_index(s->product_table, 3, "Apple"));
    QCOMPARE(form(s), apple);

    type_into(s->var_name, "Green Apple");
    press(s->btn_add);
    expect_one_dialog(shop.dialogs, w.root, DialogCall::Info, "Success",
                      "Product Added Successfully");
    QCOMPARE(products(shop).size(), std::size_t(4));
    QCOMPARE(product_named(shop, "Apple"), apple);
    QCOMPARE(s->var_pid, apple[0]);  // still the clicked product

    // So Update now writes the same values onto the clicked product: two of that name.
    type_into(s->var_price, "1.75");
    shop.dialogs.clear();
    press(s->btn_update);
    expect_one_dialog(shop.dialogs, w.root, DialogCall::Info, "Success",
                      "Product Updated Successfully");
    const std::vector<Row> after = products(shop);
    QCOMPARE(after.size(), std::size_t(4));
    QCOMPARE(after[0], Row({apple[0], "Fruit", "Acme", "Green Apple", "1.75", "10", "Active"}));
    QCOMPARE(after[3], Row({after[3][0], "Fruit", "Acme", "Green Apple", "1.5", "10", "Active"}));
    QCOMPARE(s->product_table->rows(), after);
    QCOMPARE(s->var_pid, apple[0]);
}

void ProductTest::update_writes_whatever_the_form_holds() {
    ShopFolder shop;
    stock_the_shop(shop);
    Product w;
    productClass* s = w.screen;
    struct Case {
        const char* what;
        std::function<void()> change;
        Row expected;  // the Apple row afterwards, pid left out
    };
    const QList<Case> cases = {
        {"another product's name",
         [&] { type_into(s->var_name, "Grape"); },
         {"Fruit", "Acme", "Grape", "1.5", "10", "Active"}},
        {"an empty name",
         [&] { type_into(s->var_name, ""); },
         {"Fruit", "Acme", "", "1.5", "10", "Active"}},
        {"the category Select",
         [&] { choose(s->var_cat.widget(), "Select"); },
         {"Select", "Acme", "Apple", "1.5", "10", "Active"}},
        {"any texts",
         [&] {
             choose(s->var_sup.widget(), "Brill");
             type_into(s->var_price, "abc");
             type_into(s->var_qty, "");
             choose(s->var_status.widget(), "Inactive");
         },
         {"Fruit", "Brill", "Apple", "abc", "", "Inactive"}},
    };
    for (const Case& c : cases) {
        shop.exec("DELETE FROM product");
        shop.exec(
            "INSERT INTO product (pid, \"Category\", \"Supplier\", name, price, qty, status) VALUES"
            " (1, 'Fruit', 'Acme', 'Apple', '1.5', '10', 'Active'),"
            " (2, 'Fruit', 'Brill', 'Grape', '3', '4', 'Inactive')");
        press(s->btn_clear);
        click_row(s->product_table, 0);
        c.change();
        shop.dialogs.clear();
        press(s->btn_update);
        expect_one_dialog(shop.dialogs, w.root, DialogCall::Info, "Success",
                          "Product Updated Successfully");
        Row expected = c.expected;
        expected.insert(expected.begin(), "1");
        QVERIFY2(products(shop)[0] == expected, c.what);
        QCOMPARE(products(shop)[1][3], std::string("Grape"));
        QCOMPARE(s->product_table->rows(), products(shop));
        QCOMPARE(form(s), expected);  // the form stays filled and loaded
    }
}

void ProductTest::update_and_delete_need_a_clicked_row() {
    ShopFolder shop;
    stock_the_shop(shop);
    Product w;
    productClass* s = w.screen;
    const std::vector<Row> before = products(shop);
    auto expect_refused = [&] {
        type_into(s->var_name, "Apple");  // a typed name is not a selection
        shop.dialogs.clear();
        press(s->btn_update);
        expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error",
                          "Please select product from list");
        shop.dialogs.clear();
        shop.dialogs.answers = {true};
        press(s->btn_delete);
        expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error",
                          "Select Product from the List");
        QCOMPARE(products(shop), before);
    };
    // A release over the headings right after opening loads nothing.
    ims::test::release_on_header(s->product_table);
    QCOMPARE(s->var_pid, std::string());
    expect_refused();

    click_row(s->product_table, 1);
    QCOMPARE(s->var_pid, before[1][0]);
    press(s->btn_clear);
    QCOMPARE(form(s), Row({"", "Select", "Select", "", "", "", "Active"}));
    expect_refused();
}

void ProductTest::product_deleted_elsewhere_is_invalid() {
    ShopFolder shop;
    stock_the_shop(shop);
    Product w;
    productClass* s = w.screen;
    click_row(s->product_table, 0);
    const Row loaded = form(s);
    shop.exec("DELETE FROM product WHERE name = 'Apple'");
    shop.dialogs.answers = {true};
    for (QPushButton* b : {s->btn_update, s->btn_delete}) {
        shop.dialogs.clear();
        press(b);
        expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error",
                          "Invalid Product");  // nothing asked
    }
    QCOMPARE(products(shop).size(), std::size_t(2));
    QCOMPARE(form(s), loaded);
    QCOMPARE(s->product_table->rows().size(), std::size_t(3));  // no refill either
}

void ProductTest::row_click_shows_texts_that_are_not_choices() {
    ShopFolder shop;
    stock_the_shop(shop);
    shop.exec(
        "INSERT INTO product (\"Category\", \"Supplier\", name, price, qty, status) VALUES"
        " ('Gone', 'Nobody', ' 007 ', '0012.50', '', 'Sold out')");
    shop.exec("DELETE FROM category WHERE name = 'Soap'");
    Product w;
    productClass* s = w.screen;
    const int odd = row_index(s->product_table, 3, " 007 ");
    click_row(s->product_table, odd);
    QCOMPARE(form(s), product_named(shop, " 007 "));
    QCOMPARE(s->var_cat.widget()->currentText(), QString("Gone"));
    QCOMPARE(s->var_status.widget()->currentText(), QString("Sold out"));
    QCOMPARE(choices(s->var_cat.widget()), QStringList({"Select", "Fruit"}));
    // A product whose category was deleted keeps its text, also through an Update.
    click_row(s->product_table, row_index(s->product_table, 3, "Lemon Bar"));
    QCOMPARE(s->var_cat.get(), std::string("Soap"));
    press(s->btn_update);
    expect_one_dialog(shop.dialogs, w.root, DialogCall::Info, "Success",
                      "Product Updated Successfully");
    QCOMPARE(product_named(shop, "Lemon Bar")[1], std::string("Soap"));
    // The search fields are the search's own: a click leaves them.
    choose(s->var_searchby.widget(), "Name");
    type_into(s->var_searchtxt, "x");
    click_row(s->product_table, 0);
    QCOMPARE(s->var_searchby.get(), std::string("Name"));
    QCOMPARE(s->var_searchtxt.get(), std::string("x"));
}

void ProductTest::search_by_chosen_column() {
    ShopFolder shop;
    stock_the_shop(shop);
    shop.exec(
        "INSERT INTO product (\"Category\", \"Supplier\", name, price, qty, status) VALUES"
        " ('Dairy', 'acme foods', 'Milk', '1', '1', 'Active'),"
        " ('Fruit_Dry', 'Brill', 'Date', '1', '1', 'Inactive')");
    Product w;
    productClass* s = w.screen;
    struct Case {
        QString by, text;
        QStringList names;  // the names listed afterwards
        QString error;      // or the error shown, the table left as it was
    };
    const QStringList all = {"Apple", "Grape", "Lemon Bar", "Milk", "Date"};
    const QList<Case> cases = {
        {"Select", "ap", all, "Select Search by option"},
        {"Name", "", all, "Search input should be required"},
        {"Name", "ap", {"Apple", "Grape"}, ""},  // any case, any status
        {"Name", "zz", {"Apple", "Grape"}, "No record found"},
        {"Category", "fruit", {"Apple", "Grape", "Date"}, ""},
        {"Category", "t_D", {"Date"}, ""},  // '_' stands for any one character
        {"Supplier", "ACME", {"Apple", "Lemon Bar", "Milk"}, ""},
        {"Supplier", "Apple", {"Apple", "Lemon Bar", "Milk"}, "No record found"},
        {"Name", "%", all, ""},
        {"Name", " ", {"Lemon Bar"}, ""},
    };
    for (const Case& c : cases) {
        choose(s->var_searchby.widget(), c.by);
        type_into(s->var_searchtxt, c.text);
        shop.dialogs.clear();
        press(s->btn_search);
        if (c.error.isEmpty())
            QVERIFY(shop.dialogs.calls.empty());
        else
            expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error", c.error);
        QStringList names;
        for (const Row& r : s->product_table->rows()) names.append(QString::fromStdString(r[3]));
        QCOMPARE(names, c.names);
        QCOMPARE(s->product_table->rows()[0].size(), std::size_t(7));
    }
    // The narrowed table stays until the next refill: Save refills it.
    fill(s, "Fruit", "Acme", "Pear", "1", "1");
    press(s->btn_add);
    QCOMPARE(s->product_table->rows(), products(shop));
    QCOMPARE(s->var_searchtxt.get(), std::string(" "));
}

void ProductTest::saved_product_is_sold_by_a_till_opened_afterwards() {
    ShopFolder shop;
    stock_the_shop(shop);
    Product w;
    productClass* s = w.screen;
    fill(s, "Fruit", "Acme", "Mango", "2.5", "8", "Active");
    press(s->btn_add);
    fill(s, "Fruit", "Acme", "Kiwi", "1", "5", "Inactive");
    press(s->btn_add);
    const std::string mango = product_named(shop, "Mango")[0];
    const std::string kiwi = product_named(shop, "Kiwi")[0];

    ims::test::Till till;
    QVERIFY(ims::test::row_index(till.bill->product_Table, 0, kiwi) < 0);  // not on sale
    till.sell(mango, "3");
    till.customer("Alice", "1");
    shop.dialogs.clear();
    till.generate();
    QCOMPARE(shop.stock_of(mango), Row({"5", "Active"}));
    QVERIFY(till.area().find("Mango") != std::string::npos);
    // The product screen shows the sale at its next refill.
    press(s->btn_clear);
    QCOMPARE(product_named(shop, "Mango")[5], std::string("5"));
    QCOMPARE(s->product_table->rows(), products(shop));
}

// The stock a product's row showed when it was clicked is what Update may replace: a sale (or
// any stock write) since then stops it with nothing written, and a click on the refilled table
// takes the new figure.
void ProductTest::update_from_a_form_older_than_the_stock_writes_nothing() {
    struct Case {
        const char* what;
        std::function<void(ShopFolder&, const std::string& pid)> between;
        Row stock;  // qty and status stored afterwards
    };
    const auto sell = [](const QString& qty) {
        return [qty](ShopFolder& shop, const std::string& pid) {
            ims::test::Till till;
            till.sell(pid, qty);
            till.customer("Alice", "1");
            till.generate();
            expect_one_dialog(shop.dialogs, till.root, DialogCall::Info, "Saved",
                              "Bill have been generated/Save in Backend");
        };
    };
    const QList<Case> cases = {
        {"a till sells 3", sell("3"), {"7", "Active"}},
        {"a till sells the last 10", sell("10"), {"0", "Inactive"}},
        {"another program writes the stock",
         [](ShopFolder& shop, const std::string& pid) { shop.set_stock(pid, "12"); },
         {"12", "Active"}},
        {"the status alone changes",
         [](ShopFolder& shop, const std::string& pid) {
             shop.exec("UPDATE product SET status = 'Inactive' WHERE pid = " + pid);
         },
         {"10", "Inactive"}},
    };
    for (const Case& c : cases) {
        ShopFolder shop;
        stock_the_shop(shop);
        const std::string apple = product_named(shop, "Apple")[0];
        Product w;
        productClass* s = w.screen;
        choose(s->var_searchby.widget(), "Name");
        type_into(s->var_searchtxt, "Apple");
        press(s->btn_search);
        click_row(s->product_table, 0);
        c.between(shop, apple);
        const std::vector<Row> before = products(shop);
        QVERIFY2(shop.stock_of(apple) == c.stock, c.what);

        // Whatever the form holds, the old figure included, nothing is written.
        type_into(s->var_price, "1.75");
        shop.dialogs.clear();
        press(s->btn_update);
        const QString changed =
            QString::fromStdString("Stock of Apple changed to " + c.stock[0] +
                                   " since it was loaded: click the product again");
        expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error", changed);
        QVERIFY2(products(shop) == before, c.what);
        QCOMPARE(form(s), Row({apple, "Fruit", "Acme", "Apple", "1.75", "10", "Active"}));
        // The table shows the stored stock to click again from, and asking again is no use.
        QCOMPARE(s->product_table->rows(), products(shop));
        shop.dialogs.clear();
        press(s->btn_update);
        expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error", changed);
        QVERIFY2(products(shop) == before, c.what);

        // Clicked again: the stored figure is loaded, and a restock typed now is written.
        click_row(s->product_table, row_index(s->product_table, 0, apple));
        QCOMPARE(s->var_qty.get(), c.stock[0]);
        QCOMPARE(s->var_status.get(), c.stock[1]);
        type_into(s->var_qty, "25");
        choose(s->var_status.widget(), "Active");
        shop.dialogs.clear();
        press(s->btn_update);
        expect_one_dialog(shop.dialogs, w.root, DialogCall::Info, "Success",
                          "Product Updated Successfully");
        QVERIFY2(product_named(shop, "Apple") ==
                     Row({apple, "Fruit", "Acme", "Apple", "1.5", "25", "Active"}),
                 c.what);
        // The screen's own write is no change of somebody else's: Update again goes through.
        type_into(s->var_price, "2");
        shop.dialogs.clear();
        press(s->btn_update);
        expect_one_dialog(shop.dialogs, w.root, DialogCall::Info, "Success",
                          "Product Updated Successfully");
        QCOMPARE(product_named(shop, "Apple")[4], std::string("2"));
    }
}

void ProductTest::two_screens_editing_one_product() {
    ShopFolder shop;
    stock_the_shop(shop);
    const std::string apple = product_named(shop, "Apple")[0];
    Product first, second;
    for (Product* w : {&first, &second}) {
        press(w->screen->btn_clear);
        click_row(w->screen->product_table, row_index(w->screen->product_table, 0, apple));
    }
    // A price alone changed in one screen leaves the stock the other loaded.
    type_into(first.screen->var_price, "1.6");
    press(first.screen->btn_update);
    expect_one_dialog(shop.dialogs, first.root, DialogCall::Info, "Success",
                      "Product Updated Successfully");
    type_into(second.screen->var_name, "Red Apple");
    shop.dialogs.clear();
    press(second.screen->btn_update);
    expect_one_dialog(shop.dialogs, second.root, DialogCall::Info, "Success",
                      "Product Updated Successfully");
    QCOMPARE(product_named(shop, "Red Apple"),
             Row({apple, "Fruit", "Acme", "Red Apple", "1.5", "10", "Active"}));

    // A restock and a new name in the first: the second's old form may not undo the restock,
    // and its message names the product as stored, not as the form shows it.
    type_into(first.screen->var_name, "Green Apple");
    type_into(first.screen->var_qty, "40");
    press(first.screen->btn_update);
    expect_last_dialog(shop.dialogs, first.root, DialogCall::Info, "Success",
                       "Product Updated Successfully");
    type_into(second.screen->var_price, "9");
    shop.dialogs.clear();
    press(second.screen->btn_update);
    expect_one_dialog(shop.dialogs, second.root, DialogCall::Error, "Error",
                      "Stock of Green Apple changed to 40 since it was loaded: click the "
                      "product again");
    QCOMPARE(product_named(shop, "Green Apple"),
             Row({apple, "Fruit", "Acme", "Green Apple", "1.6", "40", "Active"}));
    // The first goes on from what it wrote.
    choose(first.screen->var_status.widget(), "Inactive");
    shop.dialogs.clear();
    press(first.screen->btn_update);
    expect_one_dialog(shop.dialogs, first.root, DialogCall::Info, "Success",
                      "Product Updated Successfully");
    QCOMPARE(shop.stock_of(apple), Row({"40", "Inactive"}));
}

void ProductTest::window_closing_under_a_report_while_building_data() {
    QTest::addColumn<QString>("closing");
    QTest::addColumn<QString>("table");
    for (const char* closing : {"screen", "dashboard"})
        for (const char* table : {"category", "product"})
            QTest::addRow("%s, no %s table", closing, table) << QString(closing) << QString(table);
}

// The lists' report, or the table's, shows while the screen is being built; the screen's
// window, or the dashboard owning it, closes meanwhile (Logout pressed over the accessibility
// bus, say). The building stops there.
void ProductTest::window_closing_under_a_report_while_building() {
    QFETCH(QString, closing);
    QFETCH(QString, table);
    ShopFolder shop;
    shop.exec("DROP TABLE " + table.toStdString());
    ims::test::Desk desk;
    ims::kit::set_dialog_seam(nullptr);  // the real message boxes
    QObject scope;
    QString shown;
    QPointer<QWidget> window;
    ims::test::on_message_box(&scope, [&](QMessageBox* box) {
        shown = box->text();
        window = desk.dashboard->new_win;
        if (closing == "screen")
            window->close();
        else
            desk.dashboard->title_bar.logout->click();
    });
    ims::test::StderrCapture err;
    QTest::mouseClick(desk.dashboard->btn_product, Qt::LeftButton);
    const QString diagnostics = err.text();
    QCOMPARE(shown,
             QString::fromStdString("Error due to : " + shop.missing_table(table.toStdString())));
    QCOMPARE(diagnostics,
             QString("ims: product screen: the window closed while its dialog was open\n"));
    ims::test::flush_deletes();
    QVERIFY(window.isNull());
    QCOMPARE(desk.root.isNull(), closing == "dashboard");
    if (desk.root) QCOMPARE(desk.dashboard->new_obj.data(), nullptr);
    for (QWidget* w : QApplication::topLevelWidgets()) QVERIFY(!qobject_cast<QMessageBox*>(w));
}

IMS_TEST_MAIN_ON_BOTH_ENGINES(ProductTest)
#include "test_product.moc"

// A deletion on the back-office screens that search: the question "Do you really want to
// delete?" comes first, on the screen's window. No keeps everything as it was: the stored rows,
// the form with what was typed into it, the narrowed table and the search. Yes deletes the row,
// says so, and the screen starts afresh: its form and search cleared, every row shown. One walk,
// one row of the table below for each screen.
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "admin/employee.h"
#include "admin/product.h"
#include "admin/supplier.h"
#include "kit/form.h"
#include "support/screens.h"
#include "support/shop.h"

using ims::Row;
using ims::test::choose;
using ims::test::click_row;
using ims::test::DialogCall;
using ims::test::expect_last_dialog;
using ims::test::expect_one_dialog;
using ims::test::press;
using ims::test::ScreenWindow;
using ims::test::ShopFolder;
using ims::test::type_into;

namespace {

using Texts = std::vector<std::string>;

// A screen open for the walk, read the same way whichever it is.
class Open {
public:
    virtual ~Open() = default;
    virtual QWidget* root() const = 0;
    virtual QPushButton* delete_button() const = 0;
    virtual ims::kit::RecordTable* table() const = 0;
    // Every field of the form, in the order the screen lays them out.
    virtual Texts form() const = 0;
    // The search controls: the search-by choice, if the screen has one, and the search text.
    virtual Texts search() const = 0;
};

// How each screen is read, and how a person narrows its table to one row, clicks that row and
// perhaps edits the form.
template <class Screen>
struct Walk;

template <>
struct Walk<employeeClass> {
    static ims::kit::RecordTable* table(const employeeClass* s) { return s->EmployeeTable; }
    static Texts form(const employeeClass* s) {
        return {s->var_emp_id.get(),  s->var_name.get(),
                s->var_email.get(),   s->var_gender.get(),
                s->var_contact.get(), s->var_dob.get(),
                s->var_doj.get(),     s->var_pass.get(),
                s->var_utype.get(),   ims::kit::area_value(s->txt_address),
                s->var_salary.get()};
    }
    static Texts search(const employeeClass* s) {
        return {s->var_searchby.get(), s->var_searchtxt.get()};
    }
    static void pick(employeeClass* s) {
        choose(s->var_searchby.widget(), "Email");
        type_into(s->var_searchtxt, "E2@");
        press(s->btn_search);
        click_row(s->EmployeeTable, 0);
        type_into(s->var_name, "Edited");
    }
};

template <>
struct Walk<supplierClass> {
    static ims::kit::RecordTable* table(const supplierClass* s) { return s->SupplierTable; }
    static Texts form(const supplierClass* s) {
        return {s->var_sup_invoice.get(), s->var_name.get(), s->var_contact.get(),
                ims::kit::area_value(s->txt_desc)};
    }
    static Texts search(const supplierClass* s) { return {s->var_searchtxt.get()}; }
    static void pick(supplierClass* s) {
        type_into(s->var_searchtxt, "2");
        press(s->btn_search);
        click_row(s->SupplierTable, 0);
        type_into(s->var_name, "Edited");
    }
};

template <>
struct Walk<productClass> {
    static ims::kit::RecordTable* table(const productClass* s) { return s->product_table; }
    // In the order of a row, var_pid first.
    static Texts form(const productClass* s) {
        return {s->var_pid,         s->var_cat.get(), s->var_sup.get(),   s->var_name.get(),
                s->var_price.get(), s->var_qty.get(), s->var_status.get()};
    }
    static Texts search(const productClass* s) {
        return {s->var_searchby.get(), s->var_searchtxt.get()};
    }
    static void pick(productClass* s) {
        choose(s->var_searchby.widget(), "Category");
        type_into(s->var_searchtxt, "Fruit");
        press(s->btn_search);
        click_row(s->product_table, 1);
    }
};

template <class Screen>
class OpenScreen : public Open {
public:
    OpenScreen() { Walk<Screen>::pick(w_.screen); }
    QWidget* root() const override { return w_.root; }
    QPushButton* delete_button() const override { return w_.screen->btn_delete; }
    ims::kit::RecordTable* table() const override { return Walk<Screen>::table(w_.screen); }
    Texts form() const override { return Walk<Screen>::form(w_.screen); }
    Texts search() const override { return Walk<Screen>::search(w_.screen); }

private:
    ScreenWindow<Screen> w_;
};

template <class Screen>
std::unique_ptr<Open> open() {
    return std::make_unique<OpenScreen<Screen>>();
}

const char* const kProducts =
    R"(SELECT pid, "Category", "Supplier", name, price, qty, status FROM product)";

Texts product_named(const ShopFolder& shop, const std::string& name) {
    for (const Row& r : shop.rows(kProducts + shop.in_order()))
        if (r[3] == name) return r;
    return {};
}

struct Case {
    const char* screen;
    std::function<void(ShopFolder&)> stock;
    std::unique_ptr<Open> (*open)();
    // What the table shows of the database, as its refill reads it.
    std::function<std::vector<Row>(const ShopFolder&)> shown;
    // The whole of what the deletion could touch.
    std::string stored;
    std::size_t narrowed;  // rows the search leaves in the table
    // The form once the row was clicked (and edited), and the search that narrowed the table.
    std::function<Texts(const ShopFolder&)> picked;
    Texts searched;
    QString done;
    std::string gone;  // a count of the deleted row's rows: 0 after Yes
    Texts cleared;     // the form after Yes
    Texts search_cleared;
    std::size_t left;  // rows the table shows after Yes
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"employee",
         [](ShopFolder& shop) {
             for (const char* eid : {"E1", "E2", "E3"}) shop.add_employee(eid, "", "Employee");
         },
         &open<employeeClass>,
         [](const ShopFolder& shop) {
             return shop.rows(
                 "SELECT eid, name, email, gender, contact, dob, doj, utype, address, salary"
                 " FROM employee");
         },
         "SELECT * FROM employee",
         1,
         [](const ShopFolder&) {
             // The password field is left empty by a row click.
             return Texts{"E2", "Edited", "E2@shop.test", "Male",        "555", "",
                          "",   "",       "Employee",     "Somewhere\n", "100"};
         },
         {"Email", "E2@"},
         "Employee Deleted Successfully",
         "SELECT count(*) FROM employee WHERE eid = 'E2'",
         {"", "", "", "Select", "", "", "", "", "Admin", "\n", ""},
         {"Select", ""},
         2},
        {"supplier",
         [](ShopFolder& shop) {
             for (const char* invoice : {"1", "2", "3"})
                 shop.add_row(ims::Table::supplier, {invoice, "S", "", "\n"});
         },
         &open<supplierClass>,
         [](const ShopFolder& shop) {
             return shop.rows("SELECT invoice, name, contact, \"desc\" FROM supplier");
         },
         "SELECT * FROM supplier",
         1,
         [](const ShopFolder&) {
             return Texts{"2", "Edited", "", "\n"};
         },
         {"2"},
         "Supplier Deleted Successfully",
         "SELECT count(*) FROM supplier WHERE invoice = '2'",
         {"", "", "", "\n"},
         {""},
         2},
        {"product",
         [](ShopFolder& shop) {
             shop.exec(
                 "INSERT INTO category (name) VALUES ('Fruit'), ('Soap');"
                 "INSERT INTO supplier (invoice, name, contact, \"desc\") VALUES"
                 " ('1', 'Acme', '', ''), ('2', 'Brill', '', '');"
                 "INSERT INTO product (\"Category\", \"Supplier\", name, price, qty, status)"
                 " VALUES ('Fruit', 'Acme', 'Apple', '1.5', '10', 'Active'),"
                 " ('Fruit', 'Brill', 'Grape', '3', '4', 'Inactive'),"
                 " ('Soap', 'Acme', 'Lemon Bar', '2', '7', 'Active')");
         },
         &open<productClass>,
         [](const ShopFolder& shop) { return shop.rows(kProducts + shop.in_order()); },
         "SELECT * FROM product",
         2,
         [](const ShopFolder& shop) { return product_named(shop, "Grape"); },
         {"Category", "Fruit"},
         "Product Deleted Successfully",
         "SELECT count(*) FROM product WHERE name = 'Grape'",
         {"", "Select", "Select", "", "", "", "Active"},
         {"Select", ""},
         2},
    };
    return all;
}

}  // namespace

class DeleteAsksTest : public QObject {
    Q_OBJECT
private slots:
    void no_keeps_everything_and_yes_starts_afresh_data();
    void no_keeps_everything_and_yes_starts_afresh();
};

void DeleteAsksTest::no_keeps_everything_and_yes_starts_afresh_data() {
    QTest::addColumn<int>("walk");
    for (std::size_t i = 0; i < cases().size(); ++i)
        QTest::newRow(cases()[i].screen) << static_cast<int>(i);
}

void DeleteAsksTest::no_keeps_everything_and_yes_starts_afresh() {
    QFETCH(int, walk);
    const Case& c = cases()[static_cast<std::size_t>(walk)];
    ShopFolder shop;
    c.stock(shop);
    const std::unique_ptr<Open> s = c.open();
    if (QTest::currentTestFailed()) return;
    QCOMPARE(s->table()->rows().size(), c.narrowed);
    const Texts picked = c.picked(shop);
    QCOMPARE(s->form(), picked);
    QCOMPARE(s->search(), c.searched);

    // No: nothing changes, not even the form or the narrowed table.
    shop.dialogs.clear();
    shop.dialogs.answers = {false};
    const std::vector<Row> before = shop.rows(c.stored);
    const std::vector<Row> narrowed = s->table()->rows();
    press(s->delete_button());
    expect_one_dialog(shop.dialogs, s->root(), DialogCall::Confirm, "Confirm",
                      "Do you really want to delete?");
    QCOMPARE(shop.rows(c.stored), before);
    QCOMPARE(s->form(), picked);
    QCOMPARE(s->table()->rows(), narrowed);
    QCOMPARE(s->search(), c.searched);

    // Yes: the row goes, then the form and the search are reset and every row shown.
    shop.dialogs.clear();
    shop.dialogs.answers = {true};
    press(s->delete_button());
    QCOMPARE(shop.dialogs.calls.size(), std::size_t(2));
    expect_last_dialog(shop.dialogs, s->root(), DialogCall::Info, "Delete", c.done);
    QCOMPARE(shop.rows(c.gone), (std::vector<Row>{{"0"}}));
    QCOMPARE(s->table()->rows(), c.shown(shop));
    QCOMPARE(s->table()->rows().size(), c.left);
    QCOMPARE(s->form(), c.cleared);
    QCOMPARE(s->search(), c.search_cleared);
}

QTEST_MAIN(DeleteAsksTest)
#include "test_delete_asks.moc"

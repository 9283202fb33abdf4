// What a row click loads into a form is what an Update stores back, through the real screens:
// every drop-down keeps the text it was set to, exactly and whole, whatever keys and clicks
// pass through it without picking a choice; and every one-line field that was not edited gives
// back the bytes it was loaded from, also when they are not UTF-8.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <functional>
#include <string>
#include <vector>

#include "admin/employee.h"
#include "admin/product.h"
#include "data/schema.h"
#include "kit/form.h"
#include "support/screens.h"
#include "support/shop.h"

using ims::Row;
using ims::kit::to_q;
using ims::test::choose;
using ims::test::click_row;
using ims::test::DialogCall;
using ims::test::expect_one_dialog;
using ims::test::press;
using ims::test::row_index;
using ims::test::ScreenWindow;
using ims::test::ShopFolder;
using ims::test::type_into;

namespace {

using Employee = ScreenWindow<employeeClass>;
using Product = ScreenWindow<productClass>;

// A text of 40,000 characters starting with a choice.
std::string long_text(const std::string& start) {
    return start + std::string(40000 - start.size(), 'x');
}

// A key pressed where the keyboard is once the drop-down has the focus (its text line).
void key(QComboBox* box, Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    box->setFocus();
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus == box || box->isAncestorOf(focus));
    QTest::keyClick(focus, k, modifiers);
}

// The ways a person passes through a drop-down without picking one of its choices.
struct Pass {
    const char* what;
    std::function<void(QComboBox*)> act;
};

const std::vector<Pass> kPasses = {
    {"Tab", [](QComboBox* b) { key(b, Qt::Key_Tab); }},
    {"Shift+Tab", [](QComboBox* b) { key(b, Qt::Key_Backtab, Qt::ShiftModifier); }},
    {"Return", [](QComboBox* b) { key(b, Qt::Key_Return); }},
    {"Enter", [](QComboBox* b) { key(b, Qt::Key_Enter, Qt::KeypadModifier); }},
    {"Escape", [](QComboBox* b) { key(b, Qt::Key_Escape); }},
    {"list opened by a click on the text, closed with Escape",
     [](QComboBox* b) {
         QTest::mouseClick(b->lineEdit(), Qt::LeftButton);
         QVERIFY(b->view()->isVisible());
         QTest::keyClick(b->view(), Qt::Key_Escape);
         QVERIFY(!b->view()->isVisible());
     }},
    // As a window system delivers a click: the release goes to the list that the press opened.
    {"list opened by a click on the text through the window, closed by a second click there",
     [](QComboBox* b) {
         QWindow* window = b->window()->windowHandle();
         const QPoint at = b->lineEdit()->mapTo(b->window(), b->lineEdit()->rect().center());
         QTest::mouseClick(window, Qt::LeftButton, {}, at);
         QVERIFY(b->view()->isVisible());
         QTest::mouseClick(window, Qt::LeftButton, {}, at);
         QVERIFY(!b->view()->isVisible());
         QTest::qWait(1);
     }},
    {"list opened with Alt+Down, closed by a click beside it",
     [](QComboBox* b) {
         key(b, Qt::Key_Down, Qt::AltModifier);
         QVERIFY(b->view()->isVisible());
         QTest::mouseClick(b->view()->window(), Qt::LeftButton, {}, QPoint(-20, -20));
         QVERIFY(!b->view()->isVisible());
     }},
};

// One drop-down of a screen and the text a row click (or the program) put in it.
struct Loaded {
    const ims::kit::ChoiceVar* var;
    std::string text;
};

// Runs every pass over every drop-down of a screen, each pass after loading the row again, and
// checks that the drop-downs still show and read what was loaded and that Update stores the
// row as it was. The search-by text is set as the program sets it; Search does not take it for
// a choice.
struct ScreenCase {
    QWidget* root;
    ims::kit::RecordTable* table;
    int row;
    std::function<void()> load_search_by;
    std::vector<Loaded> boxes;
    QPushButton* update;
    QString updated;
    QPushButton* search;
    std::function<std::vector<Row>()> stored;
};

void passes_keep_what_was_loaded(ShopFolder& shop, const ScreenCase& c) {
    QVERIFY(QTest::qWaitForWindowActive(c.root));
    const std::vector<Row> before = c.stored();
    for (const Pass& pass : kPasses) {
        click_row(c.table, c.row);
        c.load_search_by();
        for (const Loaded& box : c.boxes) {
            pass.act(box.var->widget());
            if (QTest::currentTestFailed()) return;
        }
        for (const Loaded& box : c.boxes) {
            QVERIFY2(box.var->widget()->currentText() == to_q(box.text), pass.what);
            QVERIFY2(box.var->get() == box.text, pass.what);
        }
        shop.dialogs.clear();
        press(c.update);
        expect_one_dialog(shop.dialogs, c.root, DialogCall::Info, "Success", c.updated);
        QVERIFY2(c.stored() == before, pass.what);
        shop.dialogs.clear();
        press(c.search);
        expect_one_dialog(shop.dialogs, c.root, DialogCall::Error, "Error",
                          "Select Search by option");
    }
}

}  // namespace

class LoadedValuesTest : public QObject {
    Q_OBJECT
private slots:
    void drop_downs_keep_what_was_loaded();
    void unedited_fields_give_back_their_bytes();
};

void LoadedValuesTest::drop_downs_keep_what_was_loaded() {
    struct Texts {
        const char* what;
        std::string gender, utype, emp_by, cat, sup, status, prod_by;
    };
    const std::vector<Texts> cases = {
        {"differs from a choice only in case", "male", "admin", "name", "fruit", "ACME", "active",
         "category"},
        {"the start of a choice, matching none", "Mal", "Employe", "Nam", "Fru", "Ac", "Activ",
         "Cat"},
        {"40,000 characters", long_text("Male"), long_text("Admin"), long_text("Name"),
         long_text("Fruit"), long_text("Acme"), long_text("Active"), long_text("Name")},
    };
    for (const Texts& t : cases) {
        qInfo("%s", t.what);
        ShopFolder shop;
        shop.add_employee("A1", "pw", "Admin");
        shop.add_row(ims::Table::employee,
                     {"E1", "Ann", "", t.gender, "", "", "", "pw", t.utype, "\n", "10"});
        shop.add_row(ims::Table::category, {"Fruit"});
        shop.add_row(ims::Table::supplier, {"1", "Acme", "", ""});
        shop.add_row(ims::Table::product, {t.cat, t.sup, "Apple", "1.5", "10", t.status});
        {
            Employee e;
            employeeClass* es = e.screen;
            passes_keep_what_was_loaded(
                shop, {e.root,
                       es->EmployeeTable,
                       row_index(es->EmployeeTable, 0, "E1"),
                       [&] { es->var_searchby.set(t.emp_by); },
                       {{&es->var_gender, t.gender},
                        {&es->var_utype, t.utype},
                        {&es->var_searchby, t.emp_by}},
                       es->btn_update,
                       "Employee Updated Successfully",
                       es->btn_search,
                       [&] { return shop.rows("SELECT * FROM employee ORDER BY eid"); }});
            if (QTest::currentTestFailed()) return;
            // A choice picked is taken, the one the loaded text differs from by case included.
            click_row(es->EmployeeTable, row_index(es->EmployeeTable, 0, "E1"));
            choose(es->var_utype.widget(), "Admin");
            press(es->btn_update);
            QCOMPARE(shop.rows("SELECT utype FROM employee WHERE eid = 'E1'"),
                     (std::vector<Row>{{"Admin"}}));
        }
        Product p;
        productClass* ps = p.screen;
        passes_keep_what_was_loaded(shop, {p.root,
                                           ps->product_table,
                                           0,
                                           [&] { ps->var_searchby.set(t.prod_by); },
                                           {{&ps->var_cat, t.cat},
                                            {&ps->var_sup, t.sup},
                                            {&ps->var_status, t.status},
                                            {&ps->var_searchby, t.prod_by}},
                                           ps->btn_update,
                                           "Product Updated Successfully",
                                           ps->btn_search,
                                           [&] { return shop.rows("SELECT * FROM product"); }});
        if (QTest::currentTestFailed()) return;
        // The keyboard picks too: Down moves to the next choice.
        click_row(ps->product_table, 0);
        key(ps->var_status.widget(), Qt::Key_Down);
        QCOMPARE(ps->var_status.get(), std::string("Inactive"));
    }

    // With no categories and no suppliers both lists offer only "Empty"; Clear shows "Select",
    // and it stays "Select", so Save still asks for them.
    ShopFolder shop;
    Product p;
    productClass* s = p.screen;
    QVERIFY(QTest::qWaitForWindowActive(p.root));
    QCOMPARE(ims::test::choices(s->var_cat.widget()), QStringList({"Empty"}));
    for (const Pass& pass : kPasses) {
        press(s->btn_clear);
        for (const ims::kit::ChoiceVar* var : {&s->var_cat, &s->var_sup}) {
            pass.act(var->widget());
            if (QTest::currentTestFailed()) return;
            QVERIFY2(var->widget()->currentText() == "Select", pass.what);
            QVERIFY2(var->get() == "Select", pass.what);
        }
        shop.dialogs.clear();
        press(s->btn_add);
        expect_one_dialog(shop.dialogs, p.root, DialogCall::Error, "Error",
                          "All fields are required");
    }
    QCOMPARE(shop.rows("SELECT count(*) FROM product"), (std::vector<Row>{{"0"}}));
}

void LoadedValuesTest::unedited_fields_give_back_their_bytes() {
    // Written by another program in Latin-1: not UTF-8, so the fields show U+FFFD for each.
    ShopFolder shop;
    shop.add_row(ims::Table::employee,
                 {"J\xe9", "Jos\xe9", "jos\xe9@shop.test", "M\xe2le", "\xb1 555", "01-02-1990\xa0",
                  "\xbd", "pw", "Admin\xa0", "Caf\xe9 Street\n", "1200\xa3"});
    const char* const kAll = "SELECT * FROM employee";
    const std::vector<Row> before = shop.rows(kAll);
    Employee w;
    employeeClass* s = w.screen;
    click_row(s->EmployeeTable, 0);
    QCOMPARE(s->var_name.widget()->text(), QString::fromUtf8("Jos\xef\xbf\xbd"));
    for (int i = 0; i < 2; ++i) {
        shop.dialogs.clear();
        press(s->btn_update);
        expect_one_dialog(shop.dialogs, w.root, DialogCall::Info, "Success",
                          "Employee Updated Successfully");
        QCOMPARE(shop.rows(kAll), before);
    }
    // A field edited gives what it holds; the others still give back their bytes.
    type_into(s->var_name, "Jos\xc3\xa9");
    press(s->btn_update);
    Row expected = before[0];
    expected[1] = "Jos\xc3\xa9";
    QCOMPARE(shop.rows(kAll), (std::vector<Row>{expected}));
}

QTEST_MAIN(LoadedValuesTest)
#include "test_loaded_values.moc"

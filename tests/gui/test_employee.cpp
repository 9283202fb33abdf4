// The employee screen: its layout, Save / Update / Delete with their checks in order, what the
// password field does to the next login, the search by a chosen column, the values that must
// come back exactly as stored, and the last Admin account, which neither action may remove.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <array>
#include <tuple>

#include "admin/employee.h"
#include "data/passwords.h"
#include "data/schema.h"
#include "kit/form.h"
#include "kit/screen.h"
#include "support/screens.h"
#include "support/shop.h"

using ims::Row;
using ims::test::choose;
using ims::test::click_row;
using ims::test::DialogCall;
using ims::test::expect_last_dialog;
using ims::test::expect_one_dialog;
using ims::test::logs_in;
using ims::test::press;
using ims::test::row_index;
using ims::test::ScreenWindow;
using ims::test::ShopFolder;
using ims::test::type_into;

namespace {

using Employee = ScreenWindow<employeeClass>;

const std::string kShown =
    "SELECT eid, name, email, gender, contact, dob, doj, utype, address, salary FROM employee";

std::string pass_of(const ShopFolder& shop, const std::string& eid) {
    SQLite::Database db = shop.db();
    SQLite::Statement q(db, "SELECT pass FROM employee WHERE eid = ?");
    q.bind(1, eid);
    return q.executeStep() ? q.getColumn(0).getString() : "<gone>";
}

void add_employee(const ShopFolder& shop, const Row& row) {
    shop.add_row(ims::Table::employee, row);
}

void fill_form(employeeClass* s, const QString& id, const QString& pass) {
    type_into(s->var_emp_id, id);
    type_into(s->var_name, "Anand");
    type_into(s->var_email, "anand@shop.test");
    type_into(s->var_contact, "555-0101");
    type_into(s->var_dob, "01-02-1990");
    type_into(s->var_doj, "");
    type_into(s->var_pass, pass);
    type_into(s->txt_address, "12 Market Street");
    type_into(s->var_salary, "1200");
}

}  // namespace

class EmployeeTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ims::init_crypto(); }
    void layout();
    void save_tests_only_an_empty_and_a_taken_id();
    void update_and_delete_need_an_existing_id();
    void update_keeps_or_replaces_the_password_for_the_login();
    void legacy_clear_password_is_replaced_by_a_hash();
    void row_saved_under_a_new_id_copies_no_password();
    void stored_password_reaches_no_form_table_or_output();
    void search_by_a_chosen_column();
    void loaded_values_are_stored_back_unchanged();
    void last_admin_account_stays();
};

void EmployeeTest::layout() {
    ShopFolder shop;
    shop.add_employee("E1", ims::hash_password("pw"), "Admin");
    Employee w;
    employeeClass* s = w.screen;
    // Tab walks the controls in the order they were made.
    QCOMPARE(ims::test::tab_order(w.root),
             QStringList({"Search by", "Search text", "Search", "Emp ID", "Gender", "Contact",
                          "Name", "D.O.B", "D.O.J", "Email", "Password", "User Type", "Address",
                          "Salary", "Save", "Update", "Delete", "Clear", "Employee Details"}));
    QCOMPARE(w.root->windowTitle(), QString("Inventory Management System"));
    QCOMPARE(s->SearchFrame->geometry(), QRect(250, 20, 600, 70));
    QCOMPARE(s->SearchFrame->title(), QString("Search Employee"));
    QCOMPARE(s->var_searchby.widget()->width(), 180);
    QCOMPARE(s->btn_search->size(), QSize(150, 30));
    struct Field {
        QWidget* widget;
        QString name;
        QPoint at;
    };
    const QList<Field> fields = {
        {s->var_emp_id.widget(), "Emp ID", {150, 150}},
        {s->var_gender.widget(), "Gender", {500, 150}},
        {s->var_contact.widget(), "Contact", {850, 150}},
        {s->var_name.widget(), "Name", {150, 190}},
        {s->var_dob.widget(), "D.O.B", {500, 190}},
        {s->var_doj.widget(), "D.O.J", {850, 190}},
        {s->var_email.widget(), "Email", {150, 230}},
        {s->var_pass.widget(), "Password", {500, 230}},
        {s->var_utype.widget(), "User Type", {850, 230}},
        {s->txt_address, "Address", {150, 270}},
        {s->var_salary.widget(), "Salary", {600, 270}},
    };
    for (const Field& f : fields) {
        QCOMPARE(f.widget->accessibleName(), f.name);
        QCOMPARE(f.widget->pos(), f.at);
    }
    QCOMPARE(s->txt_address->size(), QSize(300, 60));
    QCOMPARE(s->var_pass.widget()->echoMode(), QLineEdit::Password);
    const QList<std::pair<QPushButton*, QRect>> buttons = {{s->btn_add, {500, 305, 110, 28}},
                                                           {s->btn_update, {620, 305, 110, 28}},
                                                           {s->btn_delete, {740, 305, 110, 28}},
                                                           {s->btn_clear, {860, 305, 110, 28}}};
    const QStringList texts = {"Save", "Update", "Delete", "Clear"};
    for (int i = 0; i < buttons.size(); ++i) {
        QCOMPARE(buttons[i].first->geometry(), buttons[i].second);
        QCOMPARE(buttons[i].first->text(), texts[i]);
    }
    // The drop-downs: their choices, and where they start.
    const QList<std::tuple<QComboBox*, QStringList, QString>> boxes = {
        {s->var_gender.widget(), {"Select", "Male", "Femal", "Other"}, "Select"},
        {s->var_utype.widget(), {"Admin", "Employee"}, "Admin"},
        {s->var_searchby.widget(), {"Select", "Email", "Name", "Contact"}, "Select"}};
    for (const auto& [box, choices, first] : boxes) {
        QStringList items;
        for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
        QCOMPARE(items, choices);
        QCOMPARE(box->currentText(), first);
        QVERIFY(box->lineEdit()->isReadOnly());
    }
    // The table spans the window's width below the form, without a password column.
    QCOMPARE(s->EmployeeTable->parentWidget()->geometry(), QRect(0, 350, 1040, 150));
    const QStringList headings = {"EMP ID", "Name",  "Email",     "Gender",  "Contact",
                                  "D.O.B",  "D.O.J", "User Type", "Address", "Salary"};
    QCOMPARE(s->EmployeeTable->model()->columnCount(), headings.size());
    for (int i = 0; i < headings.size(); ++i)
        QCOMPARE(s->EmployeeTable->model()->headerData(i, Qt::Horizontal).toString(), headings[i]);
    // The table is wider than the columns' given widths: each shows at least its given width.
    QCOMPARE(s->EmployeeTable->columns()[0].width, 90);
    QVERIFY(s->EmployeeTable->header()->sectionSize(0) >= 90);
    QCOMPARE(s->EmployeeTable->rows(), shop.rows(kShown));
    bool title = false;
    for (QLabel* l : w.root->findChildren<QLabel*>())
        if (l->text() == "Employee Details") title = l->geometry().topLeft() == QPoint(50, 100);
    QVERIFY(title);
    QVERIFY(shop.dialogs.calls.empty());
}

void EmployeeTest::save_tests_only_an_empty_and_a_taken_id() {
    ShopFolder shop;
    Employee w;
    employeeClass* s = w.screen;
    struct Case {
        QString id;
        QString title, text;
    };
    const QList<Case> cases = {
        {"", "Error", "Employee ID must be required"},
        {" ", "Success", "Employee Added Successfully"},  // a single space is an ID
        {" ", "Error", "This employee ID already assigned, try different ID"},  // Save again
        {"E1", "Success", "Employee Added Successfully"},
        {"e1", "Success", "Employee Added Successfully"},
    };
    for (const Case& c : cases) {
        shop.dialogs.clear();
        fill_form(s, c.id, "");
        press(s->btn_add);
        expect_one_dialog(shop.dialogs, w.root,
                          c.title == "Error" ? DialogCall::Error : DialogCall::Info, c.title,
                          c.text);
        QCOMPARE(s->var_emp_id.get(), c.id.toStdString());  // the form keeps its values
        QCOMPARE(s->var_name.get(), std::string("Anand"));
    }
    // Untouched drop-downs store "Select" and "Admin"; the address gets its line break; an
    // empty password field stores an empty value.
    const std::vector<Row> stored = shop.rows(
        "SELECT eid, name, email, gender, contact, dob, doj, pass, utype, address, salary "
        "FROM employee WHERE eid = ' '");
    QCOMPARE(stored,
             (std::vector<Row>{{" ", "Anand", "anand@shop.test", "Select", "555-0101", "01-02-1990",
                                "", "", "Admin", "12 Market Street\n", "1200"}}));
    QCOMPARE(s->EmployeeTable->rows(), shop.rows(kShown));
    QVERIFY(!logs_in(" ", "x"));
}

void EmployeeTest::update_and_delete_need_an_existing_id() {
    ShopFolder shop;
    shop.add_employee("E1", "old", "Admin");
    Employee w;
    employeeClass* s = w.screen;
    const std::vector<Row> before = shop.rows("SELECT * FROM employee");
    struct Case {
        QString id;
        QString text;
    };
    const QList<Case> cases = {{"", "Employee ID must be required"},
                               {"E2", "Invalid Employee ID"},
                               {"e1", "Invalid Employee ID"},
                               {"E1 ", "Invalid Employee ID"}};
    for (QPushButton* button : {s->btn_update, s->btn_delete}) {
        for (const Case& c : cases) {
            shop.dialogs.clear();
            type_into(s->var_emp_id, c.id);
            press(button);
            expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error", c.text);
        }
        // Right after Clear, too.
        click_row(s->EmployeeTable, 0);
        press(s->btn_clear);
        shop.dialogs.clear();
        press(button);
        expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error",
                          "Employee ID must be required");
    }
    QCOMPARE(shop.rows("SELECT * FROM employee"), before);
}

void EmployeeTest::update_keeps_or_replaces_the_password_for_the_login() {
    ShopFolder shop;
    Employee w;
    employeeClass* s = w.screen;
    fill_form(s, "E7", "first pass");
    press(s->btn_add);
    QVERIFY(ims::is_hashed(pass_of(shop, "E7")));
    QVERIFY(logs_in("E7", "first pass"));

    // A row click and Update with the field empty: the old password still logs in.
    const std::string hashed = pass_of(shop, "E7");
    click_row(s->EmployeeTable, row_index(s->EmployeeTable, 0, "E7"));
    QCOMPARE(s->var_pass.get(), std::string());
    type_into(s->var_salary, "1300");
    press(s->btn_update);
    expect_last_dialog(shop.dialogs, w.root, DialogCall::Info, "Success",
                       "Employee Updated Successfully");
    QCOMPARE(pass_of(shop, "E7"), hashed);
    QCOMPARE(shop.rows("SELECT salary FROM employee"), (std::vector<Row>{{"1300"}}));
    QVERIFY(logs_in("E7", "first pass"));

    // With a new password typed, only the new one logs in.
    type_into(s->var_pass, "second pass");
    press(s->btn_update);
    QVERIFY(ims::is_hashed(pass_of(shop, "E7")));
    QVERIFY(logs_in("E7", "second pass"));
    QVERIFY(!logs_in("E7", "first pass"));
    QCOMPARE(s->var_pass.get(), std::string("second pass"));  // the form keeps what was typed
}

void EmployeeTest::legacy_clear_password_is_replaced_by_a_hash() {
    ShopFolder shop;
    shop.add_employee("L1", "plain-old", "Employee");
    QVERIFY(logs_in("L1", "plain-old"));
    Employee w;
    employeeClass* s = w.screen;
    click_row(s->EmployeeTable, 0);
    press(s->btn_update);  // no password typed: the legacy value stays as it is
    QCOMPARE(pass_of(shop, "L1"), std::string("plain-old"));
    type_into(s->var_pass, "plain-old");
    press(s->btn_update);
    const std::string stored = pass_of(shop, "L1");
    QVERIFY(ims::is_hashed(stored));
    QVERIFY(stored.find("plain-old") == std::string::npos);
    QVERIFY(logs_in("L1", "plain-old"));
    // Each hash has a salt of its own: the same password saved again gives another value.
    press(s->btn_update);
    QVERIFY(pass_of(shop, "L1") != stored);
    QVERIFY(logs_in("L1", "plain-old"));
}

void EmployeeTest::row_saved_under_a_new_id_copies_no_password() {
    ShopFolder shop;
    shop.add_employee("A1", ims::hash_password("secret"), "Admin");
    Employee w;
    employeeClass* s = w.screen;
    type_into(s->var_pass, "typed before the click");
    click_row(s->EmployeeTable, 0);
    QCOMPARE(s->var_pass.get(), std::string());  // a click empties the field
    type_into(s->var_emp_id, "A2");
    press(s->btn_add);
    expect_one_dialog(shop.dialogs, w.root, DialogCall::Info, "Success",
                      "Employee Added Successfully");
    QCOMPARE(pass_of(shop, "A2"), std::string());
    QVERIFY(!logs_in("A2", "secret"));
    QVERIFY(logs_in("A1", "secret"));
    // Everything else is copied as loaded.
    const std::vector<Row> rows = shop.rows(kShown);
    Row copy = rows.at(1);
    copy[0] = "A1";
    QCOMPARE(copy, rows.at(0));
}

void EmployeeTest::stored_password_reaches_no_form_table_or_output() {
    ShopFolder shop;
    const std::string hash = ims::hash_password("secret");
    shop.add_employee("A1", hash, "Admin");
    shop.add_employee("L1", "legacy-secret", "Employee");
    const std::vector<std::string> stored = {hash, "legacy-secret"};
    const std::vector<std::string> secrets = {hash, "legacy-secret", "secret"};  // and typed
    ims::test::StderrCapture err;
    ims::test::StdoutCapture out;
    {
        Employee w;
        employeeClass* s = w.screen;
        auto shows_none = [&] {
            for (const Row& row : s->EmployeeTable->rows())
                for (const std::string& value : row)
                    for (const std::string& secret : stored)
                        QVERIFY(value.find(secret) == std::string::npos);
            for (QLineEdit* field : w.root->findChildren<QLineEdit*>())
                for (const std::string& secret : stored)
                    QVERIFY(!field->text().contains(ims::kit::to_q(secret)));
        };
        shows_none();
        for (int row = 0; row < 2; ++row) {
            click_row(s->EmployeeTable, row);
            shows_none();
            press(s->btn_update);
        }
        choose(s->var_searchby.widget(), "Name");
        type_into(s->var_searchtxt, "Name");
        press(s->btn_search);
        shows_none();
        // Failing actions: a database error report, then a database that cannot be opened,
        // which leaves its line on standard error.
        type_into(s->var_pass, "secret");
        shop.exec("ALTER TABLE employee RENAME TO kept");
        press(s->btn_update);
        shop.exec("ALTER TABLE kept RENAME TO employee");
        QVERIFY(QFile::rename("ims.db", "kept.db"));
        QVERIFY(QDir().mkdir("ims.db"));
        press(s->btn_add);
        press(s->btn_update);
        QVERIFY(QDir().rmdir("ims.db"));
        QVERIFY(QFile::rename("kept.db", "ims.db"));
        shows_none();
    }
    const QString text = err.text() + out.text();
    QVERIFY(text.contains("ims: employee screen: update: "));
    for (const DialogCall& call : shop.dialogs.calls)
        for (const std::string& secret : secrets)
            QVERIFY(!call.text.contains(ims::kit::to_q(secret)));
    for (const std::string& secret : secrets) QVERIFY(!text.contains(ims::kit::to_q(secret)));
}

void EmployeeTest::search_by_a_chosen_column() {
    ShopFolder shop;
    const std::vector<std::array<std::string, 3>> people = {{"1", "Anand", "555-10"},
                                                            {"2", "Bob", "555_20"},
                                                            {"3", "Joanna", "777"},
                                                            {"4", "Chris", ""}};
    for (const auto& [eid, name, contact] : people)
        add_employee(shop, {eid, name, name + "@Shop.test", "Male", contact, "", "", "", "Employee",
                            "\n", ""});
    Employee w;
    employeeClass* s = w.screen;
    struct Case {
        QString by, text;
        QString error;                  // empty: the search finds the ids below
        std::vector<std::string> eids;  // the table afterwards
    };
    const QList<Case> cases = {
        {"Select", "an", "Select Search by option", {"1", "2", "3", "4"}},  // even with a text
        {"Name", "", "Search input should be required", {"1", "2", "3", "4"}},
        {"Name", "an", "", {"1", "3"}},                 // Anand and Joanna, either case
        {"Name", "zz", "No record found", {"1", "3"}},  // a failed search keeps the table
        {"Select", "", "Select Search by option", {"1", "3"}},
        {"Email", "SHOP", "", {"1", "2", "3", "4"}},
        {"Contact", "555_", "", {"1", "2"}},  // '_' is any one character
        {"Contact", "%", "", {"1", "2", "3", "4"}},
        {"Email", "bob@", "", {"2"}},
        {"Name", "'); DROP TABLE employee; --", "No record found", {"2"}},
    };
    for (const Case& c : cases) {
        shop.dialogs.clear();
        choose(s->var_searchby.widget(), c.by);
        type_into(s->var_searchtxt, c.text);
        press(s->btn_search);
        if (c.error.isEmpty())
            QVERIFY2(shop.dialogs.calls.empty(), qPrintable(shop.dialogs.last().text));
        else
            expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error", c.error);
        std::vector<std::string> shown;
        for (const Row& r : s->EmployeeTable->rows()) shown.push_back(r.at(0));
        QCOMPARE(shown, c.eids);
        QCOMPARE(s->var_searchtxt.get(), c.text.toStdString());  // the panel keeps its texts
        QCOMPARE(s->var_searchby.get(), c.by.toStdString());
    }
    // The narrowed table stays until the next refill: a click leaves the panel as it is.
    click_row(s->EmployeeTable, 0);
    QCOMPARE(s->var_searchby.get(), std::string("Name"));
    press(s->btn_update);
    QCOMPARE(s->EmployeeTable->rows().size(), people.size());
}

void EmployeeTest::loaded_values_are_stored_back_unchanged() {
    ShopFolder shop;
    struct Case {
        std::string gender, utype, address;
    };
    const std::vector<Case> cases = {
        {"Male", "Employee", "12 Market Street\nTown\n"},
        {"F", "Manager", "12 Market St\r\nRiverside\r\n"},  // stored by another program
        {"", "admin", "\n"},
        {"Select", "Admin", "Two breaks\n\n"},
        {"Other", " Admin", "Tab\there  \n"},
    };
    for (const Case& c : cases) {
        shop.exec("DELETE FROM employee");
        add_employee(shop,
                     {"007", "  Ann ", "", c.gender, "", "", "", "pw", c.utype, c.address, "10"});
        const std::vector<Row> before = shop.rows("SELECT * FROM employee");
        Employee w;
        employeeClass* s = w.screen;
        click_row(s->EmployeeTable, 0);
        QCOMPARE(s->var_emp_id.get(), std::string("007"));
        QCOMPARE(s->var_gender.get(), c.gender);  // shown even when it is not a choice
        QCOMPARE(s->var_gender.widget()->currentText(), ims::kit::to_q(c.gender));
        QCOMPARE(s->var_utype.get(), c.utype);
        for (int i = 0; i < 2; ++i) {
            shop.dialogs.clear();
            press(s->btn_update);
            expect_one_dialog(shop.dialogs, w.root, DialogCall::Info, "Success",
                              "Employee Updated Successfully");
            QCOMPARE(shop.rows("SELECT * FROM employee"), before);
        }
    }
    // An address typed as one line is stored with one line break after it.
    Employee w;
    click_row(w.screen->EmployeeTable, 0);
    type_into(w.screen->txt_address, "Road 1");
    press(w.screen->btn_update);
    QCOMPARE(shop.rows("SELECT address FROM employee"), (std::vector<Row>{{"Road 1\n"}}));
}

// Without an account of user type exactly "Admin" nobody reaches the dashboard again, so neither
// Delete nor Update may take away the last one; every other case is as before.
void EmployeeTest::last_admin_account_stays() {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> accounts;  // eid, utype
        QPushButton* employeeClass::*button;
        std::string eid;
        QString utype;  // picked before Update
        bool refused;
    };
    const auto del = &employeeClass::btn_delete;
    const auto upd = &employeeClass::btn_update;
    const std::vector<std::pair<std::string, std::string>> one = {{"A1", "Admin"},
                                                                  {"E1", "Employee"}};
    const std::vector<std::pair<std::string, std::string>> two = {
        {"A1", "Admin"}, {"E1", "Employee"}, {"A2", "Admin"}};
    const std::vector<std::pair<std::string, std::string>> lookalikes = {
        {"A1", "Admin"}, {"a2", "admin"}, {"a3", "Admin "}};
    const std::vector<std::pair<std::string, std::string>> none = {{"E1", "Employee"},
                                                                   {"M1", "Manager"}};
    const QList<Case> cases = {
        {"delete the last Admin", one, del, "A1", "", true},
        {"make the last Admin an Employee", one, upd, "A1", "Employee", true},
        {"only look-alikes of Admin besides", lookalikes, del, "A1", "", true},
        {"look-alikes of Admin updated", lookalikes, upd, "A1", "Employee", true},
        {"delete one of two Admins", two, del, "A1", "", false},
        {"make one of two Admins an Employee", two, upd, "A2", "Employee", false},
        {"the last Admin updated as an Admin", one, upd, "A1", "Admin", false},
        {"delete an Employee", one, del, "E1", "", false},
        {"make an Employee an Admin", one, upd, "E1", "Admin", false},
        {"no Admin to keep: delete", none, del, "E1", "", false},
        {"no Admin to keep: update", none, upd, "M1", "Employee", false},
    };
    for (const Case& c : cases) {
        ShopFolder shop;
        for (const auto& [eid, utype] : c.accounts) shop.add_employee(eid, "pw", utype);
        Employee w;
        employeeClass* s = w.screen;
        click_row(s->EmployeeTable, row_index(s->EmployeeTable, 0, c.eid));
        if (!c.utype.isEmpty()) choose(s->var_utype.widget(), c.utype);
        type_into(s->var_salary, "99");
        const std::vector<Row> before = shop.rows("SELECT * FROM employee");
        const Row form = {s->var_emp_id.get(), s->var_utype.get(), s->var_salary.get()};
        shop.dialogs.clear();
        shop.dialogs.answers = {true};
        press(s->*c.button);
        const bool deleting = c.button == del;
        if (c.refused) {
            // Asked first when deleting, as ever; then one error, and nothing written.
            const QString refusal = "At least one Admin account must remain";
            if (deleting) {
                QVERIFY2(shop.dialogs.calls.size() == 2u, c.what);
                QCOMPARE(shop.dialogs.calls[0].kind, DialogCall::Confirm);
                QCOMPARE(shop.dialogs.calls[0].owner, w.root.data());
                expect_last_dialog(shop.dialogs, w.root, DialogCall::Error, "Error", refusal);
            } else {
                expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error", refusal);
            }
            QVERIFY2(shop.rows("SELECT * FROM employee") == before, c.what);
            QCOMPARE(Row({s->var_emp_id.get(), s->var_utype.get(), s->var_salary.get()}), form);
            QVERIFY(logs_in("A1", "pw"));
        } else {
            if (deleting)
                expect_last_dialog(shop.dialogs, w.root, DialogCall::Info, "Delete",
                                   "Employee Deleted Successfully");
            else
                expect_one_dialog(shop.dialogs, w.root, DialogCall::Info, "Success",
                                  "Employee Updated Successfully");
            const std::vector<Row> stored =
                shop.rows("SELECT utype, salary FROM employee WHERE eid = '" + c.eid + "'");
            if (deleting)
                QVERIFY2(stored.empty(), c.what);
            else
                QVERIFY2(stored == std::vector<Row>({{c.utype.toStdString(), "99"}}), c.what);
        }
        QCOMPARE(s->EmployeeTable->rows(), shop.rows(kShown));
    }
}

QTEST_MAIN(EmployeeTest)
#include "test_employee.moc"

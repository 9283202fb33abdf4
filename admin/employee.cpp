#include "admin/employee.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include "admin/checks.h"
#include "data/passwords.h"
#include "kit/access.h"
#include "kit/dialogs.h"
#include "kit/look.h"
#include "kit/screen.h"
#include "kit/windows.h"

using namespace ims;

namespace {

const QStringList kGenders = {QStringLiteral("Select"), QStringLiteral("Male"),
                              QStringLiteral("Femal"), QStringLiteral("Other")};
const QStringList kUserTypes = {QStringLiteral("Admin"), QStringLiteral("Employee")};
const QStringList kSearchBy = {QStringLiteral("Select"), QStringLiteral("Email"),
                               QStringLiteral("Name"), QStringLiteral("Contact")};
// The only columns a search can name.
const std::vector<SearchChoice> kSearchColumns = {
    {"Email", "email"}, {"Name", "name"}, {"Contact", "contact"}};

const QString kRequired = QStringLiteral("Employee ID must be required");
// The checks of Update and Delete.
const admin::KeyRule kExisting{Table::employee, "eid", KeyMust::Exist, kRequired,
                               QStringLiteral("Invalid Employee ID")};
// Without such an account nobody could open the dashboard again.
const QString kLastAdmin = QStringLiteral("At least one Admin account must remain");

}  // namespace

employeeClass::employeeClass(QWidget* root_, const ims::Shop& shop_)
    : QObject(root_), root(root_), shop(shop_) {
    kit::RevealBuilt reveal(root, this);
    kit::build_screen("employee screen", [this] {
        SearchFrame =
            kit::search_panel(root, QStringLiteral("Search Employee"), {250, 20, 600, 70});
        btn_search = kit::search_controls(SearchFrame, var_searchby, kSearchBy, var_searchtxt,
                                          [this] { search(); });

        QLabel* title = kit::section_title(root, QStringLiteral("Employee Details"), kit::goudy(15),
                                           {50, 100, 980});
        // Three label-and-field pairs to a row: labels at x 50, 350, 750, fields at 150, 500, 850.
        kit::text_row(root, var_emp_id, QStringLiteral("Emp ID"), {50, 150}, {150, 150, 180});
        kit::choice_row(root, var_gender, QStringLiteral("Gender"), {350, 150}, {500, 150, 180},
                        kGenders);
        kit::text_row(root, var_contact, QStringLiteral("Contact"), {750, 150}, {850, 150, 180});
        kit::text_row(root, var_name, QStringLiteral("Name"), {50, 190}, {150, 190, 180});
        kit::text_row(root, var_dob, QStringLiteral("D.O.B"), {350, 190}, {500, 190, 180});
        kit::text_row(root, var_doj, QStringLiteral("D.O.J"), {750, 190}, {850, 190, 180});
        kit::text_row(root, var_email, QStringLiteral("Email"), {50, 230}, {150, 230, 180});
        kit::make_masked(
            kit::text_row(root, var_pass, QStringLiteral("Password"), {350, 230}, {500, 230, 180}));
        kit::choice_row(root, var_utype, QStringLiteral("User Type"), {750, 230}, {850, 230, 180},
                        kUserTypes);
        txt_address =
            kit::area_row(root, QStringLiteral("Address"), {50, 270}, {150, 270, 300, 60});
        kit::text_row(root, var_salary, QStringLiteral("Salary"), {500, 270}, {600, 270, 180});

        kit::edit_buttons(this, root, {500, 305}, {110, 28});

        EmployeeTable = kit::record_panel(
            root, {0, 350, kit::kFill, 150},
            {{QStringLiteral("eid"), QStringLiteral("EMP ID"), 90},
             {QStringLiteral("name"), QStringLiteral("Name"), 100, kit::Holds::names},
             {QStringLiteral("email"), QStringLiteral("Email"), 100},
             {QStringLiteral("gender"), QStringLiteral("Gender"), 100},
             {QStringLiteral("contact"), QStringLiteral("Contact"), 100},
             {QStringLiteral("dob"), QStringLiteral("D.O.B"), 100},
             {QStringLiteral("doj"), QStringLiteral("D.O.J"), 100},
             {QStringLiteral("utype"), QStringLiteral("User Type"), 100},
             {QStringLiteral("address"), QStringLiteral("Address"), 100, kit::Holds::text},
             {QStringLiteral("salary"), QStringLiteral("Salary"), 100}},
            [this](const Row& row) { get_data(row); });
        kit::name_after(EmployeeTable, title);  // the table has no label of its own
        show();
    });
}

std::vector<Value> employeeClass::form_values() const {
    return {{"name", var_name.get()},     {"email", var_email.get()},
            {"gender", var_gender.get()}, {"contact", var_contact.get()},
            {"dob", var_dob.get()},       {"doj", var_doj.get()},
            {"utype", var_utype.get()},   {"address", kit::area_value(txt_address)},
            {"salary", var_salary.get()}};
}

void employeeClass::add() {
    kit::db_action(root, shop, "employee screen: add", [&](Connection& db) {
        const std::string eid = var_emp_id.get();
        if (!admin::key_passes(
                root, db, eid,
                {Table::employee, "eid", KeyMust::BeNew, kRequired,
                 QStringLiteral("This employee ID already assigned, try different ID")}))
            return;
        std::vector<Value> values = form_values();
        values.emplace_back("eid", eid);
        // An empty field stores an empty value, which no login matches.
        const std::string typed = var_pass.get();
        values.emplace_back("pass", typed.empty() ? std::string() : hash_password(typed));
        insert_row(db, Table::employee, values);
        kit::info(root, QStringLiteral("Success"), QStringLiteral("Employee Added Successfully"));
        show();
    });
}

void employeeClass::update() {
    kit::db_action(root, shop, "employee screen: update", [&](Connection& db) {
        const std::string eid = var_emp_id.get();
        if (!admin::key_passes(root, db, eid, kExisting)) return;
        std::vector<Value> values = form_values();
        // An empty field keeps the stored password, whatever its form.
        const std::string typed = var_pass.get();
        if (!typed.empty()) values.emplace_back("pass", hash_password(typed));
        if (!update_employee_keeping_admin(db, eid, values)) {
            kit::error(root, QStringLiteral("Error"), kLastAdmin);
            return;
        }
        kit::info(root, QStringLiteral("Success"), QStringLiteral("Employee Updated Successfully"));
        show();
    });
}

void employeeClass::delete_() {
    kit::db_action(root, shop, "employee screen: delete", [&](Connection& db) {
        const std::string eid = var_emp_id.get();
        // Checked when the answer is Yes, with the deletion: no transaction waits on a question.
        const auto erase = [&] {
            if (delete_employee_keeping_admin(db, eid)) return true;
            kit::error(root, QStringLiteral("Error"), kLastAdmin);
            return false;
        };
        if (admin::delete_record(root, db, eid, kExisting,
                                 QStringLiteral("Employee Deleted Successfully"), erase))
            clear();
    });
}

void employeeClass::clear() {
    for (const kit::TextVar* var : {&var_emp_id, &var_name, &var_email, &var_contact, &var_dob,
                                    &var_doj, &var_pass, &var_salary, &var_searchtxt})
        var->set("");
    var_gender.set("Select");
    var_utype.set("Admin");
    var_searchby.set("Select");
    kit::set_area_value(txt_address, "");
    show();
}

void employeeClass::show() {
    kit::db_action(root, shop, "employee screen: show", [&](Connection& db) {
        EmployeeTable->refill(fetch_rows(db, Table::employee, employee_shown()));
    });
}

void employeeClass::get_data(const Row& row) {
    // The row holds every column but pass, in the table's order.
    var_emp_id.set(cell(row, 0));
    var_name.set(cell(row, 1));
    var_email.set(cell(row, 2));
    var_gender.set(cell(row, 3));
    var_contact.set(cell(row, 4));
    var_dob.set(cell(row, 5));
    var_doj.set(cell(row, 6));
    var_utype.set(cell(row, 7));
    kit::set_area_value(txt_address, cell(row, 8));
    var_salary.set(cell(row, 9));
    var_pass.set("");  // a Save under another ID copies no password
}

void employeeClass::search() {
    kit::db_action(root, shop, "employee screen: search", [&](Connection& db) {
        admin::narrowing_search(root, db, EmployeeTable, Table::employee, var_searchby.get(),
                                var_searchtxt.get(), kSearchColumns, employee_shown());
    });
}

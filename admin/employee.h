#pragma once
// The employee screen: keeps the accounts that log in. Adds an employee under a typed ID,
// rewrites or deletes the one whose ID stands in the form, and narrows the record table by
// e-mail, name or contact. A stored password never reaches the form or the table: the password
// field only ever holds what was typed into it.

#include <QObject>

#include <vector>

#include "data/db.h"
#include "data/records.h"
#include "data/shop.h"
#include "kit/form.h"
#include "kit/record_table.h"

class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace ims::kit {
class SearchPanel;
}

class employeeClass : public QObject {
    Q_OBJECT
public:
    // Builds the screen in root (a child-size window) and runs show. A failure while building
    // stops it silently; the screen then works with what was built.
    employeeClass(QWidget* root, const ims::Shop& shop);

    void add();                          // "Save": a new employee under the typed ID
    void update();                       // "Update": rewrites the employee with the form's ID
    void delete_();                      // "Delete": that employee, after a Yes
    void clear();                        // "Clear": resets form and search panel, then show
    void show();                         // refills the record table with every employee
    void get_data(const ims::Row& row);  // a row click: loads the row, empties the password
    void search();                       // "Search": the employees whose chosen column matches

    // ---- members (public so that tests can read the screen's state) ----
    QWidget* root;
    const ims::Shop& shop;
    ims::kit::TextVar var_emp_id;
    ims::kit::TextVar var_name;
    ims::kit::TextVar var_email;
    ims::kit::ChoiceVar var_gender;
    ims::kit::TextVar var_contact;
    ims::kit::TextVar var_dob;
    ims::kit::TextVar var_doj;
    ims::kit::TextVar var_pass;  // masked; never filled from the database
    ims::kit::ChoiceVar var_utype;
    QPlainTextEdit* txt_address = nullptr;
    ims::kit::TextVar var_salary;
    ims::kit::ChoiceVar var_searchby;
    ims::kit::TextVar var_searchtxt;
    ims::kit::SearchPanel* SearchFrame = nullptr;
    ims::kit::RecordTable* EmployeeTable = nullptr;

    QPushButton* btn_search = nullptr;
    QPushButton* btn_add = nullptr;
    QPushButton* btn_update = nullptr;
    QPushButton* btn_delete = nullptr;
    QPushButton* btn_clear = nullptr;

private:
    // Every column a Save or an Update writes from the form, but eid and pass.
    std::vector<ims::Value> form_values() const;
};

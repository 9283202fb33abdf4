#pragma once
// The supplier screen: keeps the suppliers, each under an invoice number that the administrator
// types. Adds a supplier, rewrites or deletes the one whose invoice number stands in the form,
// and finds one supplier by its exact invoice number.

#include <QObject>

#include "data/db.h"
#include "data/shop.h"
#include "kit/form.h"
#include "kit/record_table.h"

class QPlainTextEdit;
class QPushButton;
class QWidget;

class supplierClass : public QObject {
    Q_OBJECT
public:
    // Builds the screen in root (a child-size window) and runs show. A failure while building
    // stops it silently; the screen then works with what was built.
    supplierClass(QWidget* root, const ims::Shop& shop);

    void add();                          // "Save": a new supplier under the typed invoice number
    void update();                       // "Update": rewrites the supplier with that number
    void delete_();                      // "Delete": that supplier, after a Yes
    void clear();                        // "Clear": empties form and search text, then show
    void show();                         // refills the record table with every supplier
    void get_data(const ims::Row& row);  // a row click: loads the row into the form
    void search();                       // "Search": the one supplier with that exact number

    // ---- members (public so that tests can read the screen's state) ----
    QWidget* root;
    const ims::Shop& shop;
    ims::kit::TextVar var_sup_invoice;
    ims::kit::TextVar var_name;
    ims::kit::TextVar var_contact;
    QPlainTextEdit* txt_desc = nullptr;
    ims::kit::TextVar var_searchtxt;
    ims::kit::RecordTable* SupplierTable = nullptr;

    QPushButton* btn_search = nullptr;
    QPushButton* btn_add = nullptr;
    QPushButton* btn_update = nullptr;
    QPushButton* btn_delete = nullptr;
    QPushButton* btn_clear = nullptr;
};

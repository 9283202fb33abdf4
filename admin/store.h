#pragma once
// The store information screen: edits the name, licence number and address of the store row
// loaded from the record table, which head every bill. It neither adds nor deletes store rows.

#include <QObject>

#include "data/db.h"
#include "data/shop.h"
#include "kit/form.h"
#include "kit/record_table.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

class storeClass : public QObject {
    Q_OBJECT
public:
    // Builds the screen in root (a child-size window) and runs show. A failure while building
    // stops it silently; the screen then works with what was built.
    storeClass(QWidget* root, const ims::Shop& shop);

    void update();                       // "Update": rewrites the loaded store row
    void clear();                        // "Clear": empties form and search text, then show
    void show();                         // refills the record table with every store row
    void get_data(const ims::Row& row);  // a row click: loads the row into the form
    void search();                       // "Search": the one row whose store ID is the text

    // ---- members (public so that tests can read the screen's state) ----
    QWidget* root;
    const ims::Shop& shop;
    ims::kit::TextVar var_store_id;  // read-only: only a row click fills it, only Clear empties it
    ims::kit::TextVar var_name;
    ims::kit::TextVar var_license;
    QPlainTextEdit* txt_store_address = nullptr;
    ims::kit::TextVar var_searchtxt;
    ims::kit::RecordTable* StoreTable = nullptr;

    QPushButton* btn_search = nullptr;
    QPushButton* btn_update = nullptr;
    QPushButton* btn_clear = nullptr;
};

#pragma once
// The product screen: adds, rewrites and deletes products, each with a category and a supplier
// picked from the names those tables held when the screen opened, a name, a price, a stock
// quantity and whether it is offered for sale.

#include <QObject>
#include <QStringList>

#include <string>

#include "data/db.h"
#include "data/records.h"
#include "data/shop.h"
#include "kit/form.h"
#include "kit/record_table.h"

class QPushButton;
class QWidget;

namespace ims::kit {
class Panel;
class SearchPanel;
}  // namespace ims::kit

class productClass : public QObject {
    Q_OBJECT
public:
    // Builds the screen in root (a child-size window): reads the category and supplier lists
    // once, builds the controls, then runs show. A connection that cannot be opened for the
    // lists stops the building before any control exists, silently; the window stays empty.
    productClass(QWidget* root, const ims::Shop& shop);

    void fetch_cat_sup();                // the two drop-down lists, read once
    void add();                          // "Save": a new product from the form
    void update();                       // "Update": rewrites the loaded product
    void delete_();                      // "Delete": the loaded product, after a Yes
    void clear();                        // "Clear": resets form and search, then show
    void show();                         // refills the record table with every product
    void get_data(const ims::Row& row);  // a row click: loads the row into the form
    void search();  // "Search": the products whose chosen column holds the text

    // ---- members (public so that tests can read the screen's state) ----
    QWidget* root;
    const ims::Shop& shop;
    ims::kit::ChoiceVar var_searchby;
    ims::kit::TextVar var_searchtxt;
    std::string var_pid;  // pid of the row last clicked; no field shows it
    // The stock that row showed, or the one this screen's last Update left: what an Update may
    // replace. A sale since then makes Update refuse until the product is clicked again.
    ims::Stock loaded_stock;
    ims::kit::ChoiceVar var_cat;
    ims::kit::ChoiceVar var_sup;
    QStringList cat_list;  // "Empty", or "Select" and every category name as read
    QStringList sup_list;  // the same for the suppliers
    ims::kit::TextVar var_name;
    ims::kit::TextVar var_price;
    ims::kit::TextVar var_qty;
    ims::kit::ChoiceVar var_status;

    ims::kit::Panel* product_Frame = nullptr;
    ims::kit::SearchPanel* SearchFrame = nullptr;
    ims::kit::RecordTable* product_table = nullptr;
    QPushButton* btn_add = nullptr;
    QPushButton* btn_update = nullptr;
    QPushButton* btn_delete = nullptr;
    QPushButton* btn_clear = nullptr;
    QPushButton* btn_search = nullptr;
};

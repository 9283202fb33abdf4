#pragma once
// The category screen: adds a category by name and deletes the one clicked in the record table.
// A category's name cannot be changed here.

#include <QObject>
#include <QPixmap>

#include <string>

#include "data/db.h"
#include "data/shop.h"
#include "kit/form.h"
#include "kit/record_table.h"

class QLabel;
class QPushButton;
class QWidget;

class categoryClass : public QObject {
    Q_OBJECT
public:
    // Builds the screen in root (a child-size window), then runs show. A picture that cannot be
    // read stops the building there, silently: the screen works with what was built, and its
    // table stays empty until the next show.
    categoryClass(QWidget* root, const ims::Shop& shop);

    void add();                          // "ADD"
    void delete_();                      // "Delete": the loaded category, after a Yes
    void show();                         // refills the record table with every category
    void get_data(const ims::Row& row);  // a row click: loads cid and name

    // ---- members (public so that tests can read the screen's state) ----
    QWidget* root;
    const ims::Shop& shop;
    std::string var_cat_id;  // cid of the row last clicked; no field shows it
    ims::kit::TextVar var_name;
    ims::kit::RecordTable* category_table = nullptr;
    QPixmap im1, im2, im3;
    QLabel* lbl_im1 = nullptr;
    QLabel* lbl_im2 = nullptr;
    QLabel* lbl_im3 = nullptr;

    QPushButton* btn_add = nullptr;
    QPushButton* btn_delete = nullptr;
};

#pragma once
// The bill viewer: lists the bill files of the shop's folder "bill" in the order the file system
// keeps them, shows the text of a bill clicked in the list, and finds a bill by its number. It
// only reads: no bill file is ever renamed or deleted here. On a server shop the folder is
// first filled with the bills other tills sold (data/bill_mirror.h), each listing.

#include <QObject>
#include <QPixmap>

#include <string>
#include <vector>

#include "data/shop.h"
#include "kit/form.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace ims::kit {
class ListBox;
}

class salesClass : public QObject {
    Q_OBJECT
public:
    // Builds the screen in root (a child-size window) and runs show. A failure while building
    // (the picture) stops it silently; the screen then works with what was built.
    salesClass(QWidget* root, const ims::Shop& shop);

    void show();      // re-reads the folder into the list and bill_list
    void get_data();  // a release of mouse button 1 over the list: shows the selected bill
    void search();    // "Search": the bill whose number is typed
    void clear();     // "Clear": re-reads the folder, then empties the bill area

    // ---- members (public so that tests can read the screen's state) ----
    QWidget* root;
    const ims::Shop& shop;
    // The bill number of each listed file (its name before the first dot), in the list's order.
    std::vector<std::string> bill_list;
    ims::kit::TextVar var_invoice;
    ims::kit::ListBox* Sales_List = nullptr;
    QPlainTextEdit* bill_area = nullptr;
    QPixmap bill_photo;
    QLabel* lbl_image = nullptr;

    QPushButton* btn_search = nullptr;
    QPushButton* btn_clear = nullptr;

private:
    void list_bills();  // show's work; throws when the folder cannot be read
};

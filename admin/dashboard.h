#pragma once
// The dashboard: the administrators' main window, with the menu of the back-office screens.

#include <QObject>
#include <QPixmap>

#include "kit/windows.h"

class QLabel;
class QPushButton;
class QWidget;

class IMS : public QObject {
    Q_OBJECT
public:
    // Builds the dashboard in root (a main-size window) and starts its clock. Throws when a
    // picture cannot be read; root then keeps what was built.
    explicit IMS(QWidget* root);

    void update_content();
    void logout();

    QWidget* root;
    QPixmap icon_title;
    QLabel* lbl_clock = nullptr;
    QPixmap MenuLogo;
    QWidget* new_win = nullptr;
    QObject* new_obj = nullptr;

    ims::kit::TitleBar title_bar;
    QPushButton* btn_store = nullptr;
    QPushButton* btn_employee = nullptr;
    QPushButton* btn_supplier = nullptr;
    QPushButton* btn_category = nullptr;
    QPushButton* btn_product = nullptr;
    QPushButton* btn_sales = nullptr;
    QPushButton* btn_exit = nullptr;
    QLabel* lbl_footer = nullptr;
};

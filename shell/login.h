#pragma once
// The login window: the application's main window. Closing it ends the program.

#include <QObject>

#include <QPixmap>

#include "data/login_backoff.h"
#include "data/shop.h"
#include "kit/form.h"

class QLabel;
class QPushButton;
class QTimer;
class QWidget;

class QEvent;

class Login_System : public QObject {
    Q_OBJECT
public:
    // Builds the login window in root (a main-size window without an owner); it and the windows
    // its logins open work in shop, which outlives them. Throws when the login picture cannot
    // be read.
    Login_System(QWidget* root, const ims::Shop& shop);

    void login();        // "Log In as Employee" and the Enter key
    void login_admin();  // "Admin"
    void BillClass();    // empties both fields, opens a billing window
    void dashboard();    // empties both fields, opens the dashboard

    // Shows on both buttons whether a login has to wait after failures, and how long
    // ("Wait 5 s" on both instead of their names); its timer runs it while a wait lasts
    // (tests run it after moving the steady clock).
    void refresh_wait();

    QWidget* root;
    const ims::Shop& shop;
    ims::kit::TextVar employee_id;
    ims::kit::TextVar password;
    QPixmap phone_image;
    QWidget* new_win = nullptr;  // the window opened by the last successful login
    QObject* new_obj = nullptr;  // its screen object

    QPushButton* btn_login = nullptr;
    QPushButton* btn_login_admin = nullptr;
    QLabel* lbl_reg = nullptr;

    QWidget* txt_employee_id = nullptr;
    QWidget* txt_pass = nullptr;

    ims::LoginBackoff backoff;  // the waits after failed logins in this window
    QTimer* wait_timer = nullptr;

private:
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The check both logins share (connection, required fields, password); when it passes,
    // then(utype) runs inside the same guarded block, so a window it opens reports there.
    template <class Then>
    void check_login(const char* action, Then then);
};

// Start-up: builds the login window on shop (which outlives every window) as the application's
// main window and binds the Enter key to the employee login for that window alone; prepares the
// login check. Throws when the window cannot be built (the half-built window is then deleted).
Login_System* start_login_window(const ims::Shop& shop);

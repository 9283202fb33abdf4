#include "shell/login.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "admin/dashboard.h"
#include "data/accounts.h"
#include "data/clock.h"
#include "data/db.h"
#include "data/passwords.h"
#include "kit/access.h"
#include "kit/dialogs.h"
#include "kit/guard.h"
#include "kit/look.h"
#include "kit/picture.h"
#include "kit/screen.h"
#include "kit/windows.h"
#include "pos/billing.h"

using namespace ims;

namespace {
const QString kInvalid = QStringLiteral("Invalid USERNAME / PASSWORD");
const QString kLogin = QStringLiteral("Log In as Employee");
const QString kAdmin = QStringLiteral("Admin");
}  // namespace

Login_System::Login_System(QWidget* root_, const ims::Shop& shop_)
    : QObject(root_), root(root_), shop(shop_) {
    kit::RevealBuilt reveal(root, this);
    auto* picture_label = new QLabel(root);
    phone_image =
        kit::picture(QStringLiteral("catlogin.jpg"), QSize(400, 600), kit::Filter::Bicubic);
    picture_label->setPixmap(phone_image);
    kit::name_picture(picture_label, QStringLiteral("Login picture"));
    kit::put(picture_label, {200, 90, 400, 600});

    auto* login_frame = kit::panel(root, 2, 650, 90, 350, 460, QStringLiteral("white"));
    auto* register_frame = kit::panel(root, 2, 650, 570, 350, 100, QStringLiteral("white"));

    auto* title =
        kit::label(login_frame, QStringLiteral("Login System"),
                   kit::font(QStringLiteral("Elephant"), 30, true), QStringLiteral("white"));
    title->setAlignment(Qt::AlignCenter);
    kit::fill_x(title, 30);

    const QFont andalus = kit::font(QStringLiteral("Andalus"), 15);
    const QFont field_font = kit::times(15);
    const QFont button_font = kit::font(QStringLiteral("Arial Rounded MT Bold"), 15);

    const kit::RowLook look{andalus, field_font, QStringLiteral("#ECECEC"),
                            QStringLiteral("#767171")};
    txt_employee_id = kit::text_row(login_frame, employee_id, QStringLiteral("Employee ID"),
                                    {50, 100}, {50, 140, 250}, look);
    QLineEdit* pass_field = kit::text_row(login_frame, password, QStringLiteral("Password"),
                                          {50, 200}, {50, 240, 250}, look);
    kit::make_masked(pass_field);
    txt_pass = pass_field;

    btn_login = kit::button(login_frame, kLogin, button_font, QStringLiteral("#00B0F0"),
                            QStringLiteral("white"));
    kit::put(btn_login, {50, 300, 250, 35});
    connect(btn_login, &QPushButton::clicked, this, [this] { login(); });

    auto* hr = kit::label(login_frame, {}, field_font, QStringLiteral("lightgray"));
    kit::put(hr, {50, 370, 250, 2});
    kit::put(kit::label(login_frame, QStringLiteral("OR"), kit::times(15, true),
                        QStringLiteral("white"), QStringLiteral("lightgray")),
             {150, 355});

    btn_login_admin = kit::button(login_frame, kAdmin, button_font, QStringLiteral("#00B0F0"),
                                  QStringLiteral("white"));
    kit::put(btn_login_admin, {50, 390, 250, 35});
    connect(btn_login_admin, &QPushButton::clicked, this, [this] { login_admin(); });

    lbl_reg = kit::label(register_frame, QString::fromStdString(shop.settings().login_notice),
                         kit::times(11), QStringLiteral("white"));
    lbl_reg->setAlignment(Qt::AlignCenter);
    kit::put(lbl_reg, {30, 10});

    wait_timer = new QTimer(this);
    wait_timer->setInterval(200);
    connect(wait_timer, &QTimer::timeout, this, [this] { refresh_wait(); });
}

void Login_System::refresh_wait() {
    const auto left = backoff.left(steady_now());
    if (left.count() == 0) {
        wait_timer->stop();
        btn_login->setText(kLogin);
        btn_login_admin->setText(kAdmin);
        return;
    }
    const QString text = QStringLiteral("Wait %1 s").arg((left.count() + 999) / 1000);
    btn_login->setText(text);
    btn_login_admin->setText(text);
    if (!wait_timer->isActive()) wait_timer->start();
}

template <class Then>
void Login_System::check_login(const char* action, Then then) {
    // While a wait after failures lasts, no login is tried, by a button or by Enter: the
    // buttons say how long it lasts. The clock decides, whatever the buttons show yet.
    refresh_wait();
    if (backoff.left(steady_now()).count() > 0) return;
    kit::db_action(root, shop, action, [&](Connection& db) {
        const std::string id = employee_id.get();
        const std::string typed = password.get();
        if (id.empty() || typed.empty()) {
            kit::error(root, QStringLiteral("Error"), QStringLiteral("All fields are required"));
            return;
        }
        const std::optional<Account> account = find_account(db, id);
        // An unknown ID and a wrong password get the same answer, in the same time.
        if (!ims::check_login(typed,
                              account ? std::optional<std::string>(account->pass) : std::nullopt)) {
            backoff.failed(steady_now());
            refresh_wait();
            kit::error(root, QStringLiteral("Error"), kInvalid);
            return;
        }
        backoff.succeeded();
        refresh_wait();
        then(account->utype);
    });
}

void Login_System::login() {
    check_login("login", [this](const std::string&) { BillClass(); });
}

void Login_System::login_admin() {
    check_login("admin login", [this](const std::string& utype) {
        if (utype == "Admin")
            dashboard();
        else
            BillClass();
    });
}

void Login_System::BillClass() {
    employee_id.set("");
    password.set("");
    new_obj = nullptr;
    new_win = kit::main_window(root, QStringLiteral("Brelvane Invoicing System"),
                               QStringLiteral("white"));
    new_obj = new ::BillClass(new_win, shop);
}

void Login_System::dashboard() {
    employee_id.set("");
    password.set("");
    new_obj = nullptr;
    new_win = kit::main_window(root, QStringLiteral("Inventory Management System"),
                               QStringLiteral("white"));
    new_obj = new IMS(new_win, shop);
}

bool Login_System::eventFilter(QObject* watched, QEvent* event) {
    // Enter logs in as an employee wherever the focus is inside the login window, and only
    // there: the windows it opens are windows of their own.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        auto* widget = qobject_cast<QWidget*>(watched);
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && widget && widget->window() == root) {
            login();
            return true;
        }
    }
    return false;
}

Login_System* start_login_window(const ims::Shop& shop) {
    prepare_login_check();
    QWidget* root =
        kit::main_window(nullptr, QStringLiteral("Login System"), QStringLiteral("#fafafa"));
    try {
        auto* login = new Login_System(root, shop);
        qApp->installEventFilter(login);
        return login;
    } catch (...) {
        delete root;
        throw;
    }
}

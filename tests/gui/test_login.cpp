// The login window: its checks, the routing by account type and button, the Enter key, and
// what happens when the shop folder is not as it should be.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "admin/dashboard.h"
#include "data/passwords.h"
#include "kit/picture.h"
#include "kit/windows.h"
#include "pos/billing.h"
#include "shell/login.h"
#include "support/faults.h"
#include "support/screens.h"
#include "support/shop.h"

using ims::test::DialogCall;
using ims::test::expect_one_dialog;
using ims::test::flush_deletes;
using ims::test::LoginWindow;
using ims::test::ShopFolder;

class LoginTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ims::init_crypto(); }
    void empty_fields_are_refused();
    void wrong_password_and_unknown_id_get_the_same_answer();
    void unknown_and_known_ids_take_the_same_time();
    void failures_in_a_row_make_the_next_login_wait();
    void routing_by_button_and_user_type();
    void legacy_clear_password_logs_in();
    void enter_acts_only_in_the_login_window();
    void new_window_comes_to_the_front_with_the_keyboard();
    void closing_the_login_window_closes_what_it_opened();
    void texts_are_plain_text();
    void no_database_reports_missing_table_and_leaves_an_empty_file();
    void database_that_is_a_folder_is_abandoned_silently();
    void file_that_is_not_a_database_is_reported();
    void write_lock_still_lets_a_login_read();
    void window_failing_to_build_is_reported_on_the_login_window();
    void till_closing_under_a_report_of_its_building();
    void missing_login_picture_stops_start_up();
    void program_without_its_login_picture_exits_with_one_line();
    void layout();
};

void LoginTest::empty_fields_are_refused() {
    ShopFolder shop;
    shop.add_employee("E1", ims::hash_password("secret"), "Employee");
    LoginWindow w;
    const QList<std::pair<QString, QString>> cases = {{"", ""}, {"E1", ""}, {"", "secret"}};
    for (const auto& [id, pass] : cases) {
        for (QPushButton* button : {w.login->btn_login, w.login->btn_login_admin}) {
            shop.dialogs.clear();
            w.log_in(button, id, pass);
            expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error",
                              "All fields are required");
            QCOMPARE(w.id(), id.toStdString());
            QCOMPARE(w.pass(), pass.toStdString());
        }
        shop.dialogs.clear();
        QTest::keyClick(w.login->txt_employee_id, Qt::Key_Return);
        expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error",
                          "All fields are required");
    }
    QVERIFY(w.login->new_win == nullptr);
}

void LoginTest::wrong_password_and_unknown_id_get_the_same_answer() {
    ShopFolder shop;
    shop.add_employee("E1", ims::hash_password("secret"), "Admin");
    LoginWindow w;
    const QList<std::pair<QString, QString>> cases = {
        {"E1", "wrong"}, {"E2", "secret"}, {"e1", "secret"}, {"E1", "secret "}, {"E1 ", "secret"}};
    for (const auto& [id, pass] : cases) {
        shop.dialogs.clear();
        shop.pass_time(std::chrono::seconds(30));  // out of any wait after failures
        w.log_in(w.login->btn_login_admin, id, pass);
        expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error",
                          "Invalid USERNAME / PASSWORD");
        QCOMPARE(w.id(), id.toStdString());  // both fields keep what was typed
        QCOMPARE(w.pass(), pass.toStdString());
    }
    QVERIFY(w.login->new_win == nullptr);
}

void LoginTest::unknown_and_known_ids_take_the_same_time() {
    ShopFolder shop;
    shop.add_employee("E1", ims::hash_password("secret"), "Admin");
    LoginWindow w;
    // A login's whole action, from the click to its answer.
    const auto took = [&](const QString& id) {
        shop.pass_time(std::chrono::seconds(30));
        shop.dialogs.clear();
        QElapsedTimer timer;
        timer.start();
        w.log_in(w.login->btn_login, id, QStringLiteral("wrong"));
        const qint64 ns = timer.nsecsElapsed();
        expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error",
                          "Invalid USERNAME / PASSWORD");
        return static_cast<double>(ns);
    };
    // The least of each side of a round: what the login itself costs, whatever else ran on the
    // machine then. A busy machine can still slow one side of a round; a difference of the
    // login itself shows in every round, so one round of three that agrees passes.
    double a = 0, b = 0;
    for (int round = 0; round < 3; ++round) {
        std::vector<double> known, unknown;
        for (int i = 0; i < 5; ++i) {  // by turns, so that a busy moment slows both alike
            known.push_back(took(QStringLiteral("E1")));
            unknown.push_back(took(QStringLiteral("E9")));
        }
        a = *std::min_element(known.begin(), known.end());
        b = *std::min_element(unknown.begin(), unknown.end());
        if (std::abs(a - b) <= 0.2 * std::max(a, b)) break;
    }
    QVERIFY2(
        std::abs(a - b) <= 0.2 * std::max(a, b),
        qPrintable(QStringLiteral("unknown ID %1 ms, known ID %2 ms").arg(b / 1e6).arg(a / 1e6)));
}

void LoginTest::failures_in_a_row_make_the_next_login_wait() {
    ShopFolder shop;
    shop.add_employee("E1", ims::hash_password("secret"), "Employee");
    LoginWindow w;
    Login_System* login = w.login;
    const auto buttons_read = [&](const QString& text) {
        return login->btn_login->text() == text && login->btn_login_admin->text() == text;
    };
    const auto ready = [&] {
        return login->btn_login->text() == "Log In as Employee" &&
               login->btn_login_admin->text() == "Admin";
    };
    // One failed login by the button, its answer exactly as ever.
    const auto fail_once = [&] {
        shop.dialogs.clear();
        w.log_in(login->btn_login, QStringLiteral("E1"), QStringLiteral("wrong"));
        expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error",
                          "Invalid USERNAME / PASSWORD");
    };

    // Three failures in a row cost nothing; a check of empty fields is no failure.
    for (int i = 0; i < 3; ++i) {
        fail_once();
        QVERIFY(ready());
    }
    shop.dialogs.clear();
    w.log_in(login->btn_login, QString(), QStringLiteral("wrong"));
    expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error", "All fields are required");
    QVERIFY(ready());

    // The fourth makes the next login wait a second: both buttons say so and refuse, and so
    // does Enter, without a word, and the right password waits too.
    fail_once();
    QVERIFY(buttons_read(QStringLiteral("Wait 1 s")));
    shop.dialogs.clear();
    w.type(QStringLiteral("E1"), QStringLiteral("secret"));
    QTest::mouseClick(login->btn_login, Qt::LeftButton);
    QTest::mouseClick(login->btn_login_admin, Qt::LeftButton);
    QTest::keyClick(login->txt_pass, Qt::Key_Return);
    QVERIFY(shop.dialogs.calls.empty());
    QVERIFY(login->new_win == nullptr);
    shop.pass_time(std::chrono::milliseconds(500));
    login->refresh_wait();
    QVERIFY(buttons_read(QStringLiteral("Wait 1 s")));
    // The window's own timer sees the wait end.
    shop.pass_time(std::chrono::milliseconds(500));
    QVERIFY(QTest::qWaitFor(ready, 5000));

    // Each further failure waits a second more, up to 30 s.
    for (int failure = 5; failure <= 40; ++failure) {
        fail_once();
        const int wait = std::min(failure - 3, 30);
        QVERIFY2(buttons_read(QStringLiteral("Wait %1 s").arg(wait)),
                 qPrintable(login->btn_login->text()));
        shop.pass_time(std::chrono::seconds(wait - 1));
        login->refresh_wait();
        QVERIFY(buttons_read(QStringLiteral("Wait 1 s")));
        shop.pass_time(std::chrono::seconds(1));
        login->refresh_wait();
        QVERIFY(ready());
    }

    // A successful login ends the run: three failures are free again.
    shop.dialogs.clear();
    w.log_in(login->btn_login, QStringLiteral("E1"), QStringLiteral("secret"));
    QVERIFY(shop.dialogs.calls.empty());
    QVERIFY(qobject_cast<BillClass*>(login->new_obj) != nullptr);
    QVERIFY(ready());
    for (int i = 0; i < 3; ++i) {
        fail_once();
        QVERIFY(ready());
    }
    fail_once();
    QVERIFY(buttons_read(QStringLiteral("Wait 1 s")));
}

void LoginTest::routing_by_button_and_user_type() {
    ShopFolder shop;
    shop.add_employee("A1", ims::hash_password("adminpass"), "Admin");
    shop.add_employee("E1", ims::hash_password("emppass"), "Employee");
    shop.add_employee("L1", ims::hash_password("lowpass"), "admin");
    LoginWindow w;
    struct Case {
        QString id, pass;
        bool admin_button;
        bool expect_dashboard;
    };
    const QList<Case> cases = {
        {"A1", "adminpass", true, true},    // Admin with "Admin": the dashboard
        {"A1", "adminpass", false, false},  // Admin with "Log In as Employee": the till
        {"E1", "emppass", true, false},     // Employee with "Admin": the till, no message
        {"E1", "emppass", false, false},
        {"L1", "lowpass", true, false},  // "admin" is not "Admin": the till
    };
    QList<QPointer<QWidget>> opened;
    for (const Case& c : cases) {
        w.log_in(c.admin_button ? w.login->btn_login_admin : w.login->btn_login, c.id, c.pass);
        QVERIFY2(shop.dialogs.calls.empty(), qPrintable(shop.dialogs.last().text));
        QVERIFY(w.login->new_win != nullptr);
        QCOMPARE(w.login->new_win->parentWidget(), w.root.data());
        QVERIFY(w.login->new_win->isWindow());
        if (c.expect_dashboard) {
            QVERIFY(qobject_cast<IMS*>(w.login->new_obj) != nullptr);
            QCOMPARE(w.login->new_win->windowTitle(), QString("Inventory Management System"));
        } else {
            QVERIFY(qobject_cast<BillClass*>(w.login->new_obj) != nullptr);
            QCOMPARE(w.login->new_win->windowTitle(), QString("Brelvane Invoicing System"));
        }
        QCOMPARE(w.id(), std::string());  // both fields emptied after success
        QCOMPARE(w.pass(), std::string());
        opened.append(w.login->new_win);
    }
    // Every login opened one more window; earlier ones stay open. Logging out of one leaves
    // the others.
    for (const auto& win : opened) QVERIFY(!win.isNull() && win->isVisible());
    qobject_cast<IMS*>(opened[0]->findChild<IMS*>())->title_bar.logout->click();
    flush_deletes();
    QVERIFY(opened[0].isNull());
    QVERIFY(!opened[1].isNull());
    QVERIFY(!w.root.isNull());
}

void LoginTest::legacy_clear_password_logs_in() {
    ShopFolder shop;
    shop.add_employee("L1", "plain-old", "Admin");
    shop.add_employee("L2", "", "Admin");  // an empty stored value matches nothing
    LoginWindow w;
    w.log_in(w.login->btn_login_admin, "L1", "plain-old");
    QVERIFY(shop.dialogs.calls.empty());
    QVERIFY(qobject_cast<IMS*>(w.login->new_obj) != nullptr);
    w.log_in(w.login->btn_login_admin, "L1", "plain-ol");
    expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error",
                      "Invalid USERNAME / PASSWORD");
    shop.dialogs.clear();
    w.log_in(w.login->btn_login_admin, "L2", "x");
    expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error",
                      "Invalid USERNAME / PASSWORD");
}

void LoginTest::enter_acts_only_in_the_login_window() {
    ShopFolder shop;
    shop.add_employee("A1", ims::hash_password("pw"), "Admin");
    LoginWindow w;
    w.type("A1", "pw");
    // Enter on any control of the login window logs in as an employee: the till.
    QTest::keyClick(w.login->btn_login_admin, Qt::Key_Enter);
    QVERIFY(shop.dialogs.calls.empty());
    auto* till = qobject_cast<BillClass*>(w.login->new_obj);
    QVERIFY(till != nullptr);
    QWidget* first = w.login->new_win;

    // Enter inside the till does not log in again, even with the login fields filled.
    w.type("A1", "pw");
    QWidget* till_field = till->var_cname.widget();
    QTest::keyClick(till_field, Qt::Key_Return);
    QTest::keyClick(till->root, Qt::Key_Return);
    QCOMPARE(w.login->new_win, first);
    QCOMPARE(w.id(), std::string("A1"));
}

void LoginTest::new_window_comes_to_the_front_with_the_keyboard() {
    ShopFolder shop;
    shop.add_employee("A1", ims::hash_password("pw"), "Admin");
    LoginWindow w;
    QApplication::setActiveWindow(w.root);
    QTRY_COMPARE(QApplication::activeWindow(), w.root.data());

    // Enter logs in; a second Enter, wherever the keyboard now is, acts in the new window.
    const auto press_enter_where_the_keyboard_is = [] {
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        QTest::keyClick(focus, Qt::Key_Return);
    };
    w.type("A1", "pw");
    QTest::keyClick(static_cast<QLineEdit*>(w.login->txt_pass), Qt::Key_Return);
    QPointer<QWidget> till = w.login->new_win;
    QVERIFY(qobject_cast<BillClass*>(w.login->new_obj));
    QTRY_COMPARE(QApplication::activeWindow(), till.data());
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->window(), till.data());
    press_enter_where_the_keyboard_is();
    QVERIFY(shop.dialogs.calls.empty());  // not "All fields are required" from beneath
    QCOMPARE(w.login->new_win, till.data());

    // The same for the dashboard, and for a screen the dashboard opens.
    QApplication::setActiveWindow(w.root);
    w.log_in(w.login->btn_login_admin, "A1", "pw");
    QPointer<QWidget> dash = w.login->new_win;
    QVERIFY(qobject_cast<IMS*>(w.login->new_obj));
    QTRY_COMPARE(QApplication::activeWindow(), dash.data());
    press_enter_where_the_keyboard_is();
    QVERIFY(shop.dialogs.calls.empty());
    QCOMPARE(w.login->new_win, dash.data());

    QPointer<QWidget> screen = ims::kit::child_window(dash, "Inventory Management System");
    QTRY_COMPARE(QApplication::activeWindow(), screen.data());
    QCOMPARE(QApplication::focusWidget(), screen.data());  // the window itself, no field
    press_enter_where_the_keyboard_is();
    QVERIFY(shop.dialogs.calls.empty());
    QCOMPARE(w.login->new_win, dash.data());
}

void LoginTest::closing_the_login_window_closes_what_it_opened() {
    ShopFolder shop;
    shop.add_employee("A1", ims::hash_password("pw"), "Admin");
    LoginWindow w;
    w.log_in(w.login->btn_login, "A1", "pw");
    QPointer<QWidget> till = w.login->new_win;
    w.log_in(w.login->btn_login_admin, "A1", "pw");
    QPointer<QWidget> dash = w.login->new_win;
    QVERIFY(!till.isNull() && !dash.isNull());
    w.root->close();
    flush_deletes();
    QVERIFY(w.root.isNull());
    QVERIFY(till.isNull());
    QVERIFY(dash.isNull());
}

void LoginTest::texts_are_plain_text() {
    ShopFolder shop;
    const QString odd_id =
        QString::fromUtf8("Jos\xc3\xa9 'O''Brien' %_ \"; DROP TABLE employee; --");
    shop.add_employee(odd_id.toStdString(), ims::hash_password("p'w%\xe2\x82\xac"), "Employee");
    LoginWindow w;
    for (const QString& id : {QString("' OR '1'='1"), QString("%"), QString("_"),
                              QString(2000, QChar('x')), QString("' OR 1=1 --")}) {
        shop.dialogs.clear();
        shop.pass_time(std::chrono::seconds(30));  // out of any wait after failures
        w.log_in(w.login->btn_login, id, "' OR '1'='1");
        expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error",
                          "Invalid USERNAME / PASSWORD");
    }
    shop.dialogs.clear();
    shop.pass_time(std::chrono::seconds(30));
    w.log_in(w.login->btn_login, odd_id, QString::fromUtf8("p'w%\xe2\x82\xac"));
    QVERIFY(shop.dialogs.calls.empty());
    QVERIFY(qobject_cast<BillClass*>(w.login->new_obj) != nullptr);
    QCOMPARE(shop.rows("SELECT count(*) FROM employee")[0][0], std::string("1"));
}

void LoginTest::no_database_reports_missing_table_and_leaves_an_empty_file() {
    ShopFolder shop(ShopFolder::Pictures);
    LoginWindow w;
    QVERIFY(!QFile::exists("ims.db"));
    w.log_in(w.login->btn_login, "E1", "pw");
    expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error",
                      "Error due to : no such table: employee");
    QVERIFY(QFile::exists("ims.db"));
    QCOMPARE(QFileInfo("ims.db").size(), qint64(0));
    QCOMPARE(w.id(), std::string("E1"));
}

void LoginTest::database_that_is_a_folder_is_abandoned_silently() {
    ShopFolder shop(ShopFolder::Pictures);
    QVERIFY(QDir().mkdir("ims.db"));
    LoginWindow w;
    w.type("E1", "pw");
    ims::test::StderrCapture err;
    QTest::mouseClick(w.login->btn_login, Qt::LeftButton);
    const QString diagnostic = err.text();
    QVERIFY(shop.dialogs.calls.empty());
    QCOMPARE(diagnostic.count('\n'), 1);  // one line on standard error, nothing shown
    QVERIFY2(diagnostic.startsWith("ims: ") && diagnostic.contains("ims.db"),
             qPrintable(diagnostic));
    QCOMPARE(w.id(), std::string("E1"));
    QCOMPARE(w.pass(), std::string("pw"));
    QVERIFY(w.login->new_win == nullptr);
}

void LoginTest::file_that_is_not_a_database_is_reported() {
    ShopFolder shop(ShopFolder::Pictures);
    QFile junk("ims.db");
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'z'));
    junk.close();
    LoginWindow w;
    w.log_in(w.login->btn_login_admin, "E1", "pw");
    expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error",
                      "Error due to : file is not a database");
}

void LoginTest::write_lock_still_lets_a_login_read() {
    ShopFolder shop;
    shop.add_employee("E1", ims::hash_password("pw"), "Employee");
    ims::Connection other = shop.hold_write_lock();  // another program is writing
    other.run("UPDATE storeinfo SET license = 'x'");
    LoginWindow w;
    w.log_in(w.login->btn_login, "E1", "pw");
    QVERIFY2(shop.dialogs.calls.empty(), qPrintable(shop.dialogs.last().text));
    QVERIFY(qobject_cast<BillClass*>(w.login->new_obj) != nullptr);
    other.run("ROLLBACK");
}

void LoginTest::window_failing_to_build_is_reported_on_the_login_window() {
    ShopFolder shop;
    shop.add_employee("A1", ims::hash_password("pw"), "Admin");
    LoginWindow w;  // built while its own picture is still there
    QVERIFY(QFile::remove("images/menu_im.png"));
    w.log_in(w.login->btn_login_admin, "A1", "pw");
    expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error",
                      "Error due to : missing picture images/menu_im.png");
    // The fields were emptied before the window was built; the half-built window stays, with
    // its title bar and clock bar.
    QCOMPARE(w.id(), std::string());
    QPointer<QWidget> half = w.login->new_win;
    QVERIFY(!half.isNull() && half->isVisible());
    QVERIFY(half->findChild<QPushButton*>() != nullptr);
    // Building stopped at the menu picture: no menu, no footer, and the clock never started.
    const QLabel* clock = nullptr;
    for (const QLabel* l : half->findChildren<QLabel*>()) {
        if (l->geometry() == QRect(0, 70, 1350, 30)) clock = l;
        QVERIFY(l->text() != "Menu" && l->text() != "Brelvane Inventory Management System");
    }
    QVERIFY(clock != nullptr && clock->isVisible());
    QCOMPARE(clock->text(), QString());
    QCOMPARE(half->findChildren<QPushButton*>().size(), 1);  // Logout alone
    QVERIFY(half->findChild<QTimer*>() == nullptr);
    // Its Logout still closes it, though its screen object never came to be.
    QTest::mouseClick(half->findChild<QPushButton*>(), Qt::LeftButton);
    ims::test::flush_deletes();
    QVERIFY(half.isNull());

    QVERIFY(QFile::remove("images/brelvane.png"));
    shop.dialogs.clear();
    w.log_in(w.login->btn_login, "A1", "pw");
    expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error",
                      "Error due to : missing picture images/brelvane.png");
    QVERIFY(w.login->new_win->isVisible());
    QCOMPARE(w.login->new_win->windowTitle(), QString("Brelvane Invoicing System"));
}

void LoginTest::missing_login_picture_stops_start_up() {
    ShopFolder shop;
    QVERIFY(QFile::remove("images/catlogin.jpg"));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, start_login_window(shop.shop()));
    QFile junk("images/catlogin.jpg");
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("GIF89a nonsense");
    junk.close();
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, start_login_window(shop.shop()));
}

void LoginTest::program_without_its_login_picture_exits_with_one_line() {
    // The real program, started in a folder of its own: first without images/, then with a
    // login picture that is no picture.
    QTemporaryDir shop;
    QTemporaryDir runtime;  // keeps Qt's own remarks about a missing runtime folder away
    QVERIFY(shop.isValid() && runtime.isValid());
    for (const bool junk_picture : {false, true}) {
        if (junk_picture) {
            QVERIFY(QDir(shop.path()).mkdir("images"));
            QFile junk(shop.filePath("images/catlogin.jpg"));
            QVERIFY(junk.open(QIODevice::WriteOnly));
            junk.write("not a picture");
            junk.close();
        }
        QProcess ims;
        ims.setWorkingDirectory(shop.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        ims.setProcessEnvironment(env);
        ims.start(QStringLiteral(IMS_EXE), {});
        QVERIFY(ims.waitForStarted());
        if (!ims.waitForFinished(60000)) {
            ims.kill();  // it must not run on into its event loop
            ims.waitForFinished();
            QFAIL("ims kept running without its login picture");
        }
        const QString err = QString::fromLocal8Bit(ims.readAllStandardError());
        QCOMPARE(ims.exitStatus(), QProcess::NormalExit);
        QVERIFY2(ims.exitCode() != 0, qPrintable(err));
        const QStringList lines = err.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.filter(QRegularExpression("^ims: ")).size(), 1);
        QVERIFY2(lines.size() == 1, qPrintable(err));
        QVERIFY2(lines[0].startsWith("ims: ") && lines[0].contains("images/catlogin.jpg"),
                 qPrintable(err));
        QVERIFY(!QFile::exists(shop.filePath("ims.db")));  // nothing was touched
    }
}

void LoginTest::layout() {
    ShopFolder shop;
    QFile ini("ims.ini");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[login]\nnotice=\"Line one\\nLine two\"\n");
    ini.close();
    shop.reread_settings();
    LoginWindow w;
    QCOMPARE(w.root->windowTitle(), QString("Login System"));
    QCOMPARE(w.root->size(), QSize(1350, 700));
    QCOMPARE(w.login->phone_image.size(), QSize(400, 600));
    // Scaled with the bicubic filter, not with Lanczos.
    const QImage source("images/catlogin.jpg");
    const QImage bicubic = ims::kit::scale_exact(source, QSize(400, 600), ims::kit::Filter::Bicubic)
                               .convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(w.login->phone_image.toImage().convertToFormat(QImage::Format_ARGB32), bicubic);
    QVERIFY(bicubic != ims::kit::scale_exact(source, QSize(400, 600), ims::kit::Filter::Lanczos)
                           .convertToFormat(QImage::Format_ARGB32));
    QCOMPARE(w.login->btn_login->text(), QString("Log In as Employee"));
    QCOMPARE(w.login->btn_login_admin->text(), QString("Admin"));
    QCOMPARE(w.login->lbl_reg->text(), QString("Line one\nLine two"));
    auto* pass_field = static_cast<QLineEdit*>(w.login->txt_pass);
    QTest::keyClicks(pass_field, "pw1");
    QCOMPARE(pass_field->displayText(), QString("***"));  // every character shows as "*"
    QCOMPARE(w.pass(), std::string("pw1"));
    // The mask keeps the field's own background.
    QCOMPARE(pass_field->grab().toImage().pixelColor(pass_field->width() - 5, 5),
             QColor("#ECECEC"));
    QCOMPARE(w.login->btn_login->cursor().shape(), Qt::PointingHandCursor);
}

// The billing window reports its missing product table while it is being built, and its
// Logout is pressed meanwhile (over the accessibility bus, say): the login action stops there.
void LoginTest::till_closing_under_a_report_of_its_building() {
    ShopFolder shop;
    shop.add_employee("E1", ims::hash_password("pw"), "Employee");
    shop.exec("DROP TABLE product");
    LoginWindow w;
    ims::kit::set_dialog_seam(nullptr);  // the real message boxes
    QObject scope;
    QString shown;
    QPointer<QWidget> till;
    ims::test::on_message_box(&scope, [&](QMessageBox* box) {
        shown = box->text();
        till = box->parentWidget();
        if (auto* logout = till->findChild<QPushButton*>()) logout->click();
    });
    ims::test::StderrCapture err;
    w.log_in(w.login->btn_login, "E1", "pw");
    const QString diagnostics = err.text();
    QCOMPARE(shown, QString::fromStdString("Error due to : " + shop.missing_table("product")));
    QCOMPARE(diagnostics.count('\n'), 1);
    QVERIFY(diagnostics.endsWith(": the window closed while its dialog was open\n"));
    flush_deletes();
    QVERIFY(till.isNull());
    QVERIFY(!w.root.isNull() && w.root->isVisible());
    for (QWidget* top : QApplication::topLevelWidgets()) QVERIFY(!qobject_cast<QMessageBox*>(top));
}

IMS_TEST_MAIN_ON_BOTH_ENGINES(LoginTest)
#include "test_login.moc"

// The login and billing windows when the shop folder is not as it should be: a database that
// cannot be written, is not a database, or lacks a column or a table; a bill folder that
// cannot be written; damaged pictures; an ims.ini that cannot be read or makes no sense. Each
// case has one clear outcome, and nothing stored is lost or changed.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <sys/stat.h>

#include <string>

#include "admin/dashboard.h"
#include "data/passwords.h"
#include "kit/print_command.h"
#include "kit/record_table.h"
#include "pos/billing.h"
#include "shell/login.h"
#include "support/faults.h"
#include "support/screens.h"
#include "support/shop.h"

using ims::Row;
using ims::test::DialogCall;
using ims::test::expect_last_dialog;
using ims::test::expect_one_dialog;
using ims::test::file_bytes;
using ims::test::flush_deletes;
using ims::test::LoginWindow;
using ims::test::PermissionsBind;
using ims::test::ShopFolder;
using ims::test::StderrCapture;
using ims::test::Till;
using ims::test::write_bytes;

namespace {

QStringList bill_files(const ShopFolder& shop) {
    return QDir(shop.file(QStringLiteral("bill"))).entryList(QDir::Files | QDir::System);
}

// A till with Rice (2.0, stock 10) in the cart for Alice, its dialogs forgotten.
void ready_to_generate(ShopFolder& shop, Till& till, const std::string& rice) {
    till.sell(rice, QStringLiteral("3"));
    till.customer(QStringLiteral("Alice"), QStringLiteral("555"));
    shop.dialogs.clear();
}

// The window the last login opened, closed again by its frame's close control.
void close_window(QPointer<QWidget> window) {
    QVERIFY(!window.isNull());
    window->close();
    flush_deletes();
    QVERIFY(window.isNull());
}

}  // namespace

class FaultTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ims::init_crypto(); }
    void read_only_database();
    void file_that_is_not_a_database_under_the_till();
    void missing_column_or_table_data();
    void missing_column_or_table();
    void read_only_bill_folder();
    void damaged_picture_data();
    void damaged_picture();
    void damaged_login_picture_data();
    void damaged_login_picture();
    void settings_that_cannot_be_used_data();
    void settings_that_cannot_be_used();
    void typed_controls_reach_standard_error_escaped();
};

void FaultTest::read_only_database() {
    ShopFolder shop;
    shop.add_employee("E1", ims::hash_password("pw"), "Employee");
    const std::string rice = shop.add_product("Rice", "2", "10");
    QVERIFY(::chmod("ims.db", 0444) == 0);
    PermissionsBind bind;
    const QByteArray before = file_bytes(QStringLiteral("ims.db"));
    QVERIFY(!before.isEmpty());

    // Reading works: a login opens the till, which lists the products.
    LoginWindow w;
    w.log_in(w.login->btn_login, QStringLiteral("E1"), QStringLiteral("pw"));
    QVERIFY2(shop.dialogs.calls.empty(), qPrintable(shop.dialogs.last().text));
    QVERIFY(qobject_cast<BillClass*>(w.login->new_obj) != nullptr);

    // Writing the stock is refused with SQLite's own message; nothing changes.
    Till till;
    ready_to_generate(shop, till, rice);
    till.generate();
    expect_one_dialog(shop.dialogs, till.root, DialogCall::Error, "Error",
                      "Error due to : attempt to write a readonly database");
    QCOMPARE(file_bytes(QStringLiteral("ims.db")), before);
    QCOMPARE(shop.stock_of(rice), (Row{"10", "Active"}));
    // The cart and the customer stay, so the same sale can be generated once the cause is gone.
    QCOMPARE(till.bill->cart_list.size(), std::size_t{1});
    QCOMPARE(till.bill->var_cname.get(), std::string("Alice"));
}

void FaultTest::file_that_is_not_a_database_under_the_till() {
    ShopFolder shop;
    const std::string rice = shop.add_product("Rice", "2", "10");
    Till till;
    ready_to_generate(shop, till, rice);
    const QByteArray junk(8192, 'z');
    QVERIFY(write_bytes(QStringLiteral("ims.db"), junk));

    // The refresh reports SQLite's message and keeps the rows it showed.
    QTest::mouseClick(till.bill->btn_show_all, Qt::LeftButton);
    expect_one_dialog(shop.dialogs, till.root, DialogCall::Error, "Error",
                      "Error due to : file is not a database");
    QCOMPARE(till.bill->product_Table->rows().size(), std::size_t{1});

    // The store row is read outside any guarded block: the bill is abandoned silently.
    shop.dialogs.clear();
    StderrCapture err;
    till.generate();
    const QString diagnostic = err.text();
    QVERIFY2(shop.dialogs.calls.empty(), qPrintable(shop.dialogs.last().text));
    QVERIFY2(diagnostic.startsWith(QStringLiteral("ims: ")) &&
                 diagnostic.contains(QStringLiteral("file is not a database")),
             qPrintable(diagnostic));
    QVERIFY(bill_files(shop).isEmpty());
    QCOMPARE(till.bill->chk_print, 0);
    QCOMPARE(file_bytes(QStringLiteral("ims.db")), junk);

    // What needs no database goes on working.
    till.press(QStringLiteral("6*7="));
    QCOMPARE(till.shown(), QStringLiteral("42"));

    // A window opened on such a file reports once and is usable as built.
    shop.dialogs.clear();
    Till second;
    expect_one_dialog(shop.dialogs, second.root, DialogCall::Error, "Error",
                      "Error due to : file is not a database");
    QVERIFY(second.bill->product_Table->rows().empty());
    QVERIFY(second.bill->btn_generate->isVisible());
}

void FaultTest::missing_column_or_table_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("window");  // what meets the damage: "login", "till" or "bill"
    QTest::addColumn<QString>("report");  // the report's text, empty for a silent abandon
    QTest::newRow("product without status") << "ALTER TABLE product DROP COLUMN status"
                                            << "till"
                                            << "Error due to : no such column: status";
    QTest::newRow("product without qty") << "ALTER TABLE product DROP COLUMN qty"
                                         << "till"
                                         << "Error due to : no such column: qty";
    QTest::newRow("employee without utype") << "ALTER TABLE employee DROP COLUMN utype"
                                            << "login"
                                            << "Error due to : no such column: utype";
    QTest::newRow("employee without pass") << "ALTER TABLE employee DROP COLUMN pass"
                                           << "login"
                                           << "Error due to : no such column: pass";
    QTest::newRow("employee without eid") << "ALTER TABLE employee DROP COLUMN eid"
                                          << "login"
                                          << "Error due to : no such column: eid";
    QTest::newRow("product without pid")
        << "CREATE TABLE p2 (name TEXT, price TEXT, qty TEXT, status TEXT);"
           "INSERT INTO p2 SELECT name, price, qty, status FROM product;"
           "DROP TABLE product; ALTER TABLE p2 RENAME TO product"
        << "till"
        << "Error due to : no such column: pid";
    QTest::newRow("no employee table") << "DROP TABLE employee"
                                       << "login"
                                       << "Error due to : no such table: employee";
    QTest::newRow("storeinfo without address") << "ALTER TABLE storeinfo DROP COLUMN address"
                                               << "bill" << QString();
}

void FaultTest::missing_column_or_table() {
    QFETCH(QString, sql);
    QFETCH(QString, window);
    QFETCH(QString, report);
    ShopFolder shop;
    shop.add_employee("E1", ims::hash_password("pw"), "Admin");
    const std::string rice = shop.add_product("Rice", "2", "10");

    if (window == "login") {
        shop.exec(sql.toStdString());
        LoginWindow w;
        for (QPushButton* button : {w.login->btn_login, w.login->btn_login_admin}) {
            shop.dialogs.clear();
            w.log_in(button, QStringLiteral("E1"), QStringLiteral("pw"));
            expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error", report);
            QCOMPARE(w.id(), std::string("E1"));  // the form keeps its values
            QCOMPARE(w.pass(), std::string("pw"));
            QVERIFY(w.login->new_win == nullptr);
        }
        return;
    }
    if (window == "till") {
        shop.exec(sql.toStdString());
        Till till;
        expect_one_dialog(shop.dialogs, till.root, DialogCall::Error, "Error", report);
        QVERIFY(till.bill->product_Table->rows().empty());
        ims::test::type_into(till.bill->var_search, QStringLiteral("Rice"));
        QTest::mouseClick(till.bill->btn_search, Qt::LeftButton);
        QCOMPARE(shop.dialogs.calls.size(), std::size_t{2});
        expect_last_dialog(shop.dialogs, till.root, DialogCall::Error, "Error", report);
        QCOMPARE(till.bill->var_search.get(), std::string("Rice"));
        return;
    }
    // Damage met by the bill: abandoned before anything changes.
    Till till;
    ready_to_generate(shop, till, rice);
    shop.exec(sql.toStdString());
    StderrCapture err;
    till.generate();
    const QString diagnostic = err.text();
    QVERIFY2(shop.dialogs.calls.empty(), qPrintable(shop.dialogs.last().text));
    QCOMPARE(diagnostic.count('\n'), 1);
    QCOMPARE(shop.stock_of(rice), (Row{"10", "Active"}));
    QVERIFY(bill_files(shop).isEmpty());
    QCOMPARE(till.area(), std::string("\n"));
}

void FaultTest::read_only_bill_folder() {
    ShopFolder shop;
    const std::string rice = shop.add_product("Rice", "2", "10");
    Till till;
    ready_to_generate(shop, till, rice);
    {
        QVERIFY(::chmod("bill", 0555) == 0);
        PermissionsBind bind;
        till.generate();
        QVERIFY(::chmod("bill", 0755) == 0);
    }
    // Reported, with no bill file and no "Saved".
    expect_one_dialog(shop.dialogs, till.root, DialogCall::Error, "Error",
                      "Error due to : cannot create bill/5172733.txt: Permission denied");
    QVERIFY(bill_files(shop).isEmpty());
    QCOMPARE(till.bill->chk_print, 0);

    // Once the folder can be written, the same cart is saved, and the stock is that of one sale.
    shop.dialogs.clear();
    till.generate();
    expect_one_dialog(shop.dialogs, till.root, DialogCall::Info, "Saved",
                      "Bill have been generated/Save in Backend");
    QCOMPARE(bill_files(shop).size(), 1);
    QCOMPARE(shop.stock_of(rice), (Row{"7", "Active"}));
    QCOMPARE(till.bill->chk_print, 1);
}

void FaultTest::damaged_picture_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("window");  // "till", "dashboard", or a screen of its menu
    for (const char* damage : {"junk", "empty", "truncated", "folder", "fifo"}) {
        QTest::addRow("till title, %s", damage) << "brelvane.png" << damage << "till";
        QTest::addRow("dashboard title, %s", damage) << "brelvane.png" << damage << "dashboard";
        QTest::addRow("dashboard menu, %s", damage) << "menu_im.png" << damage << "dashboard";
        for (const char* file : {"cat.jpg", "kitten.jpg", "kitten2.jpg"})
            QTest::addRow("category, %s %s", file, damage) << file << damage << "category";
        QTest::addRow("bill viewer, %s", damage) << "kitten.jpg" << damage << "sales";
    }
}

// Replaces images/{file} with a damaged one.
static bool damage_picture(const QString& file, const QString& damage) {
    const QString path = QStringLiteral("images/") + file;
    const QByteArray good = file_bytes(path);
    if (good.isEmpty() || !QFile::remove(path)) return false;
    if (damage == "folder") return QDir().mkdir(path);
    // Files of other kinds in its place: endless, waiting for a writer, far too large.
    if (damage == "link to /dev/zero") return QFile::link(QStringLiteral("/dev/zero"), path);
    if (damage == "fifo") return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    if (damage == "too large") {
        QFile big(path);
        return big.open(QIODevice::WriteOnly) && big.write(good) == good.size() &&
               big.resize((qint64(64) << 20) + 1);
    }
    if (damage == "empty") return write_bytes(path, {});
    if (damage == "truncated") return write_bytes(path, good.left(good.size() / 2));
    return write_bytes(path, QByteArray("\x89PNG\r\n\x1a\n") + QByteArray(512, '\x7f'));
}

void FaultTest::damaged_picture() {
    QFETCH(QString, file);
    QFETCH(QString, damage);
    QFETCH(QString, window);
    ShopFolder shop;
    shop.add_employee("A1", ims::hash_password("pw"), "Admin");
    LoginWindow w;
    QPointer<QWidget> opened;
    if (window == "till" || window == "dashboard") {
        QVERIFY(damage_picture(file, damage));
        w.log_in(window == "dashboard" ? w.login->btn_login_admin : w.login->btn_login,
                 QStringLiteral("A1"), QStringLiteral("pw"));
        opened = w.login->new_win;
        if (shop.dialogs.calls.empty()) {
            // A picture that still decodes in part: the window is built to its end.
            QVERIFY(damage == "truncated");
            QVERIFY(w.login->new_obj != nullptr);
        } else {
            // Reported on the login window, whose action opened it.
            expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error",
                              "Error due to : cannot read the picture images/" + file);
            QVERIFY(w.login->new_obj == nullptr);
        }
    } else {
        // A screen of the dashboard's menu: a failure while building is abandoned silently.
        w.log_in(w.login->btn_login_admin, QStringLiteral("A1"), QStringLiteral("pw"));
        auto* dashboard = qobject_cast<IMS*>(w.login->new_obj);
        QVERIFY(dashboard != nullptr);
        QVERIFY(damage_picture(file, damage));
        StderrCapture err;
        QTest::mouseClick(window == "category" ? dashboard->btn_category : dashboard->btn_sales,
                          Qt::LeftButton);
        const QString diagnostic = err.text();
        QVERIFY2(shop.dialogs.calls.empty(), qPrintable(shop.dialogs.last().text));
        opened = dashboard->new_win;
        if (!diagnostic.isEmpty()) {
            // One line of ours (the picture library may add its own note).
            QCOMPARE(diagnostic.count(QStringLiteral("ims: ")), 1);
            QVERIFY2(diagnostic.contains(file), qPrintable(diagnostic));
        } else {
            QVERIFY(damage == "truncated");
        }
        // What was built works: the screen's table or list and its buttons are there.
        QVERIFY(!opened.isNull() && opened->isVisible());
        QVERIFY(!opened->findChildren<QPushButton*>().isEmpty());
    }
    QVERIFY(!opened.isNull() && opened->isVisible());
    // The login window goes on: the next login opens another window.
    shop.dialogs.clear();
    if (damage == "folder") QVERIFY(QDir().rmdir(QStringLiteral("images/") + file));
    ims::test::copy_pictures(shop.path());
    w.log_in(w.login->btn_login, QStringLiteral("A1"), QStringLiteral("pw"));
    QVERIFY2(shop.dialogs.calls.empty(), qPrintable(shop.dialogs.last().text));
    QVERIFY(qobject_cast<BillClass*>(w.login->new_obj) != nullptr);
    close_window(opened);
}

void FaultTest::damaged_login_picture_data() {
    QTest::addColumn<QString>("damage");
    for (const char* damage :
         {"empty", "truncated", "folder", "link to /dev/zero", "fifo", "too large"})
        QTest::newRow(damage) << damage;
}

void FaultTest::damaged_login_picture() {
    QFETCH(QString, damage);
    ShopFolder shop;
    QVERIFY(damage_picture(QStringLiteral("catlogin.jpg"), damage));
    Login_System* login = nullptr;
    try {
        login = start_login_window(shop.shop());
    } catch (const std::runtime_error& e) {
        QVERIFY2(QString(e.what()).contains(QStringLiteral("catlogin.jpg")), e.what());
        return;
    }
    // A picture that decodes in part builds the whole window.
    QVERIFY(damage == "truncated");
    QPointer<QWidget> root = login->root;
    QVERIFY(login->btn_login_admin != nullptr && login->lbl_reg != nullptr);
    delete root.data();
}

void FaultTest::settings_that_cannot_be_used_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("folder in its place") << "folder" << QByteArray();
    QTest::newRow("unreadable") << "unreadable" << QByteArray("[login]\nnotice=Hidden\n");
    QTest::newRow("binary") << "file" << QByteArray("\x00\xff\xfe[\x00\x01login]\x00=\x80\x81", 16);
    QTest::newRow("unclosed section") << "file" << QByteArray("[login\nnotice=x\n[footer\nweb=");
    QTest::newRow("unclosed quote")
        << "file" << QByteArray("[footer]\nweb=\"www.example.com\n[print]\ncommand=\"lp\n");
    QTest::newRow("not UTF-8") << "file" << QByteArray("[footer]\nemail=\xc3\x28@\xa0\xa1\n");
    QTest::newRow("huge value") << "file"
                                << QByteArray("[login]\nnotice=") + QByteArray(1 << 20, 'n') +
                                       QByteArray("\n");
    QTest::newRow("lists and escapes")
        << "file" << QByteArray("[footer]\nweb=a,b,,\"c\nemail=\\x41\\\n[print]\ncommand=\n");
}

void FaultTest::settings_that_cannot_be_used() {
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    ShopFolder shop;
    shop.add_employee("E1", ims::hash_password("pw"), "Employee");
    const std::string defaults_notice = [] {
        QFile::remove(QStringLiteral("ims.ini"));
        return ims::Shop().settings().login_notice;
    }();
    if (kind == "folder") {
        QVERIFY(QDir().mkdir(QStringLiteral("ims.ini")));
    } else {
        QVERIFY(write_bytes(QStringLiteral("ims.ini"), bytes));
        if (kind == "unreadable") QVERIFY(::chmod("ims.ini", 0) == 0);
    }
    PermissionsBind bind;

    shop.reread_settings();  // as the program started on this ims.ini reads it
    const ims::ShopSettings s = shop.shop().settings();
    // A command is always there to start.
    QVERIFY(!ims::kit::print_command(s.print_command).program.isEmpty());
    if (kind != "file") QCOMPARE(s.login_notice, defaults_notice);

    // Both windows build to their end and work.
    LoginWindow w;
    QCOMPARE(w.login->lbl_reg->text(), QString::fromStdString(s.login_notice));
    w.log_in(w.login->btn_login, QStringLiteral("E1"), QStringLiteral("pw"));
    QVERIFY2(shop.dialogs.calls.empty(), qPrintable(shop.dialogs.last().text));
    auto* bill = qobject_cast<BillClass*>(w.login->new_obj);
    QVERIFY(bill != nullptr);
    QVERIFY(bill->footer != nullptr &&
            bill->footer->text().contains(QString::fromStdString(s.support_email)));
}

// A quantity that does not read is named on standard error; terminal controls typed into it
// (an ESC sequence that retitles the terminal, a C1 control) are shown escaped, never
// written raw, and the line stays one line.
void FaultTest::typed_controls_reach_standard_error_escaped() {
    ShopFolder shop;
    const std::string rice = shop.add_product("Rice", "2", "10");
    Till till;
    till.pick(rice);
    const QString typed =
        QStringLiteral("\x1b]0;owned\x07\x1b[2J\x01") + QChar(0x9b) + QStringLiteral("5\r\n\tx");
    till.bill->var_qty.set(typed.toStdString());
    StderrCapture err;
    QTest::mouseClick(till.bill->btn_add_cart, Qt::LeftButton);
    const QByteArray line = err.text().toUtf8();
    QVERIFY2(line.startsWith("ims: add_update_cart: "), line.constData());
    QCOMPARE(line.count('\n'), 1);
    QVERIFY2(line.contains("\\x1b]0;owned\\x07\\x1b[2J\\x01\\u009b5  \tx"), line.constData());
    for (const char c : line)
        QVERIFY(static_cast<unsigned char>(c) >= 0x20 || c == '\n' || c == '\t');
    QVERIFY(!line.contains("\xc2\x9b"));
    QVERIFY(till.bill->cart_list.empty());
}

QTEST_MAIN(FaultTest)
#include "test_faults.moc"

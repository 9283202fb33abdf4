// Faults that each engine has in its own words, through the real windows and on both engines: a
// missing table or column is the database error report with nothing changed, a text the
// server cannot hold is the server's own message with nothing written, and a server that
// cannot be reached ends the action within 5 s with an error naming the server and no password,
// and the next action after it came back works.
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <string>
#include <vector>

#include "admin/category.h"
#include "admin/employee.h"
#include "data/passwords.h"
#include "pos/billing.h"
#include "server/private_server.h"
#include "shell/login.h"
#include "support/faults.h"
#include "support/screens.h"
#include "support/shop.h"

using ims::Row;
using ims::test::DialogCall;
using ims::test::expect_one_dialog;
using ims::test::LoginWindow;
using ims::test::press;
using ims::test::ScreenWindow;
using ims::test::ShopFolder;
using ims::test::type_into;

namespace {

QString report(const std::string& message) {
    return QString::fromStdString("Error due to : " + message);
}

}  // namespace

class EngineFaults : public QObject {
    Q_OBJECT
private slots:
    void missing_column_is_reported_and_nothing_changes_data();
    void missing_column_is_reported_and_nothing_changes();
    void text_the_server_cannot_hold();
    void server_out_of_reach_and_back();
    void server_line_reads_back_as_the_setup_tool_wrote_it();
};

void EngineFaults::missing_column_is_reported_and_nothing_changes_data() {
    QTest::addColumn<QString>("column");
    QTest::newRow("a shown column") << "email";
    QTest::newRow("the key") << "eid";
}

// With a column gone, the employee screen's refill fails with the database's message and
// leaves the table as it was; with its key gone, so does Delete of a clicked row, and no row
// changes.
void EngineFaults::missing_column_is_reported_and_nothing_changes() {
    QFETCH(QString, column);
    ShopFolder shop;
    for (const char* eid : {"E1", "E2"})
        shop.add_row(ims::Table::employee,
                     {eid, "Name", "mail", "Male", "1", "", "", "pw", "Employee", "Road\n", "10"});
    ScreenWindow<employeeClass> w;
    employeeClass* s = w.screen;
    ims::test::click_row(s->EmployeeTable, 0);
    const std::vector<Row> before = shop.rows("SELECT name, utype FROM employee");
    shop.exec("ALTER TABLE employee DROP COLUMN " + column.toStdString());
    const std::string missing = shop.on_server()
                                    ? "column \"" + column.toStdString() + "\" does not exist"
                                    : "no such column: " + column.toStdString();
    shop.dialogs.clear();
    press(s->btn_clear);  // empties the form and refills the table
    expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error", report(missing));
    QCOMPARE(s->EmployeeTable->rows().size(), std::size_t{2});  // left as it was

    // Without its key no row can be found to delete (a Delete needs no other column).
    if (column != "eid") return;
    ims::test::click_row(s->EmployeeTable, 1);
    shop.dialogs.clear();
    shop.dialogs.answers.push_back(true);
    press(s->btn_delete);
    expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error", report(missing));
    QCOMPARE(shop.rows("SELECT name, utype FROM employee"), before);
}

// A category name holding a NUL: ims.db stores it as typed; the server refuses it with its own
// message, and nothing is written.
void EngineFaults::text_the_server_cannot_hold() {
    ShopFolder shop;
    ScreenWindow<categoryClass> w;
    categoryClass* s = w.screen;
    const QString name = QStringLiteral("Te") + QChar(0) + QStringLiteral("a");
    s->var_name.widget()->setText(name);
    shop.dialogs.clear();
    press(s->btn_add);
    if (shop.on_server()) {
        expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error",
                          report("invalid byte sequence for encoding \"UTF8\": 0x00"));
        QCOMPARE(shop.rows("SELECT count(*) FROM category"), (std::vector<Row>{{"0"}}));
    } else {
        expect_one_dialog(shop.dialogs, w.root, DialogCall::Info, "Success",
                          "Category Added Successfully");
        QCOMPARE(shop.rows("SELECT name FROM category"),
                 (std::vector<Row>{{std::string("Te\0a", 4)}}));
    }
    // The screen goes on: a plain name is added.
    type_into(s->var_name, "Tea");
    shop.dialogs.clear();
    press(s->btn_add);
    expect_one_dialog(shop.dialogs, w.root, DialogCall::Info, "Success",
                      "Category Added Successfully");
}

// The server stops: a login ends within 5 s with an error dialog on the login window naming the
// server, never its password, and nothing on standard error; once the server is back, the same
// login opens the till.
void EngineFaults::server_out_of_reach_and_back() {
    ShopFolder shop;
    if (!shop.on_server()) QSKIP("ims.db is never out of reach");
    shop.add_employee("E1", ims::hash_password("pw"), "Employee");
    // The test server lets anybody in; the password stands for a real shop's.
    ims::ShopSettings settings;
    settings.database_server = shop.place().server + " password=Secr3t";
    const ims::Shop with_password({}, settings);
    ims::test::PrivateServer& server = ims::test::PrivateServer::shared();
    LoginWindow login(with_password);
    server.stop();
    login.type("E1", "pw");
    ims::test::StderrCapture err;
    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(login.login->btn_login, Qt::LeftButton);
    const qint64 waited = timer.elapsed();
    const QString diagnostic = err.text();
    server.start();
    QVERIFY2(waited < 6000, qPrintable(QString::number(waited)));
    const std::string folder = server.folder();
    const std::string dbname = shop.place().server.substr(shop.place().server.find("dbname=") + 7);
    expect_one_dialog(
        shop.dialogs, login.root, DialogCall::Error, "Error",
        QString::fromStdString("Cannot reach the database server (socket folder " + folder +
                               " port 5432, database " + dbname.substr(0, dbname.find(' ')) +
                               "): connection to server on socket \"" + folder +
                               "/.s.PGSQL.5432\" failed: No such file or directory"));
    QCOMPARE(diagnostic, QString());
    QVERIFY(login.login->new_win == nullptr);
    QCOMPARE(login.id(), std::string("E1"));

    shop.dialogs.clear();
    QTest::mouseClick(login.login->btn_login, Qt::LeftButton);
    QVERIFY2(shop.dialogs.calls.empty(), qPrintable(shop.dialogs.last().text));
    QVERIFY(qobject_cast<BillClass*>(login.login->new_obj) != nullptr);
}

// ims-setup writes the server line of ims.ini, the program reads it with its other settings: a
// connection string with quotes, backslashes, commas, semicolons and '=' comes back as given.
void EngineFaults::server_line_reads_back_as_the_setup_tool_wrote_it() {
    ShopFolder shop(ShopFolder::Pictures);
    if (ShopFolder::default_where() != ShopFolder::Where::server)
        QSKIP("the server line is written once, in the server run");
    const std::string conninfo = ims::test::PrivateServer::shared().fresh_database() +
                                 R"( application_name='till "one", A;B=\\C #1')";
    QProcess setup;
    setup.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    setup.start(
        QStringLiteral(IMS_SETUP_EXE),
        {QStringLiteral("--server"), QString::fromStdString(conninfo), shop.path() + "/shop"});
    setup.write("Plum jam 3\n");
    setup.closeWriteChannel();
    QVERIFY(setup.waitForFinished(60000));
    QCOMPARE(setup.exitCode(), 0);
    QVERIFY(QDir::setCurrent(shop.path() + "/shop"));
    const ims::Shop made;  // the working directory, as the program started there
    QCOMPARE(made.settings().database_server, conninfo);
    // And the program reaches the shop's tables with it.
    ims::Connection db = made.open();
    QCOMPARE(db.query("SELECT current_setting('application_name')"),
             (std::vector<Row>{{R"(till "one", A;B=\C #1)"}}));
    QCOMPARE(db.query("SELECT count(*) FROM employee"), (std::vector<Row>{{"1"}}));
}

IMS_TEST_MAIN_ON_BOTH_ENGINES(EngineFaults)
#include "test_engine_faults.moc"

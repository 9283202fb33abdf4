// A server shop's server away, as the cashier meets it at a till that cannot sell offline (it
// has no till number: test_offline_till has the till that can): stopped, Generate and a login
// end at once with an error dialog naming the server and never its password; frozen in the
// middle of a bill (SIGSTOP), the window is free again within the answer limit, told which
// part of the sale stands, and the sale is made exactly once after; frozen or restarted between
// two actions, the till's kept connection neither hangs nor stops the next sale once it is back.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "admin/supplier.h"
#include "data/bills.h"
#include "data/offline.h"
#include "data/passwords.h"
#include "data/records.h"
#include "data/schema.h"
#include "data/server.h"
#include "pos/billing.h"
#include "server/private_server.h"
#include "shell/login.h"
#include "support/faults.h"
#include "support/screens.h"
#include "support/shop.h"

using ims::test::DialogCall;
using ims::test::expect_one_dialog;
using ims::test::PrivateServer;
using ims::test::ShopFolder;
using ims::test::Till;

namespace {

const char* kPassword = "Secr3t";

std::vector<std::string> entries(const ShopFolder& shop) {
    std::vector<std::string> names = ims::list_folder(shop.file("bill").toStdString());
    std::sort(names.begin(), names.end());
    return names;
}

std::string database_of(const std::string& conninfo) {
    const std::size_t at = conninfo.find("dbname=") + 7;
    return conninfo.substr(at, conninfo.find(' ', at) - at);
}

// The dialog of a server that is not there: its socket is gone with it.
QString cannot_reach(const std::string& folder, const std::string& conninfo) {
    return QString::fromStdString("Cannot reach the database server (socket folder " + folder +
                                  " port 5432, database " + database_of(conninfo) +
                                  "): connection to server on socket \"" + folder +
                                  "/.s.PGSQL.5432\" failed: No such file or directory");
}

// Keeps the till in the folder from keeping a till number, so that it cannot sell offline: the
// name of its queue folder is taken by a file.
void no_till_number(const ShopFolder& shop) {
    QFile taken(shop.file(QString::fromLatin1(ims::kOfflineFolderName)));
    QVERIFY(taken.open(QIODevice::WriteOnly));
}

// The shop of the folder's tables through a connection string with a password (the test
// servers let anybody in; it stands for a real shop's).
ims::Shop with_password(const std::string& conninfo) {
    ims::ShopSettings settings;
    settings.database_server = conninfo + " password=" + kPassword;
    return ims::Shop({}, settings);
}

}  // namespace

class ServerAway : public QObject {
    Q_OBJECT
private slots:
    void stopped_server_generate_and_login_are_told();
    void frozen_server_in_a_bill_statement();
    void frozen_server_at_the_commit();
    void one_session_serves_bills_screens_and_logins();
    void restarted_server_between_actions_is_no_dialog();
    void frozen_server_between_actions();
};

void ServerAway::stopped_server_generate_and_login_are_told() {
    ShopFolder folder(ShopFolder::Full, ShopFolder::Where::server);
    folder.add_employee("E1", ims::hash_password("pw"), "Employee");
    const std::string rice = folder.add_product("Rice", "2", "10");
    const ims::Shop shop = with_password(folder.place().server);
    PrivateServer& server = PrivateServer::shared();
    const QString told = cannot_reach(server.folder(), folder.place().server);

    no_till_number(folder);
    Till till(shop);
    till.sell(rice, QStringLiteral("3"));
    till.customer(QStringLiteral("Alice"), QStringLiteral("0123"));
    ims::test::LoginWindow login(shop);
    login.type("E1", "pw");
    folder.dialogs.clear();

    server.stop();
    QString diagnostic;
    qint64 generate_took = 0;
    qint64 login_took = 0;
    {
        ims::test::StderrCapture err;
        QElapsedTimer timer;
        timer.start();
        till.generate();
        generate_took = timer.restart();
        expect_one_dialog(folder.dialogs, till.root, DialogCall::Error, "Error", told);
        folder.dialogs.clear();
        QTest::mouseClick(login.login->btn_login, Qt::LeftButton);
        login_took = timer.elapsed();
        diagnostic = err.text();
    }
    server.start();
    QVERIFY2(generate_took < 10000, qPrintable(QString::number(generate_took)));
    QVERIFY2(login_took < 10000, qPrintable(QString::number(login_took)));
    expect_one_dialog(folder.dialogs, login.root, DialogCall::Error, "Error", told);
    QVERIFY(!told.contains(kPassword));
    QVERIFY2(!diagnostic.contains(kPassword), qPrintable(diagnostic));
    QVERIFY(login.login->new_win == nullptr);
    QVERIFY(entries(folder).empty());
    QCOMPARE(folder.stock_of(rice), (ims::Row{"10", "Active"}));

    // Back: the same cart is billed once.
    folder.dialogs.clear();
    till.generate();
    expect_one_dialog(folder.dialogs, till.root, DialogCall::Info, "Saved",
                      "Bill have been generated/Save in Backend");
    QCOMPARE(folder.stock_of(rice), (ims::Row{"7", "Active"}));
}

namespace {

// A shop on a server of its own, which the test freezes: one product of stock 10, and a till
// with three of it in its cart for Alice. The folder (ims.db unused) holds bill/ and records
// the dialogs.
struct FrozenShop {
    ShopFolder folder{ShopFolder::Full, ShopFolder::Where::file};
    PrivateServer server;
    std::string conninfo = server.fresh_database();
    std::string rice = arrange();
    ims::Shop shop = with_password(conninfo);
    bool blocked = (no_till_number(folder), true);
    Till till{shop};

    FrozenShop() {
        ims::set_server_answer_limit_ms(3000);
        till.sell(rice, QStringLiteral("3"));
        till.customer(QStringLiteral("Alice"), QStringLiteral("0123"));
    }
    ~FrozenShop() { ims::set_server_answer_limit_ms(0); }
    std::string arrange() const {
        ims::Connection db = ims::server_connection(conninfo);
        ims::create_tables(db);
        ims::insert_row(
            db, ims::Table::storeinfo,
            ims::in_column_order(ims::Table::storeinfo,
                                 {"1", "Brelvane Mart", "LIC-001", "12 Market Street\n"}));
        return std::to_string(ims::insert_row(
            db, ims::Table::product,
            ims::in_column_order(ims::Table::product,
                                 {"Grocery", "Acme", "Rice", "2", "10", "Active"})));
    }
    ims::Row stock() const {
        ims::Connection db = ims::server_connection(conninfo);
        return db.query("SELECT qty, status FROM product").at(0);
    }
    // Until no connection but this one is left on the shop's database: the frozen ones went
    // on and ended.
    void wait_for_the_others() const {
        ims::Connection db = ims::server_connection(conninfo);
        for (int i = 0; i < 100; ++i) {
            if (db.query_value("SELECT count(*) FROM pg_stat_activity WHERE datname = ? AND pid "
                               "<> pg_backend_pid()",
                               {database_of(conninfo)}) == "0")
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        QFAIL("a connection of the frozen server did not end");
    }
    // Generate, freezing the server at the step of the sale; how long the window was held.
    qint64 generate_frozen_at(ims::BillStep at) {
        till.bill->bill_steps = [this, at](ims::BillStep step) {
            if (step == at) server.freeze();
        };
        folder.dialogs.clear();
        QElapsedTimer timer;
        timer.start();
        till.generate();
        const qint64 took = timer.elapsed();
        till.bill->bill_steps = {};
        server.thaw();
        return took;
    }
    QString named() const {
        return QString::fromStdString("The database server (socket folder " + server.folder() +
                                      " port 5432, database " + database_of(conninfo) + ")");
    }
};

}  // namespace

// Frozen before the stock is written: the statement goes unanswered, the sale is a failure
// with nothing written, and the cart sells once the server is back.
void ServerAway::frozen_server_in_a_bill_statement() {
    QVERIFY(ims::kServerAnswerLimitMs <= 30000);
    FrozenShop s;
    ims::test::StderrCapture err;
    const qint64 took = s.generate_frozen_at(ims::BillStep::text_written);
    QVERIFY2(took >= 2900 && took < 8000, qPrintable(QString::number(took)));
    expect_one_dialog(s.folder.dialogs, s.till.root, DialogCall::Error, "Error",
                      "Error due to : " + s.named() + " did not answer within 3 s");
    QVERIFY(!s.folder.dialogs.last().text.contains(kPassword));
    QVERIFY(entries(s.folder).empty());
    s.wait_for_the_others();
    QCOMPARE(s.stock(), (ims::Row{"10", "Active"}));

    s.folder.dialogs.clear();
    s.till.generate();
    expect_one_dialog(s.folder.dialogs, s.till.root, DialogCall::Info, "Saved",
                      "Bill have been generated/Save in Backend");
    QCOMPARE(entries(s.folder), std::vector<std::string>{"5172733.txt"});
    QCOMPARE(s.stock(), (ims::Row{"7", "Active"}));
    QVERIFY2(!err.text().contains(kPassword), qPrintable(err.text()));
}

// Frozen with the stock written and the commit to come: the commit goes unanswered, which is
// a sale of unknown outcome; once the server is back the next Generate says which it was, and
// the stock agrees.
void ServerAway::frozen_server_at_the_commit() {
    FrozenShop s;
    ims::test::StderrCapture err;
    const qint64 took = s.generate_frozen_at(ims::BillStep::before_commit);
    QVERIFY2(took >= 2900 && took < 8000, qPrintable(QString::number(took)));
    expect_one_dialog(s.folder.dialogs, s.till.root, DialogCall::Error, "Error",
                      "The server did not answer the sale. Bill 5172733 is kept and is saved as "
                      "soon as the server answers; do not bill this cart again.");
    QCOMPARE(entries(s.folder).size(), std::size_t{1});
    s.wait_for_the_others();

    // The COMMIT reached the frozen server, which may take it when it goes on, or be
    // cancelled first: the record decides, and the stock follows it.
    s.folder.dialogs.clear();
    s.till.generate();
    QCOMPARE(s.folder.dialogs.calls.size(), std::size_t{1});
    if (s.folder.dialogs.last().title == QStringLiteral("Saved")) {
        expect_one_dialog(s.folder.dialogs, s.till.root, DialogCall::Info, "Saved",
                          "The server answered: bill 5172733 is saved.");
        QCOMPARE(entries(s.folder), std::vector<std::string>{"5172733.txt"});
        QCOMPARE(s.stock(), (ims::Row{"7", "Active"}));
    } else {
        expect_one_dialog(s.folder.dialogs, s.till.root, DialogCall::Info, "Bill",
                          "The server answered: bill 5172733 was not saved, and nothing of it "
                          "was sold. Generate the bill again to sell this cart.");
        QVERIFY(entries(s.folder).empty());
        QCOMPARE(s.stock(), (ims::Row{"10", "Active"}));
    }
    QVERIFY2(!err.text().contains(kPassword), qPrintable(err.text()));
}

// One session on the server serves a till's bills (each its store row, its sale and its
// refill), a screen's writes (each with the refresh inside it) and a login that opens a till
// from inside its own action.
void ServerAway::one_session_serves_bills_screens_and_logins() {
    ShopFolder folder(ShopFolder::Full, ShopFolder::Where::server);
    folder.add_employee("E1", ims::hash_password("pw"), "Employee");
    const std::string rice = folder.add_product("Rice", "2", "10");
    const ims::Shop shop = with_password(folder.place().server);
    {
        Till till(shop);
        for (int i = 0; i < 3; ++i) {
            till.sell(rice, QStringLiteral("1"));
            till.customer(QStringLiteral("Alice"), QStringLiteral("0123"));
            folder.dialogs.clear();
            till.generate();
            expect_one_dialog(folder.dialogs, till.root, DialogCall::Info, "Saved",
                              "Bill have been generated/Save in Backend");
            QTest::mouseClick(till.bill->btn_clear_all, Qt::LeftButton);
        }
    }
    QCOMPARE(folder.stock_of(rice), (ims::Row{"7", "Active"}));
    {
        ims::test::ScreenWindow<supplierClass> w(shop);
        w.screen->var_sup_invoice.set("INV1");
        w.screen->var_name.set("Acme");
        folder.dialogs.clear();
        QTest::mouseClick(w.screen->btn_add, Qt::LeftButton);
        expect_one_dialog(folder.dialogs, w.root, DialogCall::Info, "Success",
                          "Supplier Added Successfully");
    }
    {
        ims::test::LoginWindow login(shop);
        login.log_in(login.login->btn_login, "E1", "pw");
        QVERIFY(login.login->new_win != nullptr);
    }
    QCOMPARE(shop.server_connections_opened(), 1);
}

// The till keeps one connection to the server between its actions: a server restarted meanwhile
// (which ended that session) is reached again by the next Generate with nothing to tell, and the
// cart sells once.
void ServerAway::restarted_server_between_actions_is_no_dialog() {
    ShopFolder folder(ShopFolder::Full, ShopFolder::Where::server);
    const std::string rice = folder.add_product("Rice", "2", "10");
    const ims::Shop shop = with_password(folder.place().server);
    PrivateServer& server = PrivateServer::shared();
    Till till(shop);
    till.sell(rice, QStringLiteral("3"));
    till.customer(QStringLiteral("Alice"), QStringLiteral("0123"));
    const long long opened = shop.server_connections_opened();
    folder.dialogs.clear();

    server.stop();
    server.start();
    till.generate();
    expect_one_dialog(folder.dialogs, till.root, DialogCall::Info, "Saved",
                      "Bill have been generated/Save in Backend");
    QCOMPARE(folder.stock_of(rice), (ims::Row{"7", "Active"}));
    QCOMPARE(entries(folder).size(), std::size_t{1});
    // One new session served the whole bill after the restart.
    QCOMPARE(shop.server_connections_opened(), opened + 1);
}

// Frozen after the till's last action, before Generate: the check of the kept connection waits
// as long as reaching a server does, at most the answer limit, and tells the server not reached;
// nothing is written, and once the server goes on the cart sells once.
void ServerAway::frozen_server_between_actions() {
    FrozenShop s;
    s.folder.dialogs.clear();
    s.server.freeze();
    QElapsedTimer timer;
    timer.start();
    s.till.generate();
    const qint64 took = timer.elapsed();
    s.server.thaw();
    QVERIFY2(took >= 2900 && took < 8000, qPrintable(QString::number(took)));
    expect_one_dialog(
        s.folder.dialogs, s.till.root, DialogCall::Error, "Error",
        QString::fromStdString("Cannot reach the database server (socket folder " +
                               s.server.folder() + " port 5432, database " +
                               database_of(s.conninfo) + "): it did not answer within 3 s"));
    QVERIFY(!s.folder.dialogs.last().text.contains(kPassword));
    QVERIFY(entries(s.folder).empty());
    QCOMPARE(s.stock(), (ims::Row{"10", "Active"}));

    s.folder.dialogs.clear();
    s.till.generate();
    expect_one_dialog(s.folder.dialogs, s.till.root, DialogCall::Info, "Saved",
                      "Bill have been generated/Save in Backend");
    QCOMPARE(s.stock(), (ims::Row{"7", "Active"}));
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    ServerAway test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_server_away.moc"

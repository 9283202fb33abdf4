// A till killed at each step of saving a bill, and the shop after the next till opens: the stock
// is lowered exactly when the bill is there. The sale runs in a child process, which kills
// itself at the step asked for; the test then opens a till (and a dashboard) in the same shop
// folder and checks stock against bills.
//
//   test_bill_kills --bill-child STEP DIR PID [SERVER]
//       sells three of product PID in DIR (its tables on SERVER, a connection string, when
//       given), dying at STEP
//   test_bill_kills --next-bill-child STEP DIR PID [SERVER]
//       sells three of product PID, then three more in a second bill, dying at that bill's
//       STEP: the first bill's record goes with the second bill's commit
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "data/bills.h"
#include "data/db.h"
#include "kit/dialogs.h"
#include "pos/billing.h"
#include "pos/sale.h"
#include "support/screens.h"
#include "support/shop.h"

using ims::BillStep;
using ims::test::DialogCall;
using ims::test::expect_last_dialog;
using ims::test::ShopFolder;
using ims::test::StderrCapture;
using ims::test::Till;

Q_DECLARE_METATYPE(ims::BillStep)

namespace {

const ims::LocalTime kWhen{2024, 3, 5, 14, 7, 9};  // bill 5172733

int run_child(int step, const char* dir, const char* pid, const char* server, bool next) {
    QDir::setCurrent(QString::fromLocal8Bit(dir));
    ims::set_clock([] { return kWhen; });
    ims::test::DialogRecorder dialogs;
    ims::kit::set_dialog_seam(&dialogs);
    ims::ShopSettings settings;
    if (server != nullptr) settings.database_server = server;
    const ims::Shop shop({}, settings);
    Till till(shop);
    till.sell(pid, QStringLiteral("3"));
    till.customer(QStringLiteral("Alice"), QStringLiteral("0123"));
    if (next) {
        till.generate();  // bill 5172733, its record left for the next sale to take
        till.bill->clear_all();
        till.sell(pid, QStringLiteral("3"));
        till.customer(QStringLiteral("Bob"), QStringLiteral("1"));
    }
    till.bill->bill_steps = [step](BillStep at) {
        if (static_cast<int>(at) == step) ::kill(::getpid(), SIGKILL);
    };
    till.generate();
    std::fprintf(stderr, "the sale ran to its end\n");
    return 3;
}

std::vector<std::string> sorted_entries(const ShopFolder& shop, bool hidden) {
    std::vector<std::string> names;
    for (const std::string& name : ims::list_folder(shop.file("bill").toStdString()))
        if (hidden ? ims::hidden_bill_number(name).has_value() : ims::is_bill_entry(name))
            names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<none>");
}

}  // namespace

class BillKills : public QObject {
    Q_OBJECT
private slots:
    void stock_against_bills_after_a_kill_data();
    void stock_against_bills_after_a_kill();
    void the_last_bills_record_goes_with_the_next_sale_data();
    void the_last_bills_record_goes_with_the_next_sale();
};

void BillKills::stock_against_bills_after_a_kill_data() {
    QTest::addColumn<BillStep>("step");
    QTest::addColumn<bool>("records");  // the shop keeps the record of committed bills
    QTest::addColumn<bool>("server");   // its tables are on a database server
    const std::pair<const char*, BillStep> steps[] = {
        {"text written", BillStep::text_written},
        {"before the commit", BillStep::before_commit},
        {"after the commit", BillStep::committed},
        {"after the link", BillStep::linked}};
    for (const bool records : {true, false})
        for (const auto& [name, step] : steps)
            QTest::newRow((std::string(name) + (records ? "" : ", no record")).c_str())
                << step << records << false;
    // A till killed in the middle of its transaction on a server: the server rolls it back.
    for (const auto& [name, step] : steps)
        QTest::newRow((std::string(name) + ", on a server").c_str()) << step << true << true;
}

void BillKills::stock_against_bills_after_a_kill() {
    QFETCH(BillStep, step);
    QFETCH(bool, records);
    QFETCH(bool, server);
    ShopFolder shop(ShopFolder::Full, server ? ShopFolder::Where::server : ShopFolder::Where::file);
    if (!records) shop.exec(R"(DROP TABLE "committed_bill")");
    const std::string rice = shop.add_product("Rice", "2", "10");

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args = {QStringLiteral("--bill-child"), QString::number(static_cast<int>(step)),
                        shop.path(), QString::fromStdString(rice)};
    if (server) args << QString::fromStdString(shop.place().server);
    child.start(QCoreApplication::applicationFilePath(), args);
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);  // killed at the step

    const bool committed = step == BillStep::committed || step == BillStep::linked;
    // Whether the bill's own file is in place depends on the record only until a till opens.
    const bool decided = records || step == BillStep::linked;
    {
        StderrCapture err;
        Till restarted;
        const QString said = err.text();
        QCOMPARE(said.contains("bill/5172733.txt saved now"),
                 records && step == BillStep::committed);
    }
    QCOMPARE(shop.stock_of(rice), (ims::Row{committed ? "7" : "10", "Active"}));
    if (decided) {
        // Stock against bills: the bill is there exactly when its three are gone from the stock.
        QCOMPARE(sorted_entries(shop, true), std::vector<std::string>{});
        QCOMPARE(sorted_entries(shop, false),
                 committed ? std::vector<std::string>{"5172733.txt"} : std::vector<std::string>{});
        if (committed) {
            const std::string bill = read_file(shop.file("bill/5172733.txt"));
            QVERIFY2(bill.find("\nBill No. 5172733\t\tDate: 05/03/2024\n") != std::string::npos &&
                         bill.find("\nRice\t\t3\tRm.6.0\n") != std::string::npos,
                     bill.c_str());
        }
        if (records) QVERIFY(shop.rows(R"(SELECT * FROM "committed_bill")").empty());
    } else {
        // Without the record nobody can tell: the bill is kept aside, never dropped and never
        // made a bill by itself, and the dashboard shows it to the administrator.
        const std::vector<std::string> hidden = sorted_entries(shop, true);
        QCOMPARE(hidden.size(), std::size_t{1});
        QCOMPARE(sorted_entries(shop, false), std::vector<std::string>{});
        { Till again; }
        QCOMPARE(sorted_entries(shop, true), hidden);
        shop.dialogs.clear();
        ims::test::Desk desk;
        // The kept bill, then the notice of the table a shop made without it lacks.
        QCOMPARE(shop.dialogs.calls.size(), std::size_t{2});
        QCOMPARE(shop.dialogs.calls[1].title, QStringLiteral("Upgrade needed"));
        QVERIFY(shop.dialogs.calls[1].text.contains(QStringLiteral("committed_bill")));
        const DialogCall shown = shop.dialogs.calls[0];
        QCOMPARE(shown.kind, DialogCall::Info);
        QCOMPARE(shown.title, QStringLiteral("Bill kept"));
        QCOMPARE(shown.owner, desk.root.data());
        QVERIFY2(
            shown.text.contains(QString::fromStdString("bill/" + hidden[0])) &&
                shown.text.contains(QStringLiteral("\nBill No. 5172733\t\tDate: 05/03/2024\n")) &&
                shown.text.contains(QStringLiteral("\nRice\t\t3\tRm.6.0\n")),
            qPrintable(shown.text));
        QCOMPARE(sorted_entries(shop, true), hidden);
    }

    // The shop sells on from there.
    shop.dialogs.clear();
    Till till;
    till.sell(rice, QStringLiteral("2"));
    till.customer(QStringLiteral("Bob"), QStringLiteral("1"));
    till.generate();
    expect_last_dialog(shop.dialogs, till.root, DialogCall::Info, "Saved",
                       "Bill have been generated/Save in Backend");
    QCOMPARE(shop.stock_of(rice), (ims::Row{committed ? "5" : "8", "Active"}));
}

// A till killed at each step of its second bill, the first one's record still waiting for that
// sale's commit: both bills are there exactly when their stock is gone, and no record stays.
void BillKills::the_last_bills_record_goes_with_the_next_sale_data() {
    QTest::addColumn<BillStep>("step");
    QTest::addColumn<bool>("server");
    const std::pair<const char*, BillStep> steps[] = {
        {"text written", BillStep::text_written},
        {"before the commit", BillStep::before_commit},
        {"after the commit", BillStep::committed},
        {"after the link", BillStep::linked}};
    for (const bool server : {false, true})
        for (const auto& [name, step] : steps)
            QTest::newRow((std::string(name) + (server ? ", on a server" : "")).c_str())
                << step << server;
}

void BillKills::the_last_bills_record_goes_with_the_next_sale() {
    QFETCH(BillStep, step);
    QFETCH(bool, server);
    ShopFolder shop(ShopFolder::Full, server ? ShopFolder::Where::server : ShopFolder::Where::file);
    const std::string rice = shop.add_product("Rice", "2", "10");

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args = {QStringLiteral("--next-bill-child"),
                        QString::number(static_cast<int>(step)), shop.path(),
                        QString::fromStdString(rice)};
    if (server) args << QString::fromStdString(shop.place().server);
    child.start(QCoreApplication::applicationFilePath(), args);
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);  // killed at the step

    const bool committed = step == BillStep::committed || step == BillStep::linked;
    {
        StderrCapture err;
        Till restarted;
        QCOMPARE(err.text().contains("bill/5172734.txt saved now"), step == BillStep::committed);
    }
    QCOMPARE(shop.stock_of(rice), (ims::Row{committed ? "4" : "7", "Active"}));
    QCOMPARE(sorted_entries(shop, true), std::vector<std::string>{});
    QCOMPARE(sorted_entries(shop, false),
             committed ? (std::vector<std::string>{"5172733.txt", "5172734.txt"})
                       : std::vector<std::string>{"5172733.txt"});
    const std::string first = read_file(shop.file("bill/5172733.txt"));
    QVERIFY2(first.find("\nBill No. 5172733\t\tDate: 05/03/2024\n") != std::string::npos &&
                 first.find("\nCustomer Name: Alice\n") != std::string::npos,
             first.c_str());
    if (committed) {
        const std::string second = read_file(shop.file("bill/5172734.txt"));
        QVERIFY2(second.find("\nBill No. 5172734\t\tDate: 05/03/2024\n") != std::string::npos &&
                     second.find("\nRice\t\t3\tRm.6.0\n") != std::string::npos,
                 second.c_str());
    }
    QVERIFY(shop.rows(R"(SELECT * FROM "committed_bill")").empty());
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    for (const bool next : {false, true})
        if ((argc == 5 || argc == 6) &&
            qstrcmp(argv[1], next ? "--next-bill-child" : "--bill-child") == 0)
            return run_child(std::atoi(argv[2]), argv[3], argv[4], argc == 6 ? argv[5] : nullptr,
                             next);
    BillKills test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_bill_kills.moc"

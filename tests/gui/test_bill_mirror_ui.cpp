// A server shop's bills, whichever till sold them, reach this till's bill folder before the
// bill viewer lists it, the takings window and the dashboard's home count it, and ims-takings
// reads it; a server away leaves each reading what the folder holds, with no dialog.
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "admin/dashboard.h"
#include "admin/takings.h"
#include "data/bills.h"
#include "data/till.h"
#include "kit/list_box.h"
#include "sales/sales.h"
#include "server/private_server.h"
#include "support/screens.h"
#include "support/shop.h"

using ims::test::Desk;
using ims::test::press;
using ims::test::ScreenWindow;
using ims::test::ShopFolder;
using ims::test::StderrCapture;

namespace {

const std::string kRule = "======================================";

// A bill file's text as a till writes it, dated 05/03/2024 (the fixture's clock): one line of
// Rice.
std::string bill(const std::string& number, const std::string& amount) {
    return "\nCorner Shop\n12 High Street\n" + kRule +
           "\nCustomer Name: Alice\nPh No. : 0123456789\nBill No. " + number +
           "\t\tDate: 05/03/2024\n" + kRule + "\nProduct Name\t\tQty\tPrice\n" + kRule +
           "\n        \nRice\t\t1\tRm." + amount + "\n" + kRule + "\nBill Amount\t\t\tRm." +
           amount + "\n" + kRule + "\n\n";
}

// A bill another till sold: in the server's record only.
void sold_elsewhere(const ShopFolder& shop, const std::string& number, const std::string& amount) {
    ims::Connection db = shop.connection();
    QVERIFY(ims::record_bill(db, number, bill(number, amount)));
}

// A bill this till sold: in its folder and in the record.
void sold_here(const ShopFolder& shop, const std::string& number, const std::string& amount) {
    sold_elsewhere(shop, number, amount);
    std::ofstream("bill/" + number + ".txt", std::ios::binary) << bill(number, amount);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// The server shop's ims.ini, as ims-setup writes it, for the tool that reads it.
void write_settings(const ShopFolder& shop) {
    std::ofstream("ims.ini") << "[database]\nserver=\"" << shop.place().server << "\"\n";
}

}  // namespace

class BillMirrorTest : public QObject {
    Q_OBJECT
private slots:
    void the_viewer_lists_every_tills_bills();
    void the_takings_and_the_home_count_every_tills_bills();
    void the_takings_tool_reads_every_tills_bills();
    void a_server_away_leaves_the_folder_read_as_it_is();
};

void BillMirrorTest::the_viewer_lists_every_tills_bills() {
    ShopFolder shop(ShopFolder::Full, ShopFolder::Where::server);
    sold_here(shop, "5100001", "2.0");
    sold_elsewhere(shop, "5100002", "4.0");
    ScreenWindow<salesClass> w;
    salesClass* s = w.screen;
    QCOMPARE(sorted(s->Sales_List->entries()),
             (std::vector<std::string>{"5100001.txt", "5100002.txt"}));
    QCOMPARE(read_file("bill/5100002.txt"), bill("5100002", "4.0"));
    // Sold elsewhere meanwhile: there after Clear.
    sold_elsewhere(shop, "5100003", "6.0");
    press(s->btn_clear);
    QCOMPARE(sorted(s->Sales_List->entries()),
             (std::vector<std::string>{"5100001.txt", "5100002.txt", "5100003.txt"}));
    QVERIFY(shop.dialogs.calls.empty());
}

void BillMirrorTest::the_takings_and_the_home_count_every_tills_bills() {
    ShopFolder shop(ShopFolder::Full, ShopFolder::Where::server);
    sold_here(shop, "5100001", "2.0");
    sold_elsewhere(shop, "5100002", "4.0");
    {
        Desk desk;
        IMS* d = desk.dashboard;
        QTRY_COMPARE(d->lbl_today_bills->text(), QString("2"));
        QCOMPARE(d->lbl_today_amount->text(), QString("Rm.6.00"));
    }
    sold_elsewhere(shop, "5100003", "6.0");
    ScreenWindow<takingsClass> window;
    QCOMPARE(window.screen->takings.bills, std::size_t{3});
    QCOMPARE(ims::shown_amount(window.screen->takings.takings), QString("Rm.12.00"));
    QVERIFY(shop.dialogs.calls.empty());
}

void BillMirrorTest::the_takings_tool_reads_every_tills_bills() {
    ShopFolder shop(ShopFolder::Full, ShopFolder::Where::server);
    write_settings(shop);
    sold_here(shop, "5100001", "2.0");
    sold_elsewhere(shop, "5100002", "4.0");
    QProcess tool;
    tool.start(QStringLiteral(IMS_TAKINGS_EXE), {QStringLiteral("--shop"), shop.path()});
    QVERIFY(tool.waitForFinished(60000));
    const QString report = QString::fromUtf8(tool.readAllStandardOutput());
    QCOMPARE(tool.exitCode(), 0);
    QVERIFY2(report.contains(QStringLiteral("05/03/2024 Tuesday: 2 bills, takings Rm.6.00")),
             qPrintable(report));
    QCOMPARE(QString::fromUtf8(tool.readAllStandardError()), QString());
}

void BillMirrorTest::a_server_away_leaves_the_folder_read_as_it_is() {
    ShopFolder shop(ShopFolder::Full, ShopFolder::Where::server);
    write_settings(shop);
    sold_here(shop, "5100001", "2.0");
    sold_elsewhere(shop, "5100002", "4.0");
    ims::test::PrivateServer& server = ims::test::PrivateServer::shared();
    server.stop();
    QString viewer_err, takings_err, tool_err;
    std::vector<std::string> listed;
    std::size_t counted = 0;
    QString report;
    {
        StderrCapture err;
        ScreenWindow<salesClass> w;
        listed = w.screen->Sales_List->entries();
        viewer_err = err.text();
    }
    {
        StderrCapture err;
        ScreenWindow<takingsClass> window;
        counted = window.screen->takings.bills;
        takings_err = err.text();
    }
    QProcess tool;
    tool.start(QStringLiteral(IMS_TAKINGS_EXE), {QStringLiteral("--shop"), shop.path()});
    const bool finished = tool.waitForFinished(60000);
    report = QString::fromUtf8(tool.readAllStandardOutput());
    tool_err = QString::fromUtf8(tool.readAllStandardError());
    server.start();

    QCOMPARE(listed, std::vector<std::string>{"5100001.txt"});
    QCOMPARE(counted, std::size_t{1});
    QVERIFY(finished);
    QCOMPARE(tool.exitCode(), 0);
    QVERIFY2(report.contains(QStringLiteral("05/03/2024 Tuesday: 1 bill, takings Rm.2.00")),
             qPrintable(report));
    const QString note = QStringLiteral(
        ": the bill folder is read without the server's newer "
        "bills: Cannot reach the database server");
    for (const QString& err : {viewer_err, takings_err, tool_err}) {
        QCOMPARE(err.count(QLatin1Char('\n')), 1);
        QVERIFY2(err.contains(note), qPrintable(err));
    }
    QVERIFY(tool_err.startsWith(QStringLiteral("ims-takings: ")));
    QVERIFY(shop.dialogs.calls.empty());

    // Back: the viewer has the other till's bill again.
    ScreenWindow<salesClass> w;
    QCOMPARE(sorted(w.screen->Sales_List->entries()),
             (std::vector<std::string>{"5100001.txt", "5100002.txt"}));
}

QTEST_MAIN(BillMirrorTest)
#include "test_bill_mirror_ui.moc"

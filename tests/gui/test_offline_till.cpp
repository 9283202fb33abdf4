// A server shop's till that sells on while its server is away: the sale is saved offline (its
// bill file as usual, "Saved", the list's stock lowered, the title saying "Offline" and how many
// sales wait), and once the server answers the sales are sent, oldest first, exactly once,
// also across kills at each step of saving and of sending; two tills offline at once; a sale
// taking a stock below zero shown on the dashboard.
//
// An idle till notices the server going away and coming back by itself, never held by a frozen
// one; offline, Search and Show All answer from the list last read, as the server would.
//
//   test_offline_till --offline-child sale|send STEP DIR SERVER
//       in DIR, a till on SERVER that dies at STEP: of an offline sale of three Rice (its
//       server then unreachable), or of sending what the folder's queue holds
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

#include "data/bills.h"
#include "data/offline.h"
#include "data/records.h"
#include "data/schema.h"
#include "data/server.h"
#include "kit/dialogs.h"
#include "kit/record_table.h"
#include "pos/billing.h"
#include "server/private_server.h"
#include "support/faults.h"
#include "support/screens.h"
#include "support/shop.h"

using ims::test::DialogCall;
using ims::test::expect_one_dialog;
using ims::test::PrivateServer;
using ims::test::ShopFolder;
using ims::test::Till;

namespace {

const ims::LocalTime kWhen{2024, 3, 5, 14, 7, 9};
const QString kTitle = QStringLiteral("Brelvane Invoicing System");
constexpr std::int64_t kBlock = ims::kOfflineNumbersPerTill;

// A shop whose server cannot be reached: no server listens in that folder.
ims::Shop unreachable(const std::filesystem::path& folder = {}) {
    ims::ShopSettings settings;
    settings.database_server = "host=/nonexistent/ims-offline dbname=shop";
    return ims::Shop(folder, settings);
}

std::vector<std::string> bills_in(const QString& folder) {
    std::vector<std::string> names;
    for (const std::string& name : ims::list_folder(folder.toStdString()))
        if (ims::is_bill_entry(name)) names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<none>");
}

// Makes the till print through a script that copies the file it is handed to the returned
// path (the shop's ims.ini names it, as a program started now would read it).
QString print_into_file(ShopFolder& folder) {
    const QString out = folder.file(QStringLiteral("printed"));
    const QString script = folder.file(QStringLiteral("copy.sh"));
    ims::test::write_bytes(
        script, "#!/bin/sh\ncp \"$1\" \"$0.part\" && mv \"$0.part\" '" + out.toUtf8() + "'\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ims::test::write_bytes(folder.file(QStringLiteral("ims.ini")),
                           "[print]\ncommand=" + script.toUtf8() + "\n");
    folder.reread_settings();
    return out;
}

// The figure the till's product list shows for the product; "<gone>" when it lists it no more.
std::string listed_stock(const Till& till, const std::string& pid) {
    for (const ims::Row& row : till.bill->product_Table->rows())
        if (row.at(0) == pid) return row.at(3);
    return "<gone>";
}

std::int64_t till_number(const std::filesystem::path& shop_folder = {}) {
    return ims::offline_queue_of(shop_folder).till_number().value_or(-1);
}

// A server shop on the shared private server (the record of bills made with its tables), and
// products Rice (10) and Salt (2).
struct Shop {
    ShopFolder folder{ShopFolder::Full, ShopFolder::Where::server};
    std::string rice = folder.add_product("Rice", "2", "10");
    std::string salt = folder.add_product("Salt", "1", "2");
    PrivateServer& server = PrivateServer::shared();

    Shop() { BillClass::offline_check_ms() = 100; }
    ~Shop() { BillClass::offline_check_ms() = 3000; }
    std::vector<ims::Row> records() const {
        return folder.rows(R"(SELECT "number", "text" FROM "bill_record" ORDER BY "row_order")");
    }
    void sell(Till& till, const std::string& pid, const QString& qty) {
        till.sell(pid, qty);
        till.customer(QStringLiteral("Alice"), QStringLiteral("0123"));
        folder.dialogs.clear();
        till.generate();
    }
};

// Until the till has sent every waiting sale and is online again.
bool sent_all(const Till& till) {
    return !till.bill->offline() && till.bill->sales_waiting() == 0 &&
           till.root->windowTitle() == kTitle;
}

int run_child(const char* kind, int step, const char* dir, const char* server) {
    QDir::setCurrent(QString::fromLocal8Bit(dir));
    ims::set_clock([] { return kWhen; });
    ims::test::DialogRecorder dialogs;
    ims::kit::set_dialog_seam(&dialogs);
    BillClass::offline_check_ms() = 100;
    ims::ShopSettings settings;
    settings.database_server = server;
    ims::Shop shop({}, settings);
    Till till(shop);
    if (std::string(kind) == "sale") {
        till.sell("1", QStringLiteral("3"));  // Rice, the shop's first product
        till.customer(QStringLiteral("Alice"), QStringLiteral("0123"));
        shop = unreachable();
        till.bill->offline_steps = [step](ims::OfflineStep at) {
            if (static_cast<int>(at) == step) ::kill(::getpid(), SIGKILL);
        };
        till.generate();
    } else {
        till.bill->send_steps = [step](ims::SendStep at) {
            if (static_cast<int>(at) == step) ::kill(::getpid(), SIGKILL);
        };
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 20000) QTest::qWait(50);
    }
    std::fprintf(stderr, "the child ran to its end\n");
    return 3;
}

}  // namespace

class OfflineTill : public QObject {
    Q_OBJECT
private slots:
    void server_stopped_the_sale_is_saved_offline_and_sent();
    void server_frozen_in_a_bill_statement_the_sale_is_saved_offline();
    void server_frozen_at_the_commit_the_sale_stays_unknown();
    void window_closed_while_the_server_is_frozen();
    void killed_while_saving_data();
    void killed_while_saving();
    void killed_while_sending_data();
    void killed_while_sending();
    void two_tills_offline_at_once();
    void stock_below_zero_is_shown_on_the_dashboard();
    void idle_till_notices_the_server_stopped_and_back();
    void idle_till_notices_the_server_frozen();
    void window_closed_while_an_idle_look_waits();
    void search_and_show_all_offline_answer_from_the_last_list();
    void offline_show_all_keeps_the_rows_searches_read_since();
    void a_failure_that_is_no_outage_is_told_not_taken_offline();
};

void OfflineTill::server_stopped_the_sale_is_saved_offline_and_sent() {
    Shop s;
    Till till;
    const std::int64_t till_no = till_number();
    QVERIFY(till_no > 0);
    QCOMPARE(till.root->windowTitle(), kTitle);
    till.sell(s.rice, QStringLiteral("3"));
    till.customer(QStringLiteral("Alice"), QStringLiteral("0123"));

    s.server.stop();
    s.folder.dialogs.clear();
    QElapsedTimer timer;
    timer.start();
    till.generate();
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    expect_one_dialog(s.folder.dialogs, till.root, DialogCall::Info, "Saved",
                      "Bill have been generated/Save in Backend");
    const std::int64_t first = till_no * kBlock + 1;
    const std::string first_file = ims::bill_file_name(first);
    QCOMPARE(bills_in(s.folder.file("bill")), std::vector<std::string>{first_file});
    const std::string text = read_file(s.folder.file(QString::fromStdString("bill/" + first_file)));
    QVERIFY2(text.find("\nBill No. " + std::to_string(first) + "\t\tDate: 05/03/2024\n") !=
                     std::string::npos &&
                 text.find("\nRice\t\t3\tRm.6.0\n") != std::string::npos,
             text.c_str());
    QCOMPARE(text, till.bill->bill_text + "\n");
    QCOMPARE(till.area(), text);
    QCOMPARE(till.bill->chk_print, 1);
    QCOMPARE(till.bill->invoice, first);
    QCOMPARE(till.root->windowTitle(), kTitle + QStringLiteral(" \u2014 Offline, 1 sale waiting"));
    QCOMPARE(listed_stock(till, s.rice), std::string("7"));

    // Print works as after any saved bill.
    const QString out = print_into_file(s.folder);
    s.folder.dialogs.clear();
    till.print();
    expect_one_dialog(s.folder.dialogs, till.root, DialogCall::Info, "Print",
                      "Please wait while printing");
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(out); }, 20000));
    QCOMPARE(read_file(out), text);

    // A second sale from the lowered list; Salt sold out leaves the list.
    till.bill->clear_all();
    till.sell(s.rice, QStringLiteral("2"));
    till.sell(s.salt, QStringLiteral("2"));
    till.customer(QStringLiteral("Bob"), QStringLiteral("1"));
    s.folder.dialogs.clear();
    till.generate();
    expect_one_dialog(s.folder.dialogs, till.root, DialogCall::Info, "Saved",
                      "Bill have been generated/Save in Backend");
    QCOMPARE(till.bill->invoice, first + 1);
    QCOMPARE(till.root->windowTitle(), kTitle + QStringLiteral(" \u2014 Offline, 2 sales waiting"));
    QCOMPARE(listed_stock(till, s.rice), std::string("5"));
    QCOMPARE(listed_stock(till, s.salt), std::string("<gone>"));
    const std::string second_text = till.bill->bill_text;

    // Back: sent oldest first, the notice goes, the list is the server's.
    s.server.start();
    QTRY_VERIFY_WITH_TIMEOUT(sent_all(till), 20000);
    QCOMPARE(s.folder.stock_of(s.rice), (ims::Row{"5", "Active"}));
    QCOMPARE(s.folder.stock_of(s.salt), (ims::Row{"0", "Inactive"}));
    QCOMPARE(s.records(), (std::vector<ims::Row>{{std::to_string(first), text},
                                                 {std::to_string(first + 1), second_text + "\n"}}));
    QCOMPARE(ims::offline_queue_of({}).waiting_count(), std::size_t{0});
    QCOMPARE(listed_stock(till, s.rice), std::string("5"));
    QCOMPARE(s.folder.dialogs.calls.size(), std::size_t{1});

    // Online again: the next sale is an ordinary one.
    till.bill->clear_all();
    s.sell(till, s.rice, QStringLiteral("1"));
    expect_one_dialog(s.folder.dialogs, till.root, DialogCall::Info, "Saved",
                      "Bill have been generated/Save in Backend");
    QCOMPARE(till.bill->invoice, std::int64_t{5172733});
    QCOMPARE(s.folder.stock_of(s.rice), (ims::Row{"4", "Active"}));
}

namespace {

// A shop on a private server of its own, which the test freezes; the folder holds bill/.
struct FrozenShop {
    ShopFolder folder{ShopFolder::Full, ShopFolder::Where::file};
    PrivateServer server;
    std::string conninfo = server.fresh_database();
    std::string rice = arrange();
    ims::Shop shop = server_shop();
    Till till{shop};

    FrozenShop() {
        ims::set_server_answer_limit_ms(3000);
        BillClass::offline_check_ms() = 100;
        till.sell(rice, QStringLiteral("3"));
        till.customer(QStringLiteral("Alice"), QStringLiteral("0123"));
    }
    ~FrozenShop() {
        ims::set_server_answer_limit_ms(0);
        BillClass::offline_check_ms() = 3000;
    }
    ims::Shop server_shop() const {
        ims::ShopSettings settings;
        settings.database_server = conninfo;
        return ims::Shop({}, settings);
    }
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
        return took;
    }
};

}  // namespace

void OfflineTill::server_frozen_in_a_bill_statement_the_sale_is_saved_offline() {
    FrozenShop s;
    const qint64 took = s.generate_frozen_at(ims::BillStep::text_written);
    QVERIFY2(took >= 2900 && took < 8000, qPrintable(QString::number(took)));
    expect_one_dialog(s.folder.dialogs, s.till.root, DialogCall::Info, "Saved",
                      "Bill have been generated/Save in Backend");
    const std::int64_t number = till_number() * kBlock + 1;
    QCOMPARE(s.till.bill->invoice, number);
    QCOMPARE(bills_in(s.folder.file("bill")),
             std::vector<std::string>{ims::bill_file_name(number)});
    QVERIFY(s.till.bill->offline());
    // Frozen, the window stays free: a check of the server runs off its thread.
    QTest::qWait(500);
    {
        QElapsedTimer timer;
        timer.start();
        QTest::qWait(50);
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    }
    s.server.thaw();
    QTRY_VERIFY_WITH_TIMEOUT(sent_all(s.till), 30000);
    QCOMPARE(s.stock(), (ims::Row{"7", "Active"}));
    QCOMPARE(s.folder.dialogs.calls.size(), std::size_t{1});
}

// A commit whose answer was lost may have been made: never sold again offline.
void OfflineTill::server_frozen_at_the_commit_the_sale_stays_unknown() {
    FrozenShop s;
    s.generate_frozen_at(ims::BillStep::before_commit);
    expect_one_dialog(s.folder.dialogs, s.till.root, DialogCall::Error, "Error",
                      "The server did not answer the sale. Bill 5172733 is kept and is saved as "
                      "soon as the server answers; do not bill this cart again.");
    QCOMPARE(s.till.bill->sales_waiting(), std::size_t{0});
    QVERIFY(!s.till.bill->offline());
    s.server.thaw();
    QCOMPARE(ims::offline_queue_of({}).waiting_count(), std::size_t{0});
}

// The window closes at once while its check of the frozen server waits; the sale is sent once
// the server goes on, by that check or by the next till to open, once.
void OfflineTill::window_closed_while_the_server_is_frozen() {
    FrozenShop s;
    s.generate_frozen_at(ims::BillStep::text_written);
    expect_one_dialog(s.folder.dialogs, s.till.root, DialogCall::Info, "Saved",
                      "Bill have been generated/Save in Backend");
    QTest::qWait(500);  // a check is under way, waiting for the frozen server
    QElapsedTimer timer;
    timer.start();
    delete s.till.root.data();
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    s.server.thaw();
    Till again(s.shop);
    QTRY_VERIFY_WITH_TIMEOUT(sent_all(again) && ims::offline_queue_of({}).waiting_count() == 0,
                             30000);
    QCOMPARE(s.stock(), (ims::Row{"7", "Active"}));
    ims::Connection db = ims::server_connection(s.conninfo);
    QCOMPARE(db.query_value(R"(SELECT count(*) FROM "bill_record")"),
             std::optional<std::string>("1"));
}

Q_DECLARE_METATYPE(ims::OfflineStep)
Q_DECLARE_METATYPE(ims::SendStep)

void OfflineTill::killed_while_saving_data() {
    QTest::addColumn<ims::OfflineStep>("step");
    QTest::newRow("number taken") << ims::OfflineStep::number_taken;
    QTest::newRow("text written") << ims::OfflineStep::text_written;
    QTest::newRow("queued") << ims::OfflineStep::queued;
    QTest::newRow("linked") << ims::OfflineStep::linked;
}

// Killed at each step of an offline sale: after the next start the sale is recorded once, its
// bill file in place, or not at all when it was killed before it was queued.
void OfflineTill::killed_while_saving() {
    QFETCH(ims::OfflineStep, step);
    Shop s;
    QCOMPARE(s.rice, std::string("1"));
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--offline-child"), QStringLiteral("sale"),
                 QString::number(static_cast<int>(step)), s.folder.path(),
                 QString::fromStdString(s.folder.place().server)});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    const bool made = step == ims::OfflineStep::queued || step == ims::OfflineStep::linked;
    const std::int64_t number = till_number() * kBlock + 1;
    Till till;
    QTRY_VERIFY_WITH_TIMEOUT(sent_all(till), 20000);
    QCOMPARE(s.folder.stock_of(s.rice), (ims::Row{made ? "7" : "10", "Active"}));
    QCOMPARE(s.records().size(), std::size_t{made ? 1u : 0u});
    QCOMPARE(
        bills_in(s.folder.file("bill")),
        made ? std::vector<std::string>{ims::bill_file_name(number)} : std::vector<std::string>{});
    std::vector<std::string> hidden;
    for (const std::string& name : ims::list_folder(s.folder.file("bill").toStdString()))
        if (ims::hidden_bill_number(name)) hidden.push_back(name);
    QCOMPARE(hidden, std::vector<std::string>{});
    if (made) {
        const std::string text =
            read_file(s.folder.file(QString::fromStdString("bill/" + ims::bill_file_name(number))));
        QCOMPARE(s.records().at(0).at(1), text);
    }
}

void OfflineTill::killed_while_sending_data() {
    QTest::addColumn<ims::SendStep>("step");
    QTest::newRow("before the commit") << ims::SendStep::before_commit;
    QTest::newRow("after the commit") << ims::SendStep::committed;
}

// Two sales wait; the till that sends them is killed at the step of the first: after the next
// start both are recorded once.
void OfflineTill::killed_while_sending() {
    QFETCH(ims::SendStep, step);
    Shop s;
    {
        ims::Shop shop = s.folder.shop();
        Till till(shop);
        shop = unreachable();
        s.sell(till, s.rice, QStringLiteral("3"));
        till.bill->clear_all();
        s.sell(till, s.rice, QStringLiteral("2"));
        QCOMPARE(till.bill->sales_waiting(), std::size_t{2});
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--offline-child"), QStringLiteral("send"),
                 QString::number(static_cast<int>(step)), s.folder.path(),
                 QString::fromStdString(s.folder.place().server)});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QCOMPARE(ims::offline_queue_of({}).waiting_count(), std::size_t{2});

    Till till;
    QTRY_VERIFY_WITH_TIMEOUT(sent_all(till), 20000);
    QCOMPARE(s.folder.stock_of(s.rice), (ims::Row{"5", "Active"}));
    const std::vector<ims::Row> records = s.records();
    QCOMPARE(records.size(), std::size_t{2});
    const std::int64_t first = till_number() * kBlock + 1;
    QCOMPARE(records[0].at(0), std::to_string(first));
    QCOMPARE(records[1].at(0), std::to_string(first + 1));
}

// Two tills, each in its own folder, offline at once: each its own numbers; both sent.
void OfflineTill::two_tills_offline_at_once() {
    Shop s;
    QTemporaryDir other;
    QVERIFY(QDir(other.path()).mkdir(QStringLiteral("bill")));
    ims::test::copy_pictures(other.path());
    const std::filesystem::path other_folder = other.path().toStdString();
    const ims::Shop other_shop(other_folder, s.folder.shop().settings());
    Till first;
    Till second(other_shop);
    QVERIFY(till_number() > 0 && till_number(other_folder) > 0);
    QVERIFY(till_number() != till_number(other_folder));

    s.server.stop();
    s.sell(first, s.rice, QStringLiteral("3"));
    s.sell(second, s.rice, QStringLiteral("4"));
    QCOMPARE(second.bill->invoice, till_number(other_folder) * kBlock + 1);
    QCOMPARE(first.bill->invoice, till_number() * kBlock + 1);
    QVERIFY(first.bill->offline() && second.bill->offline());
    s.server.start();
    QTRY_VERIFY_WITH_TIMEOUT(sent_all(first) && sent_all(second), 20000);
    QCOMPARE(s.folder.stock_of(s.rice), (ims::Row{"3", "Active"}));
    QCOMPARE(s.records().size(), std::size_t{2});
    QCOMPARE(bills_in(QString::fromStdString((other_folder / "bill").string())),
             std::vector<std::string>{ims::bill_file_name(second.bill->invoice)});
}

// Sold offline from a list that showed 10 while another till sold the stock down to 4: the sale
// is recorded all the same, the stock is -2 and "Inactive", and the next dashboard to open
// shows the administrator the line, once.
void OfflineTill::stock_below_zero_is_shown_on_the_dashboard() {
    Shop s;
    Till till;
    till.sell(s.rice, QStringLiteral("6"));
    till.customer(QStringLiteral("Alice"), QStringLiteral("0123"));
    s.folder.set_stock(s.rice, "4");
    s.server.stop();
    s.folder.dialogs.clear();
    till.generate();
    expect_one_dialog(s.folder.dialogs, till.root, DialogCall::Info, "Saved",
                      "Bill have been generated/Save in Backend");
    const std::int64_t number = till.bill->invoice;
    s.server.start();
    QTRY_VERIFY_WITH_TIMEOUT(sent_all(till), 20000);
    QCOMPARE(s.folder.stock_of(s.rice), (ims::Row{"-2", "Inactive"}));
    QCOMPARE(s.records().size(), std::size_t{1});
    QCOMPARE(listed_stock(till, s.rice), std::string("<gone>"));

    s.folder.dialogs.clear();
    {
        ims::test::Desk desk;
        expect_one_dialog(
            s.folder.dialogs, desk.root, DialogCall::Info, "Stock below zero",
            QString::fromStdString(
                "Sales made while a till could not reach the server took these products' stock "
                "below zero (the goods had left the shop). Check each product's stock:\n\nBill " +
                std::to_string(number) + ": Rice (PID " + s.rice + "), stock now -2"));
    }
    s.folder.dialogs.clear();
    {
        ims::test::Desk desk;
        QVERIFY(s.folder.dialogs.calls.empty());
    }
    QCOMPARE(s.folder.rows(R"(SELECT "number", "stock" FROM "oversold_line")"),
             (std::vector<ims::Row>{{std::to_string(number), "-2"}}));
}

namespace {

const QString kIdleOffline = kTitle + QStringLiteral(" \u2014 Offline, 0 sales waiting");

std::vector<ims::Row> listed(const Till& till) {
    return till.bill->product_Table->rows();
}

void search_for(const Till& till, const QString& text) {
    till.bill->var_search.set(text.toStdString());
    QTest::mouseClick(till.bill->btn_search, Qt::LeftButton);
}

void show_all(const Till& till) {
    QTest::mouseClick(till.bill->btn_show_all, Qt::LeftButton);
}

}  // namespace

// Nothing sold: the till looks for the server by itself, every few seconds, on a connection of
// its own (the till's kept one is never taken from it), shows "Offline" soon after the server
// stops and drops the notice once it answers again; nothing is told in a dialog.
void OfflineTill::idle_till_notices_the_server_stopped_and_back() {
    Shop s;
    const ims::Shop& shop = s.folder.shop();
    Till till(shop);
    const long long opened = shop.server_connections_opened();
    s.folder.dialogs.clear();
    QTest::qWait(600);  // several looks, each answered
    QCOMPARE(till.root->windowTitle(), kTitle);
    QVERIFY(!till.bill->offline());
    QCOMPARE(shop.server_connections_opened(), opened);

    s.server.stop();
    QElapsedTimer timer;
    timer.start();
    QTRY_VERIFY_WITH_TIMEOUT(till.bill->offline(), 10000);
    const qint64 noticed = timer.elapsed();
    QCOMPARE(till.root->windowTitle(), kIdleOffline);
    // A stopped server is found at the next look: within one period and its ticks.
    QVERIFY2(noticed < 3000, qPrintable(QString::number(noticed)));
    QVERIFY(s.folder.dialogs.calls.empty());

    s.server.start();
    QTRY_VERIFY_WITH_TIMEOUT(sent_all(till), 20000);
    QVERIFY(s.folder.dialogs.calls.empty());
    QCOMPARE(listed_stock(till, s.rice), std::string("10"));

    // Online again: an ordinary sale.
    s.sell(till, s.rice, QStringLiteral("1"));
    expect_one_dialog(s.folder.dialogs, till.root, DialogCall::Info, "Saved",
                      "Bill have been generated/Save in Backend");
    QCOMPARE(till.bill->invoice, std::int64_t{5172733});
    QCOMPARE(s.folder.stock_of(s.rice), (ims::Row{"9", "Active"}));
}

// Frozen while the till is idle: the look waits off the window's thread, at most the reach
// limit, and the window goes offline; it stays free all the while, and its next sale is an
// offline one at once.
void OfflineTill::idle_till_notices_the_server_frozen() {
    FrozenShop s;
    s.folder.dialogs.clear();
    s.server.freeze();
    QElapsedTimer timer;
    timer.start();
    while (!s.till.bill->offline() && timer.elapsed() < 15000) {
        QElapsedTimer tick;
        tick.start();
        QTest::qWait(50);
        QVERIFY2(tick.elapsed() < 1000, qPrintable(QString::number(tick.elapsed())));
    }
    QVERIFY(s.till.bill->offline());
    QCOMPARE(s.till.root->windowTitle(), kIdleOffline);
    QVERIFY(s.folder.dialogs.calls.empty());

    // Offline, Search and Show All ask nothing of the frozen server.
    timer.restart();
    search_for(s.till, QStringLiteral("ric"));
    show_all(s.till);
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(listed_stock(s.till, s.rice), std::string("10"));
    QVERIFY(s.folder.dialogs.calls.empty());

    timer.restart();
    s.till.generate();
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    expect_one_dialog(s.folder.dialogs, s.till.root, DialogCall::Info, "Saved",
                      "Bill have been generated/Save in Backend");
    QCOMPARE(s.till.bill->invoice, till_number() * kBlock + 1);
    QCOMPARE(s.till.root->windowTitle(),
             kTitle + QStringLiteral(" \u2014 Offline, 1 sale waiting"));

    s.server.thaw();
    QTRY_VERIFY_WITH_TIMEOUT(sent_all(s.till), 30000);
    QCOMPARE(s.stock(), (ims::Row{"7", "Active"}));
    QCOMPARE(s.folder.dialogs.calls.size(), std::size_t{1});
}

// The window closes at once while its look waits for the frozen server; the look ends by itself
// once the server goes on, and the next till finds the shop as it was.
void OfflineTill::window_closed_while_an_idle_look_waits() {
    FrozenShop s;
    s.server.freeze();
    QTest::qWait(500);  // a look is under way, waiting for the frozen server
    QVERIFY(!s.till.bill->offline());
    QElapsedTimer timer;
    timer.start();
    delete s.till.root.data();
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    QTest::qWait(200);
    s.server.thaw();
    s.folder.dialogs.clear();
    Till again(s.shop);
    QTest::qWait(500);
    QVERIFY(!again.bill->offline());
    QCOMPARE(again.root->windowTitle(), kTitle);
    QVERIFY(s.folder.dialogs.calls.empty());
    QCOMPARE(s.stock(), (ims::Row{"10", "Active"}));
}

// Offline, Search filters the list last read exactly as the server's search did, and Show All
// shows that whole list, with the stock the offline sales took off it; a Search or Show All
// that meets the server away takes the till offline with no dialog. Back online, the list is
// the server's again.
void OfflineTill::search_and_show_all_offline_answer_from_the_last_list() {
    Shop s;
    const std::string brown = s.folder.add_product("Brown Rice", "3", "4");
    const std::string cake = s.folder.add_product("rice_cake", "1", "9");
    s.folder.add_product("Tea 50%", "5", "3");
    s.folder.add_product("Cr\u00e8me", "4", "2");
    s.folder.add_product("Old Rice", "1", "0", "Inactive");  // sold out: never listed
    Till till;
    const std::vector<ims::Row> whole = listed(till);
    QCOMPARE(whole.size(), std::size_t{6});

    // What the server finds for each text: its rows, or "No record found".
    const std::vector<QString> texts = {
        QStringLiteral("rice"), QStringLiteral("RICE"),  QStringLiteral("r_ce"),
        QStringLiteral("%"),    QStringLiteral("a_5"),   QStringLiteral("0%"),
        QStringLiteral("_"),    QStringLiteral("cr_me"), QStringLiteral("CR\u00c8ME"),
        QStringLiteral("old"),  QStringLiteral("rice_"), QStringLiteral("x"),
    };
    std::vector<std::vector<ims::Row>> online;
    for (const QString& text : texts) {
        s.folder.dialogs.clear();
        search_for(till, text);
        online.push_back(s.folder.dialogs.calls.empty() ? listed(till)
                                                        : std::vector<ims::Row>{{"none"}});
        if (!s.folder.dialogs.calls.empty())
            expect_one_dialog(s.folder.dialogs, till.root, DialogCall::Error, "Error",
                              "No record found");
    }
    search_for(till, QStringLiteral("rice"));
    const std::vector<ims::Row> rice_rows = listed(till);
    QCOMPARE(rice_rows.size(), std::size_t{3});

    // The server goes away while the table shows a search; Show All meets it.
    s.server.stop();
    s.folder.dialogs.clear();
    show_all(till);
    QVERIFY(s.folder.dialogs.calls.empty());
    QVERIFY(till.bill->offline());
    QCOMPARE(till.root->windowTitle(), kIdleOffline);
    QCOMPARE(listed(till), whole);

    for (std::size_t i = 0; i < texts.size(); ++i) {
        s.folder.dialogs.clear();
        search_for(till, texts[i]);
        if (online[i] == std::vector<ims::Row>{{"none"}}) {
            expect_one_dialog(s.folder.dialogs, till.root, DialogCall::Error, "Error",
                              "No record found");
        } else {
            QVERIFY2(s.folder.dialogs.calls.empty(), qPrintable(texts[i]));
            QVERIFY2(listed(till) == online[i], qPrintable(texts[i]));
        }
    }
    s.folder.dialogs.clear();
    search_for(till, QString());
    expect_one_dialog(s.folder.dialogs, till.root, DialogCall::Error, "Error",
                      "Search input should be required");

    // A sale from a search: the search's rows and the whole list both show what it took.
    search_for(till, QStringLiteral("rice"));
    QCOMPARE(listed(till), rice_rows);
    s.sell(till, s.rice, QStringLiteral("3"));
    expect_one_dialog(s.folder.dialogs, till.root, DialogCall::Info, "Saved",
                      "Bill have been generated/Save in Backend");
    QCOMPARE(listed(till).size(), std::size_t{3});
    QCOMPARE(listed_stock(till, s.rice), std::string("7"));
    till.bill->clear_all();  // shows all, as Show All does
    std::vector<ims::Row> lowered = whole;
    lowered[0][3] = "7";
    QCOMPARE(listed(till), lowered);
    search_for(till, QStringLiteral("r_ce"));
    QCOMPARE(listed_stock(till, s.rice), std::string("7"));
    QCOMPARE(listed_stock(till, cake), std::string("9"));
    QCOMPARE(listed_stock(till, brown), std::string("4"));

    s.server.start();
    QTRY_VERIFY_WITH_TIMEOUT(sent_all(till), 20000);
    QCOMPARE(listed(till), lowered);
    QCOMPARE(s.folder.stock_of(s.rice), (ims::Row{"7", "Active"}));
    s.folder.dialogs.clear();
    search_for(till, QStringLiteral("r_ce"));
    QCOMPARE(listed_stock(till, s.rice), std::string("7"));
    QVERIFY(s.folder.dialogs.calls.empty());
}

// A search reads rows fresher than the list shown before it: offline, Show All shows the list
// with those rows, never the older figures.
void OfflineTill::offline_show_all_keeps_the_rows_searches_read_since() {
    Shop s;
    Till till;
    QCOMPARE(listed_stock(till, s.rice), std::string("10"));
    s.folder.set_stock(s.rice, "4");  // another till sold meanwhile
    s.folder.dialogs.clear();
    search_for(till, QStringLiteral("rice"));
    QCOMPARE(listed_stock(till, s.rice), std::string("4"));
    s.server.stop();
    show_all(till);
    QVERIFY(till.bill->offline());
    QVERIFY(s.folder.dialogs.calls.empty());
    QCOMPARE(listed_stock(till, s.rice), std::string("4"));
    QCOMPARE(listed_stock(till, s.salt), std::string("2"));
    s.server.start();
    QTRY_VERIFY_WITH_TIMEOUT(sent_all(till), 20000);
}

// A server that answers with a failure of its own (a table gone) is no outage: Show All and
// Search tell it in a dialog, as ever, and the till stays online.
void OfflineTill::a_failure_that_is_no_outage_is_told_not_taken_offline() {
    Shop s;
    Till till;
    s.folder.exec(R"(ALTER TABLE "product" RENAME TO "product_gone")");
    for (const bool search : {false, true}) {
        s.folder.dialogs.clear();
        if (search)
            search_for(till, QStringLiteral("rice"));
        else
            show_all(till);
        QCOMPARE(s.folder.dialogs.calls.size(), std::size_t{1});
        QCOMPARE(s.folder.dialogs.calls[0].kind, DialogCall::Error);
        QVERIFY2(s.folder.dialogs.calls[0].text.startsWith(QStringLiteral("Error due to : ")),
                 qPrintable(s.folder.dialogs.calls[0].text));
        QVERIFY(!till.bill->offline());
        QCOMPARE(till.root->windowTitle(), kTitle);
    }
    s.folder.exec(R"(ALTER TABLE "product_gone" RENAME TO "product")");
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    if (argc == 6 && qstrcmp(argv[1], "--offline-child") == 0)
        return run_child(argv[2], std::atoi(argv[3]), argv[4], argv[5]);
    OfflineTill test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_offline_till.moc"

// Another program holding an exclusive lock on ims.db: every action of the login and billing
// windows either completes or reports "database is locked" after the 5 s wait, and the forms
// keep their values. (A program of its own, so its waits run beside the other tests.)
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

#include <string>

#include "data/passwords.h"
#include "kit/record_table.h"
#include "pos/billing.h"
#include "shell/login.h"
#include "support/faults.h"
#include "support/screens.h"
#include "support/shop.h"

using ims::Row;
using ims::test::DialogCall;
using ims::test::expect_one_dialog;
using ims::test::LoginWindow;
using ims::test::ShopFolder;
using ims::test::StderrCapture;
using ims::test::Till;

namespace {

const QString kLocked = QStringLiteral("Error due to : database is locked");

// The wait is SQLite's busy timeout; more than that, with room for a loaded machine, is a hang.
constexpr qint64 kAtMostMs = 9000;

}  // namespace

class LockTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ims::init_crypto(); }
    void exclusive_lock();
};

void LockTest::exclusive_lock() {
    ShopFolder shop;
    shop.add_employee("E1", ims::hash_password("pw"), "Employee");
    const std::string rice = shop.add_product("Rice", "2", "10");
    LoginWindow w;
    Till till;
    till.sell(rice, QStringLiteral("3"));
    till.customer(QStringLiteral("Alice"), QStringLiteral("555"));
    ims::test::type_into(till.bill->var_search, QStringLiteral("Ri"));
    shop.dialogs.clear();

    SQLite::Database other = shop.db();
    other.exec("BEGIN EXCLUSIVE");  // no one else may even read until it ends
    QElapsedTimer clock;

    // The login waits, then reports; both fields keep what was typed.
    w.type(QStringLiteral("E1"), QStringLiteral("pw"));
    clock.start();
    QTest::mouseClick(w.login->btn_login, Qt::LeftButton);
    QVERIFY(clock.elapsed() < kAtMostMs);
    expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error", kLocked);
    QCOMPARE(w.id(), std::string("E1"));
    QCOMPARE(w.pass(), std::string("pw"));
    QVERIFY(w.login->new_win == nullptr);

    // Show All reports and keeps its rows.
    shop.dialogs.clear();
    clock.start();
    QTest::mouseClick(till.bill->btn_show_all, Qt::LeftButton);
    QVERIFY(clock.elapsed() < kAtMostMs);
    expect_one_dialog(shop.dialogs, till.root, DialogCall::Error, "Error", kLocked);
    QCOMPARE(till.bill->product_Table->rows().size(), std::size_t{1});
    QCOMPARE(till.bill->var_search.get(), std::string("Ri"));

    // The cart needs no database: it works at once.
    shop.dialogs.clear();
    clock.start();
    till.press(QStringLiteral("2*3="));
    QTest::mouseClick(till.bill->btn_clear_cart, Qt::LeftButton);
    QVERIFY(clock.elapsed() < 1000);
    QCOMPARE(till.shown(), QStringLiteral("6"));

    // The bill stops where its first read waits out the lock: reported or abandoned with the
    // lock as reason, and nothing written.
    StderrCapture err;
    clock.start();
    till.generate();
    const qint64 took = clock.elapsed();
    const QString diagnostic = err.text();
    QVERIFY(took < kAtMostMs);
    const bool reported = !shop.dialogs.calls.empty() && shop.dialogs.calls[0].text == kLocked;
    QVERIFY2(reported || diagnostic.contains(QStringLiteral("database is locked")),
             qPrintable(diagnostic));
    for (const auto& call : shop.dialogs.calls) QVERIFY(call.title != QStringLiteral("Saved"));
    QCOMPARE(till.bill->chk_print, 0);
    QCOMPARE(till.bill->cart_list.size(), std::size_t{1});
    QCOMPARE(till.bill->var_cname.get(), std::string("Alice"));
    other.exec("ROLLBACK");
    QCOMPARE(shop.stock_of(rice), (Row{"10", "Active"}));
    QVERIFY(QDir(shop.file(QStringLiteral("bill"))).isEmpty());

    // With the lock gone the same forms go through.
    shop.dialogs.clear();
    QTest::mouseClick(w.login->btn_login, Qt::LeftButton);
    QVERIFY2(shop.dialogs.calls.empty(), qPrintable(shop.dialogs.last().text));
    QVERIFY(qobject_cast<BillClass*>(w.login->new_obj) != nullptr);
}

QTEST_MAIN(LockTest)
#include "test_faults_lock.moc"

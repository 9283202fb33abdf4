// Print through the print command of ims.ini when the command fails: it cannot be started, it
// ends with a failure status, or it is killed. Each failure is told in a "Print" dialog on the
// till once the command has answered; a command that succeeds is told nothing; a window closed
// while its command runs, or while the failure's dialog is open, hears nothing more.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <string>

#include "pos/billing.h"
#include "support/cart.h"
#include "support/faults.h"
#include "support/screens.h"
#include "support/shop.h"

using ims::test::DialogCall;
using ims::test::expect_last_dialog;
using ims::test::expect_one_dialog;
using ims::test::ShopFolder;
using ims::test::TempFolderInShop;
using ims::test::TillWithCart;

namespace {

// The print command of the shop's ims.ini, read as a program started now would.
void use_print_command(ShopFolder& folder, const QString& command) {
    QVERIFY(ims::test::write_bytes(folder.file(QStringLiteral("ims.ini")),
                                   "[print]\ncommand=" + command.toUtf8() + "\n"));
    folder.reread_settings();
}

// A script of the test's as the print command; returns its path.
QString print_script(ShopFolder& folder, const QByteArray& body) {
    const QString script = folder.file(QStringLiteral("print.sh"));
    [&] {
        QVERIFY(ims::test::write_bytes(script, "#!/bin/sh\n" + body));
        QVERIFY(
            QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }();
    use_print_command(folder, script);
    return script;
}

// The print commands still running, or whose answer the event loop has yet to hear.
qsizetype commands_at_work() {
    return QCoreApplication::instance()->findChildren<QProcess*>().size();
}

// Every print command has answered and its answer was told.
bool commands_done() {
    if (commands_at_work() != 0) return false;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return commands_at_work() == 0;
}

// Prints on a till with a saved bill, and answers the dialogs Print showed once the command has
// answered.
std::vector<DialogCall> print_and_wait(ShopFolder& folder, TillWithCart& till) {
    till.generate();
    folder.dialogs.clear();
    till.print();
    [&] {
        // Print itself showed only the wait, and returned while the command still ran.
        expect_one_dialog(folder.dialogs, till.root, DialogCall::Info, "Print",
                          "Please wait while printing");
        QTRY_VERIFY_WITH_TIMEOUT(commands_done(), 20000);
    }();
    return folder.dialogs.calls;
}

}  // namespace

class PrintFailures : public QObject {
    Q_OBJECT
private slots:
    void a_command_that_fails_is_told_with_its_first_error_line();
    void a_command_that_fails_silently_is_told_with_its_status();
    void a_command_that_cannot_start_is_told();
    void a_command_that_is_killed_is_told();
    void a_command_that_succeeds_tells_nothing();
    void print_does_not_wait_for_the_command();
    void a_window_closed_while_its_command_runs_hears_nothing();
    void a_window_closed_while_the_failure_is_shown();
};

void PrintFailures::a_command_that_fails_is_told_with_its_first_error_line() {
    ShopFolder folder;
    const TempFolderInShop temp(folder);
    // As lp without a printer: one line on standard error, status 1.
    const QString script = print_script(
        folder, "printf '\\n  lp: Error - No default destination.  \\nmore\\n' >&2\nexit 1\n");
    TillWithCart till(folder, {{"Rice", "2", "10", "1"}});

    const std::vector<DialogCall> calls = print_and_wait(folder, till);

    QCOMPARE(calls.size(), std::size_t{2});
    expect_last_dialog(
        folder.dialogs, till.root, DialogCall::Error, "Print",
        QStringLiteral("The print command %1 failed with exit status 1: lp: Error - No "
                       "default destination.")
            .arg(script));
    QCOMPARE(till.bill->chk_print, 1);  // the bill can be printed again
}

void PrintFailures::a_command_that_fails_silently_is_told_with_its_status() {
    ShopFolder folder;
    const TempFolderInShop temp(folder);
    const QString script = print_script(folder, "exit 3\n");
    TillWithCart till(folder, {{"Rice", "2", "10", "1"}});

    const std::vector<DialogCall> calls = print_and_wait(folder, till);

    QCOMPARE(calls.size(), std::size_t{2});
    expect_last_dialog(
        folder.dialogs, till.root, DialogCall::Error, "Print",
        QStringLiteral("The print command %1 failed with exit status 3").arg(script));
}

void PrintFailures::a_command_that_cannot_start_is_told() {
    ShopFolder folder;
    const TempFolderInShop temp(folder);
    const QString missing = folder.file(QStringLiteral("no-such-printer"));
    use_print_command(folder, missing);
    TillWithCart till(folder, {{"Rice", "2", "10", "1"}});

    const std::vector<DialogCall> calls = print_and_wait(folder, till);

    QCOMPARE(calls.size(), std::size_t{2});
    expect_last_dialog(folder.dialogs, till.root, DialogCall::Error, "Print",
                       QStringLiteral("The print command %1 could not be started: No such file or "
                                      "directory")
                           .arg(missing));
    QCOMPARE(till.bill->chk_print, 1);

    // A command found on no PATH directory is told the same way.
    use_print_command(folder, QStringLiteral("ims-no-such-print-command --now"));
    folder.dialogs.clear();
    till.print();
    QTRY_VERIFY_WITH_TIMEOUT(commands_done(), 20000);
    QCOMPARE(folder.dialogs.calls.size(), std::size_t{2});
    expect_last_dialog(folder.dialogs, till.root, DialogCall::Error, "Print",
                       QStringLiteral("The print command ims-no-such-print-command could not be "
                                      "started: No such file or directory"));
}

void PrintFailures::a_command_that_is_killed_is_told() {
    ShopFolder folder;
    const TempFolderInShop temp(folder);
    const QString script = print_script(folder, "echo 'stopped here' >&2\nkill -9 $$\n");
    TillWithCart till(folder, {{"Rice", "2", "10", "1"}});

    const std::vector<DialogCall> calls = print_and_wait(folder, till);

    QCOMPARE(calls.size(), std::size_t{2});
    expect_last_dialog(folder.dialogs, till.root, DialogCall::Error, "Print",
                       QStringLiteral("The print command %1 ended abnormally (it crashed or was "
                                      "killed): stopped here")
                           .arg(script));
}

void PrintFailures::a_command_that_succeeds_tells_nothing() {
    ShopFolder folder;
    const TempFolderInShop temp(folder);
    // Whatever a command that succeeds writes on standard error is no failure.
    print_script(folder, "echo 'printing on the default printer' >&2\ntouch \"$0.ran\"\n");
    TillWithCart till(folder, {{"Rice", "2", "10", "1"}});

    const std::vector<DialogCall> calls = print_and_wait(folder, till);

    QCOMPARE(calls.size(), std::size_t{1});
    QVERIFY(QFile::exists(folder.file(QStringLiteral("print.sh.ran"))));
}

// The till waits for the command's answer in its event loop: while a slow command runs the
// window takes clicks, and a second Print starts a second command.
void PrintFailures::print_does_not_wait_for_the_command() {
    ShopFolder folder;
    const TempFolderInShop temp(folder);
    const QString go = folder.file(QStringLiteral("go"));
    print_script(folder, "i=0\nwhile [ ! -e '" + go.toUtf8() +
                             "' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
                             "echo 'out of paper' >&2\nexit 2\n");
    TillWithCart till(folder, {{"Rice", "2", "10", "1"}});
    till.generate();
    folder.dialogs.clear();

    till.print();
    till.print();
    QCOMPARE(commands_at_work(), qsizetype{2});
    QTest::mouseClick(till.bill->btn_clear_all, Qt::LeftButton);
    QCOMPARE(till.area(), std::string("\n"));
    QCOMPARE(folder.dialogs.calls.size(), std::size_t{2});  // the two waits

    QVERIFY(ims::test::write_bytes(go, {}));
    QTRY_VERIFY_WITH_TIMEOUT(commands_done(), 20000);
    QCOMPARE(folder.dialogs.calls.size(), std::size_t{4});
    for (const std::size_t i : {std::size_t{2}, std::size_t{3}}) {
        QCOMPARE(folder.dialogs.calls[i].title, QStringLiteral("Print"));
        QVERIFY2(folder.dialogs.calls[i].text.endsWith(
                     QStringLiteral("failed with exit status 2: out of paper")),
                 qPrintable(folder.dialogs.calls[i].text));
    }
}

void PrintFailures::a_window_closed_while_its_command_runs_hears_nothing() {
    ShopFolder folder;
    const TempFolderInShop temp(folder);
    const QString go = folder.file(QStringLiteral("go"));
    const QString ended = folder.file(QStringLiteral("ended"));
    print_script(folder, "i=0\nwhile [ ! -e '" + go.toUtf8() +
                             "' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
                             "echo 'No default destination.' >&2\ntouch '" +
                             ended.toUtf8() + "'\nexit 1\n");
    {
        TillWithCart till(folder, {{"Rice", "2", "10", "1"}});
        till.generate();
        folder.dialogs.clear();
        till.print();
        QCOMPARE(commands_at_work(), qsizetype{1});
    }  // the window is deleted while its command runs

    QVERIFY(ims::test::write_bytes(go, {}));
    QTRY_VERIFY_WITH_TIMEOUT(commands_done(), 20000);
    QVERIFY(QFile::exists(ended));  // the command was left to finish
    QTest::qWait(50);
    QCOMPARE(folder.dialogs.calls.size(), std::size_t{1});  // the wait only
}

// With the real dialogs: the failure's box is open on the till when the till is deleted (its
// login logging out); the box closes with it and nothing else happens.
void PrintFailures::a_window_closed_while_the_failure_is_shown() {
    ShopFolder folder;
    const TempFolderInShop temp(folder);
    print_script(folder, "echo 'No default destination.' >&2\nexit 1\n");
    TillWithCart till(folder, {{"Rice", "2", "10", "1"}});
    till.generate();
    folder.dialogs.clear();
    ims::kit::set_dialog_seam(nullptr);

    QString shown;
    QTimer watch;
    watch.setInterval(10);
    connect(&watch, &QTimer::timeout, &watch, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        if (box->icon() == QMessageBox::Information) {
            box->accept();  // "Please wait while printing"
        } else if (till.root) {
            shown = box->windowTitle() + QStringLiteral(" / ") + box->text();
            delete till.root.data();
        }
    });
    watch.start();
    ims::test::StderrCapture err;
    till.print();
    QTRY_VERIFY_WITH_TIMEOUT(!till.root, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(commands_done(), 20000);
    QTest::qWait(50);
    watch.stop();
    ims::kit::set_dialog_seam(&folder.dialogs);

    QVERIFY2(shown.startsWith(QStringLiteral("Print / The print command ")) &&
                 shown.endsWith(QStringLiteral(": No default destination.")),
             qPrintable(shown));
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(folder.dialogs.calls.empty());
    // The report stopped with its window, as every action whose window goes under a dialog.
    const QString diagnostics = err.text();
    QVERIFY2(diagnostics.startsWith(QStringLiteral("ims: print: ")) &&
                 diagnostics.count(QLatin1Char('\n')) == 1,
             qPrintable(diagnostics));
}

QTEST_MAIN(PrintFailures)
#include "test_print_failures.moc"

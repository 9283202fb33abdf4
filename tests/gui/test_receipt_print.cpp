// Print and a saved bill with a receipt printer named in ims.ini: the bill's ESC/POS bytes
// reach it, the drawer opens on a save when asked, and a printer that is not there is reported.
#include <QFile>
#include <QTest>

#include <string>

#include "pos/billing.h"
#include "pos/receipt.h"
#include "support/faults.h"
#include "support/screens.h"
#include "support/shop.h"

using ims::test::DialogCall;
using ims::test::expect_last_dialog;
using ims::test::expect_one_dialog;
using ims::test::ShopFolder;
using ims::test::Till;

namespace {

std::string read_file(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<cannot read " + path.toStdString() + ">";
    return f.readAll().toStdString();
}

// ims.ini's [print] section: the receipt printer and what else the test gives. The print
// command would leave a file behind, which no test here may find.
void use_settings(ShopFolder& folder, const QString& receipt, const QByteArray& more = {}) {
    const QString script = folder.file(QStringLiteral("print.sh"));
    QVERIFY(ims::test::write_bytes(script, "#!/bin/sh\ntouch \"$0.ran\"\n"));
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(ims::test::write_bytes(
        folder.file(QStringLiteral("ims.ini")),
        "[print]\ncommand=" + script.toUtf8() + "\nreceipt=" + receipt.toUtf8() + "\n" + more));
    folder.reread_settings();  // the program reads its settings as it starts
}

bool command_ran(const ShopFolder& folder) {
    return QFile::exists(folder.file(QStringLiteral("print.sh.ran")));
}

// A printer that is a plain file, empty to begin with.
QString printer_file(const ShopFolder& folder) {
    const QString path = folder.file(QStringLiteral("receipt-printer"));
    ims::test::write_bytes(path, {});
    return path;
}

void generate_one_line(Till& till, const std::string& pid) {
    till.sell(pid, QStringLiteral("1"));
    till.customer(QStringLiteral("Alice"), QStringLiteral("1"));
    till.generate();
}

const QString kBill = QStringLiteral("bill/5172733.txt");

}  // namespace

class ReceiptPrint : public QObject {
    Q_OBJECT
private slots:
    void print_sends_the_bill_to_the_receipt_printer();
    void print_on_58_mm_paper();
    void print_on_a_missing_printer_is_reported();
    void a_saved_bill_opens_the_drawer_when_asked();
    void a_drawer_that_cannot_be_opened_keeps_the_sale();
};

void ReceiptPrint::print_sends_the_bill_to_the_receipt_printer() {
    ShopFolder folder;
    const QString printer = printer_file(folder);
    use_settings(folder, printer);
    const std::string rice = folder.add_product("Rice", "2", "10");
    Till till;
    generate_one_line(till, rice);
    QCOMPARE(read_file(printer), std::string());  // drawer=no: nothing at the save
    const std::string saved = read_file(folder.file(kBill));
    folder.dialogs.clear();

    till.print();

    expect_one_dialog(folder.dialogs, till.root, DialogCall::Info, "Print",
                      "Please wait while printing");
    const std::string bytes = ims::receipt_bytes(saved, 48, false);
    QCOMPARE(read_file(printer), bytes);
    QVERIFY(bytes.rfind("\x1b@", 0) == 0);
    QVERIFY(bytes.find("Rice") != std::string::npos);
    // The bill file keeps the layout of the bill files.
    QCOMPARE(read_file(folder.file(kBill)), saved);
    QTest::qWait(300);
    QVERIFY(!command_ran(folder));

    // A second Print is a second receipt after the first.
    till.print();
    QCOMPARE(read_file(printer), bytes + bytes);
}

void ReceiptPrint::print_on_58_mm_paper() {
    ShopFolder folder;
    const QString printer = printer_file(folder);
    use_settings(folder, printer, "receipt_width=32\n");
    const std::string rice = folder.add_product("Rice", "2", "10");
    Till till;
    generate_one_line(till, rice);
    const std::string saved = read_file(folder.file(kBill));

    till.print();

    QCOMPARE(read_file(printer), ims::receipt_bytes(saved, 32, false));
}

void ReceiptPrint::print_on_a_missing_printer_is_reported() {
    ShopFolder folder;
    const QString printer = folder.file(QStringLiteral("no-such-lp0"));
    use_settings(folder, printer);
    const std::string rice = folder.add_product("Rice", "2", "10");
    Till till;
    generate_one_line(till, rice);
    folder.dialogs.clear();

    till.print();

    QCOMPARE(folder.dialogs.calls.size(), std::size_t{2});
    QCOMPARE(folder.dialogs.calls[0].kind, DialogCall::Info);
    QCOMPARE(folder.dialogs.calls[0].text, QStringLiteral("Please wait while printing"));
    expect_last_dialog(
        folder.dialogs, till.root, DialogCall::Error, "Print",
        QStringLiteral("The receipt printer ") + printer + QStringLiteral(" is missing"));
    QVERIFY(!QFile::exists(printer));
    QCOMPARE(till.bill->chk_print, 1);
    QTest::qWait(300);
    QVERIFY(!command_ran(folder));
}

void ReceiptPrint::a_saved_bill_opens_the_drawer_when_asked() {
    ShopFolder folder;
    const QString printer = printer_file(folder);
    use_settings(folder, printer, "drawer=yes\n");
    const std::string rice = folder.add_product("Rice", "2", "10");
    Till till;
    generate_one_line(till, rice);

    expect_one_dialog(folder.dialogs, till.root, DialogCall::Info, "Saved",
                      "Bill have been generated/Save in Backend");
    QCOMPARE(read_file(printer), ims::drawer_pulse_bytes());

    // Print prints; the drawer opened with the sale and a reprint does not open it again.
    const std::string saved = read_file(folder.file(kBill));
    till.print();
    QCOMPARE(read_file(printer), ims::drawer_pulse_bytes() + ims::receipt_bytes(saved, 48, false));
}

void ReceiptPrint::a_drawer_that_cannot_be_opened_keeps_the_sale() {
    ShopFolder folder;
    const QString printer = folder.file(QStringLiteral("no-such-lp0"));
    use_settings(folder, printer, "drawer=yes\n");
    const std::string rice = folder.add_product("Rice", "2", "10");
    Till till;
    generate_one_line(till, rice);

    QCOMPARE(folder.dialogs.calls.size(), std::size_t{2});
    QCOMPARE(folder.dialogs.calls[0].title, QStringLiteral("Saved"));
    expect_last_dialog(
        folder.dialogs, till.root, DialogCall::Error, "Print",
        QStringLiteral("The receipt printer ") + printer + QStringLiteral(" is missing"));
    // The sale stands: its bill file, its stock, the print flag.
    QVERIFY(QFile::exists(folder.file(kBill)));
    QCOMPARE(folder.stock_of(rice), (ims::Row{"9", "Active"}));
    QCOMPARE(till.bill->chk_print, 1);
}

QTEST_MAIN(ReceiptPrint)
#include "test_receipt_print.moc"

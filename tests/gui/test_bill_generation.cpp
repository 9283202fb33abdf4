// Generating, saving and printing a bill in the billing window, driven through its widgets.
#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <source_location>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/resource.h>

#include "data/db.h"
#include "kit/bill_area.h"
#include "pos/billing.h"
#include "support/cart.h"
#include "support/faults.h"
#include "support/screens.h"
#include "support/shop.h"

// Failed comparisons of bill texts show their tabs and line breaks.
namespace QTest {
template <>
char* toString(const std::string& text) {
    return toPrettyCString(text.data(), static_cast<qsizetype>(text.size()));
}
template <>
char* toString(const ims::Row& row) {
    std::string joined;
    for (const std::string& value : row) joined += (joined.empty() ? "" : " | ") + value;
    return toPrettyCString(joined.data(), static_cast<qsizetype>(joined.size()));
}
}  // namespace QTest

using ims::test::Customer;
using ims::test::DialogCall;
using ims::test::expect_one_dialog;
using ims::test::ShopFolder;
using ims::test::TempFolderInShop;
using ims::test::Till;
using ims::test::TillWithCart;

namespace {

const std::string R = "======================================";  // the rule, 38 signs

// A bill text from its lines, each ending with a line break.
std::string lines(const std::vector<std::string>& all) {
    std::string text;
    for (const std::string& line : all) text += line + "\n";
    return text;
}

std::string read_file(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<cannot read " + path.toStdString() + ">";
    return f.readAll().toStdString();
}

void write_file(const QString& path, const QByteArray& bytes) {
    QVERIFY(ims::test::write_bytes(path, bytes));
}

// Sets the program the till prints through, in the shop's ims.ini, which the shop then reads as
// a program started now would.
void use_print_command(ShopFolder& folder, const QString& command) {
    write_file(folder.file(QStringLiteral("ims.ini")),
               "[print]\ncommand=" + command.toUtf8() + "\n");
    folder.reread_settings();
}

QStringList bill_files(const ShopFolder& folder) {
    return QDir(folder.file(QStringLiteral("bill"))).entryList(QDir::Files, QDir::Name);
}

void set_store(const ShopFolder& folder, const std::string& name, const std::string& address) {
    ims::Connection db = folder.connection();
    db.run("DELETE FROM storeinfo");
    db.run("INSERT INTO storeinfo (sid, store_name, license, address) VALUES ('1', ?, 'L-1', ?)",
           {name, address});
}

bool listed(const BillClass& bill, const std::string& pid) {
    for (const ims::Row& row : bill.product_Table->rows())
        if (!row.empty() && row[0] == pid) return true;
    return false;
}

std::string listed_qty(const BillClass& bill, const std::string& pid) {
    for (const ims::Row& row : bill.product_Table->rows())
        if (row.size() > 3 && row[0] == pid) return row[3];
    return "<not listed>";
}

void expect_saved_only(const ShopFolder& folder, const Till& till,
                       std::source_location where = std::source_location::current()) {
    expect_one_dialog(folder.dialogs, till.root, DialogCall::Info, QStringLiteral("Saved"),
                      QStringLiteral("Bill have been generated/Save in Backend"), where);
}

// Nothing of a bill happens unless all of its stock is written: only the report, and the same
// cart can be billed again once the cause is gone.
void expect_nothing_billed(const ShopFolder& folder, const Till& till, const QString& report,
                           const std::vector<std::string>& pids,
                           std::source_location where = std::source_location::current()) {
    expect_one_dialog(folder.dialogs, till.root, DialogCall::Error, QStringLiteral("Error"), report,
                      where);
    if (QTest::currentTestFailed()) return;
    QVERIFY(bill_files(folder).isEmpty());
    QCOMPARE(till.bill->chk_print, 0);
    QCOMPARE(till.area(), std::string("\n"));
    QCOMPARE(till.bill->cart_list.size(), pids.size());
    QCOMPARE(till.bill->var_cname.get(), std::string("Alice"));
    QCOMPARE(till.bill->var_contact.get(), std::string("1"));
    for (const std::string& pid : pids) {
        QCOMPARE(folder.stock_of(pid), (ims::Row{"10", "Active"}));
        QCOMPARE(listed_qty(*till.bill, pid), std::string("10"));
    }
}

// Makes the till print through a script of the test's that copies the file it is handed to
// the returned path.
QString print_into_file(ShopFolder& folder) {
    const QString out = folder.file(QStringLiteral("printed"));
    const QString script = folder.file(QStringLiteral("copy.sh"));
    write_file(script,
               "#!/bin/sh\ncp \"$1\" \"$0.part\" && mv \"$0.part\" '" + out.toUtf8() + "'\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    use_print_command(folder, script);
    return out;
}

// Prints and waits for what the print command received.
std::string printed(Till& till, const QString& out) {
    QFile::remove(out);
    till.print();
    if (!QTest::qWaitFor([&] { return QFile::exists(out); }, 20000)) return "<nothing printed>";
    return read_file(out);
}

// Every row a block of the bill area wraps onto starts a word: no word is cut in two.
void expect_wrapped_between_words(const QPlainTextEdit* area) {
    for (QTextBlock b = area->document()->begin(); b.isValid(); b = b.next()) {
        const QString text = b.text();
        const QTextLayout* layout = b.layout();
        for (int i = 1; i < layout->lineCount(); ++i) {
            const int start = layout->lineAt(i).textStart();
            QVERIFY2(start > 0 && text.at(start - 1).isSpace(),
                     qPrintable(QStringLiteral("cut at %1: ").arg(start) + text));
        }
    }
}

// A one-line bill for the usual customer, generated and its dialogs forgotten.
void generate_one_line(ShopFolder& folder, Till& till, const std::string& pid, const QString& qty) {
    till.sell(pid, qty);
    till.customer(QStringLiteral("Alice"), QStringLiteral("1"));
    till.generate();
    folder.dialogs.clear();
}

}  // namespace

class BillGeneration : public QObject {
    Q_OBJECT
private slots:
    void one_line_bill();
    void three_lines_trimmed_store_and_typed_texts();
    void stock_is_written_from_the_captured_figure();
    void bills_in_the_same_second_keep_both_files();
    void an_earlier_file_with_the_number_is_kept();
    void header_names_the_file_taken_while_waiting();
    void stock_changed_since_it_was_picked_data();
    void stock_changed_since_it_was_picked();
    void bill_that_cannot_be_written_whole();
    void bill_that_cannot_be_placed_after_its_sale();
    void names_keep_their_characters_in_the_file();
    void a_long_name_is_shown_wrapped_anywhere();
    void an_amount_stays_on_the_line_of_its_currency();
    void wrapped_anywhere_only_past_the_longest_word_data();
    void wrapped_anywhere_only_past_the_longest_word();
    void the_area_draws_each_text_as_before_data();
    void the_area_draws_each_text_as_before();
    void shift_return_prints_as_a_line_break();
    void unit_price_that_does_not_read();
    void database_refuses_an_update_midway();
    void product_deleted_meanwhile();
    void locked_database_during_the_stock_update();
    void checks_come_first_data();
    void checks_come_first();
    void no_store_row_abandons_silently_data();
    void no_store_row_abandons_silently();
    void bill_that_cannot_be_saved_data();
    void bill_that_cannot_be_saved();
    void print_before_any_bill();
    void print_hands_the_area_text_to_the_print_command();
};

void BillGeneration::one_line_bill() {
    ShopFolder folder;
    set_store(folder, "Corner Shop", "12 High Street");
    TillWithCart till(folder, {{"Rice", "12.50", "10", "2"}}, Customer{"Alice", "0123456789"});
    const std::string rice = till.pids[0];

    till.generate();

    const std::string expected = lines({
        "",
        "Corner Shop",
        "12 High Street",
        R,
        "Customer Name: Alice",
        "Ph No. : 0123456789",
        "Bill No. 5172733\t\tDate: 05/03/2024",
        R,
        "Product Name\t\tQty\tPrice",
        R,
        "        ",
        "Rice\t\t2\tRm.25.0",
        R,
        "Bill Amount\t\t\tRm.25.0",
        R,
        "",
    });
    QCOMPARE(bill_files(folder), QStringList{QStringLiteral("5172733.txt")});
    QCOMPARE(read_file(folder.file(QStringLiteral("bill/5172733.txt"))), expected);
    QCOMPARE(till.area(), expected);  // the file is the area's text plus its one line break
    // Long lines wrap inside the panel: the bill area scrolls only up and down.
    QPlainTextEdit* area = till.bill->txt_bill_area;
    QCoreApplication::processEvents();
    QVERIFY(!area->horizontalScrollBar()->isVisible());
    QVERIFY(area->verticalScrollBar()->isVisible());
    const QTextBlock bill_no = area->document()->findBlockByNumber(6);
    QVERIFY(bill_no.text().startsWith(QStringLiteral("Bill No. ")));
    QVERIFY(bill_no.layout()->lineCount() > 1);  // wider than the panel
    // Between words, with tab stops every 8 characters of the area's fixed-width font.
    expect_wrapped_between_words(area);
    QCOMPARE(area->tabStopDistance(),
             8 * QFontMetricsF(area->font()).horizontalAdvance(QLatin1Char(' ')));
    const QTextBlock item = area->document()->findBlockByNumber(11);
    QCOMPARE(item.text(), QStringLiteral("Rice\t\t2\tRm.25.0"));
    QCOMPARE(item.layout()->lineCount(), 1);
    // Bills hold customers' names and numbers: for the shop's own account only.
    QCOMPARE(QFile::permissions(folder.file(QStringLiteral("bill/5172733.txt"))),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    expect_saved_only(folder, till);
    QCOMPARE(till.bill->chk_print, 1);
    QCOMPARE(till.bill->invoice, std::int64_t{5172733});
    QCOMPARE(folder.stock_of(rice), (ims::Row{"8", "Active"}));
    QCOMPARE(listed_qty(*till.bill, rice), std::string("8"));  // the table was refreshed
    // The cart and the customer stay for another bill.
    QCOMPARE(till.bill->cart_list.size(), std::size_t{1});
    QCOMPARE(till.bill->var_cname.get(), std::string("Alice"));
}

void BillGeneration::three_lines_trimmed_store_and_typed_texts() {
    ShopFolder folder;
    set_store(folder, "  Corner Shop \t", " \n12 High Street\nSpringfield \n\n");
    TillWithCart till(
        folder,
        {{"Rice", "12.50", "10", "007"}, {"Green Tea", "0.1", "5", "3"}, {"Soap", "2", "4", "4"}},
        std::nullopt);
    const std::string rice = till.pids[0];
    const std::string tea = till.pids[1];
    const std::string soap = till.pids[2];
    // Pasted rather than typed: a typed tab would move the focus.
    till.bill->var_cname.widget()->setText(QStringLiteral("Zoë \"Q\"\tO'Neil"));
    till.bill->var_contact.widget()->setText(QStringLiteral("+60\t12-345 ☎"));

    till.generate();

    const std::string expected = lines({
        "",
        "Corner Shop",
        "12 High Street",
        "Springfield",
        R,
        "Customer Name: Zo\xc3\xab \"Q\"\tO'Neil",
        "Ph No. : +60\t12-345 \xe2\x98\x8e",
        "Bill No. 5172733\t\tDate: 05/03/2024",
        R,
        "Product Name\t\tQty\tPrice",
        R,
        "        ",
        "Rice\t\t007\tRm.87.5",
        "Green Tea\t\t3\tRm.0.30000000000000004",
        "Soap\t\t4\tRm.8.0",
        R,
        "Bill Amount\t\t\tRm.95.8",
        R,
        "",
    });
    QCOMPARE(read_file(folder.file(QStringLiteral("bill/5172733.txt"))), expected);
    expect_saved_only(folder, till);
    QCOMPARE(folder.stock_of(rice), (ims::Row{"3", "Active"}));
    QCOMPARE(folder.stock_of(tea), (ims::Row{"2", "Active"}));
    // Selling the whole stock retires the product from the till.
    QCOMPARE(folder.stock_of(soap), (ims::Row{"0", "Inactive"}));
    QVERIFY(!listed(*till.bill, soap));
    QVERIFY(listed(*till.bill, rice));
}

void BillGeneration::stock_is_written_from_the_captured_figure() {
    ShopFolder folder;
    TillWithCart till(folder,
                      {{"Rice", "1", "10", "2"},
                       {"Oil", "3", "5", "-2"},  // a return
                       // Figures beyond 64 bits are written exactly.
                       {"Salt", "2", "10", "-99999999999999999999"}},
                      Customer{"Bob", "555"});
    const std::string rice = till.pids[0];
    const std::string oil = till.pids[1];
    const std::string salt = till.pids[2];

    till.generate();

    QCOMPARE(folder.stock_of(rice), (ims::Row{"8", "Active"}));
    QCOMPARE(folder.stock_of(oil), (ims::Row{"7", "Active"}));
    QCOMPARE(folder.stock_of(salt), (ims::Row{"100000000000000000009", "Active"}));
    QVERIFY(till.area().find("\nOil\t\t-2\tRm.-6.0\nSalt\t\t-99999999999999999999\tRm.-2e+20\n") !=
            std::string::npos);
    QVERIFY(till.area().find("\nBill Amount\t\t\tRm.-2e+20\n") != std::string::npos);
    expect_saved_only(folder, till);
}

void BillGeneration::bills_in_the_same_second_keep_both_files() {
    ShopFolder folder;
    set_store(folder, "Corner Shop", "12 High Street");
    TillWithCart till(folder, {{"Rice", "1.5", "10", "2"}});
    const std::string rice = till.pids[0];
    till.generate();
    folder.dialogs.clear();
    const std::string first = read_file(folder.file(QStringLiteral("bill/5172733.txt")));

    till.generate();  // the clock still reads 14:07:09

    auto bill = [&](const char* number) {
        return lines({
            "",
            "Corner Shop",
            "12 High Street",
            R,
            "Customer Name: Alice",
            "Ph No. : 1",
            std::string("Bill No. ") + number + "\t\tDate: 05/03/2024",
            R,
            "Product Name\t\tQty\tPrice",
            R,
            "        ",
            "Rice\t\t2\tRm.3.0",
            R,
            "Bill Amount\t\t\tRm.3.0",
            R,
            "",
        });
    };
    QCOMPARE(bill_files(folder),
             (QStringList{QStringLiteral("5172733.txt"), QStringLiteral("5172734.txt")}));
    QCOMPARE(first, bill("5172733"));
    QCOMPARE(read_file(folder.file(QStringLiteral("bill/5172733.txt"))), bill("5172733"));
    QCOMPARE(read_file(folder.file(QStringLiteral("bill/5172734.txt"))), bill("5172734"));
    QCOMPARE(till.bill->invoice, std::int64_t{5172734});
    expect_saved_only(folder, till);
    // The same absolute figure again: a second bill does not lower the stock twice.
    QCOMPARE(folder.stock_of(rice), (ims::Row{"8", "Active"}));
}

void BillGeneration::an_earlier_file_with_the_number_is_kept() {
    ShopFolder folder;
    // 1 January 01:00:00 made the same number as 1 February 00:00:00.
    folder.clock = {2024, 2, 1, 0, 0, 0};
    write_file(folder.file(QStringLiteral("bill/1022024.txt")), "January's sale\n");
    TillWithCart till(folder, {{"Rice", "1", "10", "1"}});

    till.generate();
    folder.dialogs.clear();

    QCOMPARE(read_file(folder.file(QStringLiteral("bill/1022024.txt"))),
             std::string("January's sale\n"));
    const std::string saved = read_file(folder.file(QStringLiteral("bill/1022025.txt")));
    QVERIFY2(saved.find("\nBill No. 1022025\t\tDate: 01/02/2024\n") != std::string::npos,
             saved.c_str());
    QCOMPARE(till.bill->invoice, std::int64_t{1022025});
}

void BillGeneration::header_names_the_file_taken_while_waiting() {
    ShopFolder folder;
    const TempFolderInShop temp(folder, QStringLiteral("tmp"));
    const QString out = print_into_file(folder);
    TillWithCart till(folder, {{"Rice", "2", "10", "1"}});

    // Another program holds the database while this till waits for it, and meanwhile saves a
    // bill under the number this one has composed.
    const std::string theirs = folder.file(QStringLiteral("bill/5172733.txt")).toStdString();
    std::promise<bool> locked;  // whether the other program holds the database
    std::thread other([&] {
        bool holding = false;
        try {
            ims::Connection db = folder.hold_write_lock();
            holding = true;
            locked.set_value(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            std::ofstream(theirs, std::ios::binary) << "another till's bill\n";
            db.run("ROLLBACK");
        } catch (const std::exception&) {
            if (!holding) locked.set_value(false);
        }
    });
    if (!locked.get_future().get()) {
        other.join();
        QFAIL("the other program could not take the database");
    }
    till.generate();
    other.join();

    expect_saved_only(folder, till);
    QCOMPARE(read_file(folder.file(QStringLiteral("bill/5172733.txt"))),
             std::string("another till's bill\n"));
    const std::string saved = read_file(folder.file(QStringLiteral("bill/5172734.txt")));
    QVERIFY2(saved.find("\nBill No. 5172734\t\tDate: 05/03/2024\n") != std::string::npos,
             saved.c_str());
    QCOMPARE(till.area(), saved);
    QCOMPARE(till.bill->invoice, std::int64_t{5172734});
    QCOMPARE(printed(till, out), saved);
}

void BillGeneration::stock_changed_since_it_was_picked_data() {
    QTest::addColumn<bool>("billed_first");    // this window billed its cart once already
    QTest::addColumn<QString>("other_sells");  // what another window sells meanwhile
    QTest::addColumn<QString>("restock");      // or the figure an administrator stores
    QTest::addColumn<QString>("qty");          // what this window sells
    QTest::addColumn<ims::Row>("stored");
    QTest::newRow("two windows oversell") << false << "8"
                                          << ""
                                          << "8" << ims::Row{"2", "Active"};
    QTest::newRow("sold out, put back on sale by an older window")
        << false << "10"
        << ""
        << "3" << ims::Row{"0", "Inactive"};
    QTest::newRow("restock replaced") << false << ""
                                      << "50"
                                      << "2" << ims::Row{"50", "Active"};
    QTest::newRow("sold elsewhere after this window's bill") << true << "3"
                                                             << ""
                                                             << "2" << ims::Row{"5", "Active"};
}

void BillGeneration::stock_changed_since_it_was_picked() {
    QFETCH(bool, billed_first);
    QFETCH(QString, other_sells);
    QFETCH(QString, restock);
    QFETCH(QString, qty);
    QFETCH(ims::Row, stored);
    ShopFolder folder;
    TillWithCart till(folder, {{"Tea", "1", "10", "1"}, {"Rice", "2", "10", qty.toStdString()}});
    const std::string tea = till.pids[0];
    const std::string rice = till.pids[1];
    if (billed_first) {
        till.generate();
        folder.clock.second += 1;
    }
    const QStringList files = bill_files(folder);
    const std::string area = till.area();
    const ims::Row tea_stock = folder.stock_of(tea);
    if (!other_sells.isEmpty()) {
        Till other;  // opened now: it sees the stock as it stands
        other.sell(rice, other_sells);
        other.customer(QStringLiteral("Bob"), QStringLiteral("2"));
        other.generate();
    } else {
        folder.set_stock(rice, restock.toStdString());
    }
    QCOMPARE(folder.stock_of(rice), stored);
    const QStringList files_then = bill_files(folder);
    // The cashier picks Rice from the table as it was read: the stock label reads that figure.
    till.pick(rice);
    const QString picked_label = till.bill->lbl_inStock->text();
    folder.dialogs.clear();

    till.generate();

    expect_one_dialog(
        folder.dialogs, till.root, DialogCall::Error, QStringLiteral("Error"),
        QStringLiteral("Stock of Rice changed to ") + QString::fromStdString(stored[0]) +
            QStringLiteral(" since it was picked: remove it from the cart and add it again"));
    QCOMPARE(folder.stock_of(rice), stored);
    QCOMPARE(folder.stock_of(tea), tea_stock);  // all lines or none
    QCOMPARE(bill_files(folder), files_then);
    QCOMPARE(till.area(), area);
    QCOMPARE(till.bill->chk_print, billed_first ? 1 : 0);
    QCOMPARE(till.bill->cart_list.size(), std::size_t{2});
    QVERIFY(files_then.size() == files.size() + (other_sells.isEmpty() ? 0 : 1));

    // The stock label follows the table: the stored figure, or no pick when the product left
    // the table.
    if (stored[1] == "Active") {
        QCOMPARE(till.bill->lbl_inStock->text(),
                 QStringLiteral("In Stock [") + QString::fromStdString(stored[0]) + ']');
        QCOMPARE(till.bill->var_stock, stored[0]);
        QCOMPARE(till.bill->var_pid, rice);
    } else {
        QCOMPARE(till.bill->lbl_inStock->text(), QStringLiteral("In Stock"));
        QCOMPARE(till.bill->var_pid, std::string());
    }
    QVERIFY(till.bill->lbl_inStock->text() != picked_label);

    // The product table shows the stock as it is now: remove the line, add it again, and
    // the bill goes through, starting from that figure.
    if (stored[1] != "Active") return;
    QCOMPARE(listed_qty(*till.bill, rice), stored[0]);
    folder.dialogs.answers.push_back(true);
    till.sell(rice, QStringLiteral("0"));
    QCOMPARE(till.bill->cart_list.size(), std::size_t{1});
    till.sell(rice, QStringLiteral("1"));
    folder.dialogs.clear();
    till.generate();
    expect_saved_only(folder, till);
    QCOMPARE(folder.stock_of(rice), (ims::Row{std::to_string(std::stoi(stored[0]) - 1), "Active"}));
    QCOMPARE(folder.stock_of(tea), (ims::Row{"9", "Active"}));
}

void BillGeneration::bill_that_cannot_be_written_whole() {
    ShopFolder folder;
    TillWithCart till(folder, {{"Rice", "2", "10", "3"}}, std::nullopt);
    const std::string rice = till.pids[0];
    // A name long enough that its bill is larger than the room left; the database is not.
    till.bill->var_cname.widget()->setText(QString(30000, QChar(0x4e2d)));
    till.bill->var_contact.widget()->setText(QStringLiteral("1"));

    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit full = saved;
    full.rlim_cur = 65536;  // every file stops growing there, as on a full disk
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &full);
    till.generate();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previous);

    expect_one_dialog(
        folder.dialogs, till.root, DialogCall::Error, QStringLiteral("Error"),
        QStringLiteral("Error due to : cannot write bill/5172733.txt: File too large"));
    // The text is written before the stock: a full disk stops the bill before its sale. No
    // partial bill, no hidden file either, no stock written, nothing shown.
    QVERIFY(QDir(folder.file(QStringLiteral("bill")))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                .isEmpty());
    QCOMPARE(till.bill->chk_print, 0);
    QCOMPARE(folder.stock_of(rice), (ims::Row{"10", "Active"}));
    QVERIFY(till.bill->txt_bill_area->toPlainText().isEmpty());

    // With room again the same cart saves its bill whole and writes its stock.
    folder.dialogs.clear();
    till.generate();
    expect_saved_only(folder, till);
    const std::string composed = till.area();
    QVERIFY(composed.find("\nBill No. 5172733\t\t") != std::string::npos);
    QCOMPARE(read_file(folder.file(QStringLiteral("bill/5172733.txt"))), composed);
    QCOMPARE(folder.stock_of(rice), (ims::Row{"7", "Active"}));
}

// The stock is written, but the bill cannot go in under its own name (its folder is gone for
// the moment): the cashier is told so, not "Saved"; the bill waits under its hidden name and
// the next till to open puts it in place.
void BillGeneration::bill_that_cannot_be_placed_after_its_sale() {
    ShopFolder folder;
    TillWithCart till(folder, {{"Rice", "2", "10", "3"}});
    const std::string rice = till.pids[0];
    const QString bills = folder.file(QStringLiteral("bill"));
    const QString away = folder.file(QStringLiteral("bill-away"));
    till.bill->bill_steps = [&](ims::BillStep step) {
        if (step == ims::BillStep::committed) QVERIFY(QDir().rename(bills, away));
    };
    till.generate();
    till.bill->bill_steps = {};
    QVERIFY(QDir().rename(away, bills));

    expect_one_dialog(
        folder.dialogs, till.root, DialogCall::Error, QStringLiteral("Error"),
        QStringLiteral("Error due to : cannot create bill/5172733.txt: No such file or "
                       "directory; the bill is saved when a till next opens"));
    QCOMPARE(folder.stock_of(rice), (ims::Row{"7", "Active"}));
    const std::string composed = till.area();
    QVERIFY(composed.find("\nBill No. 5172733\t\t") != std::string::npos);
    QVERIFY(bill_files(folder).isEmpty());
    const QStringList hidden = QDir(bills).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(hidden.size(), 1);
    QCOMPARE(read_file(bills + "/" + hidden[0]), composed);

    { Till next; }
    QCOMPARE(bill_files(folder), QStringList{QStringLiteral("5172733.txt")});
    QCOMPARE(read_file(folder.file(QStringLiteral("bill/5172733.txt"))), composed);
}

void BillGeneration::names_keep_their_characters_in_the_file() {
    ShopFolder folder;
    set_store(folder, "Corner Shop", "12 High Street");
    const std::string odd = "Tea\rGreen\xe2\x80\xa9Leaf\xef\xb7\x90X";  // CR, U+2029, U+FDD0
    TillWithCart till(folder, {{odd, "2", "10", "1"}}, std::nullopt);
    // Pasted: a CR cannot be typed into a field.
    till.bill->var_cname.widget()->setText(QString::fromUtf8(odd));
    till.bill->var_contact.widget()->setText(QStringLiteral("1"));
    QCOMPARE(till.bill->var_cname.get(), odd);

    till.generate();

    expect_saved_only(folder, till);
    const std::string expected = lines({
        "",
        "Corner Shop",
        "12 High Street",
        R,
        "Customer Name: " + odd,
        "Ph No. : 1",
        "Bill No. 5172733\t\tDate: 05/03/2024",
        R,
        "Product Name\t\tQty\tPrice",
        R,
        "        ",
        odd + "\t\t1\tRm.2.0",
        R,
        "Bill Amount\t\t\tRm.2.0",
        R,
        "",
    });
    const std::string saved = read_file(folder.file(QStringLiteral("bill/5172733.txt")));
    QCOMPARE(saved, expected);
    QCOMPARE(std::count(saved.begin(), saved.end(), '\n'), std::ptrdiff_t{16});
    QCOMPARE(till.bill->bill_text + "\n", expected);
}

void BillGeneration::a_long_name_is_shown_wrapped_anywhere() {
    ShopFolder folder;
    set_store(folder, "Corner Shop", "12 High Street");
    // Two megabytes without a blank: laid out between words, every line of the name would take
    // the rest of it again, and the till would stop answering once the stock was written.
    const std::string name(2 << 20, 'L');
    TillWithCart till(folder, {{name, "2", "10", "1"}});
    const std::string pid = till.pids[0];
    till.generate();
    folder.dialogs.clear();
    QCOMPARE(folder.stock_of(pid), (ims::Row{"9", "Active"}));
    const std::string saved = read_file(folder.file(QStringLiteral("bill/5172733.txt")));
    QVERIFY(saved.find("\n" + name + "\t\t1\tRm.2.0\n") != std::string::npos);
    QCOMPARE(till.area(), saved);
    QPlainTextEdit* area = till.bill->txt_bill_area;
    area->viewport()->repaint();
    QVERIFY(area->document()->findBlockByNumber(11).layout()->lineCount() > 1000);

    // The next bill, of ordinary words, wraps between them again.
    const std::string rice = folder.add_product("Rice", "12.50", "10");
    QTest::mouseClick(till.bill->btn_clear_all, Qt::LeftButton);
    folder.dialogs.clear();
    generate_one_line(folder, till, rice, QStringLiteral("2"));
    expect_wrapped_between_words(area);
}

// The lines of the area, as the view lays them out (it measures each block before it draws it),
// that end in "Rm." while its figure stands at the start of the next.
QStringList lines_parting_a_figure(QPlainTextEdit* area) {
    QStringList parted;
    QAbstractTextDocumentLayout* layout = area->document()->documentLayout();
    for (QTextBlock block = area->document()->begin(); block.isValid(); block = block.next()) {
        layout->blockBoundingRect(block);
        const QTextLayout* lines = block.layout();
        for (int i = 0; i + 1 < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            const QString shown = block.text().mid(line.textStart(), line.textLength());
            if (shown.endsWith(QStringLiteral("Rm."))) parted << shown;
        }
    }
    return parted;
}

void BillGeneration::an_amount_stays_on_the_line_of_its_currency() {
    ShopFolder folder;
    set_store(folder, "Corner Shop", "12 High Street");
    TillWithCart till(folder, {{"Tea", "2.40", "10", "3"}, {"Rice", "12.50", "10", "2"}});
    till.generate();
    folder.dialogs.clear();
    const std::string saved = read_file(folder.file(QStringLiteral("bill/5172733.txt")));
    QVERIFY(saved.find("\nTea\t\t3\tRm.7.199999999999999\n") != std::string::npos);
    QPlainTextEdit* area = till.bill->txt_bill_area;
    QWidget* panel = area->parentWidget();
    const QSize size = panel->size();
    // Every width from one where "Rm." and its figure take most of a line to the till's own:
    // the line breaks before "Rm.", never after it.
    const qreal column = QFontMetricsF(area->font()).horizontalAdvance(QLatin1Char(' '));
    const int narrowest = panel->width() - area->viewport()->width() + int(24 * column);
    for (int width = narrowest; width <= size.width(); ++width) {
        panel->resize(width, size.height());
        QVERIFY2(lines_parting_a_figure(area).isEmpty(),
                 qPrintable(QStringLiteral("%1 px: ").arg(width) +
                            lines_parting_a_figure(area).join(QStringLiteral(" | "))));
    }
    // Only the view: the area's text and the file keep their bytes.
    QCOMPARE(till.area(), saved);
    QCOMPARE(read_file(folder.file(QStringLiteral("bill/5172733.txt"))), saved);
    panel->resize(size);
}

// Where no line, with its line break, is longer than the longest word the area wraps between
// words; the finder of line breaks decides for longer ones.
void BillGeneration::wrapped_anywhere_only_past_the_longest_word_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("anywhere");
    const auto letters = [](int n) { return QString(n, QLatin1Char('L')); };
    const int longest = ims::kit::kLongestWord;
    QTest::newRow("a line of the longest word, its break included")
        << QStringLiteral("Bill\n") + letters(longest - 1) + QStringLiteral("\nRm.2.0\n") << false;
    QTest::newRow("one letter more, with its break")
        << QStringLiteral("Bill\n") + letters(longest) + QStringLiteral("\nRm.2.0\n") << true;
    QTest::newRow("the last line, without a break")
        << QStringLiteral("Bill\n") + letters(longest) << false;
    QTest::newRow("the last line, one letter more")
        << QStringLiteral("Bill\n") + letters(longest + 1) << true;
    QTest::newRow("a long line of short words")
        << QStringLiteral("Bill\n") + QStringLiteral("Rice and Tea ").repeated(60) +
               QStringLiteral("\t\t1\tRm.2.0\n")
        << false;
    QTest::newRow("a long word after a long line of short words")
        << QStringLiteral("Rice and Tea ").repeated(60) + letters(longest + 1) +
               QStringLiteral("\n")
        << true;
    QTest::newRow("a CR ends a line, where a line may break too")
        << QStringLiteral("Bill\r") + letters(longest) + QStringLiteral("\n") << true;
}

void BillGeneration::wrapped_anywhere_only_past_the_longest_word() {
    QFETCH(QString, text);
    QFETCH(bool, anywhere);
    ShopFolder folder;
    Till till;
    QPlainTextEdit* area = till.bill->txt_bill_area;
    ims::kit::show_bill_text(area, text);
    QCOMPARE(area->wordWrapMode(),
             anywhere ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
}

// The bill area draws plain ASCII at less cost than other text; what it shows is drawn as an
// area of the same font always drew it, for a bill and for what the cashier adds to it.
void BillGeneration::the_area_draws_each_text_as_before_data() {
    QTest::addColumn<QString>("bill");
    QTest::addColumn<QString>("added");  // put in at the end, as a paste does
    const QString ascii = QStringLiteral(
        "\nCorner Shop\n12 High Street\nBill No. 5172733\t\tDate: 05/03/2024\n"
        "Rice\t\t2\tRm.25.0\nffi fl -> != AV To www\t\t1\tRm.0.1\n");
    const QString accents = QString::fromUtf8(
        "Cafe\xcc\x81 na\xc3\xafve \xc3\x85ngstr\xc3\xb6m "
        "n\xcc\x83\t\t1\tRm.2.0\n");
    QTest::newRow("plain ASCII") << ascii << QString();
    QTest::newRow("accents and combining marks") << ascii + accents << QString();
    QTest::newRow("combining marks pasted into a plain bill") << ascii << accents;
    QTest::newRow("plain ASCII pasted into a bill with accents") << accents << ascii;
    QTest::newRow("plain ASCII pasted into a plain bill") << ascii << QStringLiteral("Thank you");
}

void BillGeneration::the_area_draws_each_text_as_before() {
    QFETCH(QString, bill);
    QFETCH(QString, added);
    ShopFolder folder;
    Till till;
    QPlainTextEdit* area = till.bill->txt_bill_area;
    // A bill with accents first, so that the area has changed its way of drawing before.
    ims::kit::show_bill_text(area, QString::fromUtf8("\xc3\xa9\n"));
    ims::kit::show_bill_text(area, bill);
    if (!added.isEmpty()) {
        area->moveCursor(QTextCursor::End);
        area->insertPlainText(added);
    }
    QCOMPARE(area->toPlainText(), bill + added);

    // The same text in an area built the same way and filled directly, in the area's font.
    QWidget panel;
    panel.resize(area->parentWidget()->size());
    QPlainTextEdit* reference =
        ims::kit::bill_area(&panel, new QLabel(QStringLiteral("Customer Bill Area"), &panel));
    reference->setFixedSize(area->size());
    panel.show();
    reference->setPlainText(bill + added);
    // Whichever has the focus, neither draws its cursor.
    area->setCursorWidth(0);
    reference->setCursorWidth(0);
    QCOMPARE(reference->viewport()->size(), area->viewport()->size());
    QCoreApplication::processEvents();
    const QImage shown = area->viewport()->grab().toImage();
    const QImage expected = reference->viewport()->grab().toImage();
    QVERIFY(shown == expected);
}

void BillGeneration::shift_return_prints_as_a_line_break() {
    ShopFolder folder;
    const TempFolderInShop temp(folder, QStringLiteral("tmp"));
    const QString out = print_into_file(folder);
    TillWithCart till(folder, {{"Rice", "2", "10", "1"}});
    till.generate();
    folder.dialogs.clear();
    const std::string saved = read_file(folder.file(QStringLiteral("bill/5172733.txt")));
    QCOMPARE(printed(till, out), saved);

    QPlainTextEdit* area = till.bill->txt_bill_area;
    QTest::keyClick(area, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(area, QStringLiteral("Thank you"));
    QTest::keyClick(area, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(area, QStringLiteral("Come again"));
    QVERIFY(area->document()->toRawText().contains(QChar::LineSeparator));

    QCOMPARE(printed(till, out), saved.substr(0, saved.size() - 1) + "Thank you\nCome again\n");
    QCOMPARE(read_file(folder.file(QStringLiteral("bill/5172733.txt"))), saved);
}

void BillGeneration::unit_price_that_does_not_read() {
    ShopFolder folder;
    TillWithCart till(folder, {{"Soap", "2.5", "10", "2"},
                               {"Gum", "abc", "10", "1"},  // the amounts stop at this line
                               {"Tea", "0.1", "10", "3"}});
    const std::string soap = till.pids[0];
    const std::string gum = till.pids[1];
    const std::string tea = till.pids[2];
    QCOMPARE(till.bill->cart_list.size(), std::size_t{3});

    till.generate();

    // A bill that cannot list every line is not made at all, and no stock is written.
    expect_nothing_billed(folder, till,
                          QStringLiteral("Error due to : unit price is not a number: abc"),
                          {soap, gum, tea});
}

void BillGeneration::database_refuses_an_update_midway() {
    ShopFolder folder;
    set_store(folder, "Corner Shop", "12 High Street");
    TillWithCart till(
        folder, {{"Rice", "2", "10", "1"}, {"Tea", "3", "10", "1"}, {"Soap", "4", "10", "1"}});
    const std::string rice = till.pids[0];
    const std::string tea = till.pids[1];
    const std::string soap = till.pids[2];
    folder.refuse_product_updates("Tea", "tea is not for sale");

    till.generate();

    // The line written before the refused one is taken back with it.
    expect_nothing_billed(folder, till, QStringLiteral("Error due to : tea is not for sale"),
                          {rice, tea, soap});

    // Once the cause is gone the same cart makes the whole bill.
    folder.allow_product_updates();
    folder.dialogs.clear();
    till.generate();
    expect_saved_only(folder, till);
    const std::string expected = lines({
        "",
        "Corner Shop",
        "12 High Street",
        R,
        "Customer Name: Alice",
        "Ph No. : 1",
        "Bill No. 5172733\t\tDate: 05/03/2024",
        R,
        "Product Name\t\tQty\tPrice",
        R,
        "        ",
        "Rice\t\t1\tRm.2.0",
        "Tea\t\t1\tRm.3.0",
        "Soap\t\t1\tRm.4.0",
        R,
        "Bill Amount\t\t\tRm.9.0",
        R,
        "",
    });
    QCOMPARE(read_file(folder.file(QStringLiteral("bill/5172733.txt"))), expected);
    QCOMPARE(till.area(), expected);
    for (const std::string& pid : {rice, tea, soap})
        QCOMPARE(folder.stock_of(pid), (ims::Row{"9", "Active"}));
    QCOMPARE(till.bill->chk_print, 1);
}

void BillGeneration::product_deleted_meanwhile() {
    ShopFolder folder;
    TillWithCart till(folder, {{"Rice", "2", "10", "1"}, {"Tea", "3", "10", "2"}});
    const std::string rice = till.pids[0];
    const std::string tea = till.pids[1];
    folder.connection().run("DELETE FROM product WHERE pid = ?", {std::int64_t{std::stoll(rice)}});

    till.generate();

    expect_saved_only(folder, till);
    QVERIFY(till.area().find("\nRice\t\t1\tRm.2.0\nTea\t\t2\tRm.6.0\n") != std::string::npos);
    QCOMPARE(folder.stock_of(rice), ims::Row{"<gone>"});  // not brought back
    QCOMPARE(folder.stock_of(tea), (ims::Row{"8", "Active"}));
    QVERIFY(!listed(*till.bill, rice));
}

void BillGeneration::locked_database_during_the_stock_update() {
    ShopFolder folder;
    TillWithCart till(folder, {{"Rice", "2", "10", "1"}});
    const std::string rice = till.pids[0];
    ims::Connection other = folder.hold_write_lock();  // reading still works

    till.generate();  // waits out the 5 s busy timeout, or the server's lock timeout

    other.run("ROLLBACK");
    expect_nothing_billed(folder, till,
                          QString::fromStdString("Error due to : " + folder.lock_wait_failure()),
                          {rice});

    folder.dialogs.clear();
    till.generate();
    expect_saved_only(folder, till);
    QCOMPARE(folder.stock_of(rice), (ims::Row{"9", "Active"}));
    const std::string saved = read_file(folder.file(QStringLiteral("bill/5172733.txt")));
    QVERIFY(saved.find("\nRice\t\t1\tRm.2.0\n" + R + "\nBill Amount\t\t\tRm.2.0\n") !=
            std::string::npos);
}

void BillGeneration::checks_come_first_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("contact");
    QTest::addColumn<bool>("fill_cart");
    QTest::addColumn<QString>("answer");
    const QString customer = QStringLiteral("Customer Details are required");
    const QString cart = QStringLiteral("Please add product to the Cart!!!");
    QTest::newRow("no contact") << "Alice"
                                << "" << true << customer;
    QTest::newRow("no name") << ""
                             << "555" << true << customer;
    QTest::newRow("neither, empty cart") << ""
                                         << "" << false << customer;
    QTest::newRow("empty cart") << "Alice"
                                << "555" << false << cart;
    QTest::newRow("blanks pass, empty cart") << " "
                                             << " " << false << cart;
}

void BillGeneration::checks_come_first() {
    QFETCH(QString, name);
    QFETCH(QString, contact);
    QFETCH(bool, fill_cart);
    QFETCH(QString, answer);
    ShopFolder folder;
    const std::string rice = folder.add_product("Rice", "2", "10");
    Till till;
    if (fill_cart) till.sell(rice, QStringLiteral("1"));
    till.customer(name, contact);
    folder.dialogs.clear();

    till.generate();

    expect_one_dialog(folder.dialogs, till.root, DialogCall::Error, QStringLiteral("Error"),
                      answer);
    QCOMPARE(till.area(), std::string("\n"));
    QVERIFY(bill_files(folder).isEmpty());
    QCOMPARE(folder.stock_of(rice), (ims::Row{"10", "Active"}));
    QCOMPARE(till.bill->chk_print, 0);
}

void BillGeneration::no_store_row_abandons_silently_data() {
    QTest::addColumn<QString>("sql");
    QTest::newRow("no store row") << "DELETE FROM storeinfo";
    QTest::newRow("no store name") << "UPDATE storeinfo SET store_name = NULL";
    QTest::newRow("no address") << "UPDATE storeinfo SET address = NULL";
    QTest::newRow("no table") << "DROP TABLE storeinfo";
}

void BillGeneration::no_store_row_abandons_silently() {
    QFETCH(QString, sql);
    ShopFolder folder;
    folder.exec(sql.toStdString());
    TillWithCart till(folder, {{"Rice", "2", "10", "3"}});
    const std::string rice = till.pids[0];
    QTest::keyClicks(till.bill->txt_bill_area, QStringLiteral("a note"));

    till.generate();

    QVERIFY(folder.dialogs.calls.empty());
    QCOMPARE(till.area(), std::string("a note\n"));
    QVERIFY(!till.bill->has_invoice);
    QVERIFY(bill_files(folder).isEmpty());
    QCOMPARE(folder.stock_of(rice), (ims::Row{"10", "Active"}));
    QCOMPARE(till.bill->chk_print, 0);
}

void BillGeneration::bill_that_cannot_be_saved_data() {
    QTest::addColumn<bool>("file_in_its_place");
    QTest::newRow("no bill folder") << false;
    QTest::newRow("a file named bill") << true;
}

void BillGeneration::bill_that_cannot_be_saved() {
    QFETCH(bool, file_in_its_place);
    ShopFolder folder;
    QVERIFY(QDir(folder.file(QStringLiteral("bill"))).removeRecursively());
    if (file_in_its_place) write_file(folder.file(QStringLiteral("bill")), "not a folder\n");
    TillWithCart till(folder, {{"Rice", "2", "10", "3"}});
    const std::string rice = till.pids[0];

    till.generate();

    // The bill cannot be written, so no sale is made: reported, with the stock untouched.
    QCOMPARE(folder.dialogs.calls.size(), std::size_t{1});
    const DialogCall report = folder.dialogs.calls[0];
    QCOMPARE(report.kind, DialogCall::Error);
    QCOMPARE(report.owner, till.root.data());
    QCOMPARE(report.title, QStringLiteral("Error"));
    QVERIFY2(report.text.startsWith(QStringLiteral("Error due to : ")) &&
                 report.text.contains(QStringLiteral("5172733.txt")),
             qPrintable(report.text));
    QCOMPARE(till.bill->chk_print, 0);
    QCOMPARE(folder.stock_of(rice), (ims::Row{"10", "Active"}));
    QCOMPARE(listed_qty(*till.bill, rice), std::string("10"));
    QVERIFY(till.bill->txt_bill_area->toPlainText().isEmpty());

    folder.dialogs.clear();
    till.print();
    expect_one_dialog(folder.dialogs, till.root, DialogCall::Error, QStringLiteral("Print"),
                      QStringLiteral("Please generate bill to print the receipt"));

    // With the folder back, the same cart saves its bill and writes its stock.
    QFile::remove(folder.file(QStringLiteral("bill")));
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("bill")));
    folder.dialogs.clear();
    till.generate();
    expect_saved_only(folder, till);
    const std::string composed = till.area();
    QVERIFY(composed.find("\nRice\t\t3\tRm.6.0\n" + R + "\nBill Amount\t\t\tRm.6.0\n" + R +
                          "\n\n") != std::string::npos);
    QCOMPARE(read_file(folder.file(QStringLiteral("bill/5172733.txt"))), composed);
    QCOMPARE(folder.stock_of(rice), (ims::Row{"7", "Active"}));
    QCOMPARE(till.bill->chk_print, 1);
}

void BillGeneration::print_before_any_bill() {
    ShopFolder folder;
    const std::string rice = folder.add_product("Rice", "2", "10");
    Till till;
    till.sell(rice, QStringLiteral("1"));
    folder.dialogs.clear();

    till.print();

    expect_one_dialog(folder.dialogs, till.root, DialogCall::Error, QStringLiteral("Print"),
                      QStringLiteral("Please generate bill to print the receipt"));
}

void BillGeneration::print_hands_the_area_text_to_the_print_command() {
    ShopFolder folder;
    // A temporary folder whose name a shell would misread: the file must reach the command
    // as one argument, untouched.
    const TempFolderInShop temp(folder, QStringLiteral("tmp dir $(touch injected)"));
    const QString tmp = temp.path();
    QCOMPARE(QDir::tempPath(), tmp);

    // The test's print command records its arguments and copies the file it was given.
    const QString out = folder.file(QStringLiteral("printed"));
    write_file(folder.file(QStringLiteral("print.sh")),
               "#!/bin/sh\n"
               "printf '%s\\n' \"$#\" \"$1\" > \"$0.args\"\n"
               "cp \"$1\" \"$0.part\" && mv \"$0.part\" '" +
                   out.toUtf8() + "'\n");
    QVERIFY(QFile::setPermissions(folder.file(QStringLiteral("print.sh")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    use_print_command(folder, folder.file(QStringLiteral("print.sh")));

    TillWithCart till(folder, {{"Rice", "2", "10", "1"}});
    till.generate();
    folder.dialogs.clear();

    till.print();

    expect_one_dialog(folder.dialogs, till.root, DialogCall::Info, QStringLiteral("Print"),
                      QStringLiteral("Please wait while printing"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 20000);
    const std::string saved = read_file(folder.file(QStringLiteral("bill/5172733.txt")));
    QCOMPARE(read_file(out), saved);
    QCOMPARE(read_file(out), till.area());

    const QStringList args =
        QString::fromStdString(read_file(folder.file(QStringLiteral("print.sh.args"))))
            .split(QLatin1Char('\n'));
    QCOMPARE(args.value(0), QStringLiteral("1"));
    const QString handed = args.value(1);
    QVERIFY2(handed.startsWith(tmp + QLatin1Char('/')) && handed.endsWith(QStringLiteral(".txt")),
             qPrintable(handed));
    QVERIFY(QFile::exists(handed));  // left for the printer, never removed by the till
    QVERIFY(!QFile::exists(folder.file(QStringLiteral("injected"))));

    // What is printed is the area as it stands, typing after the save included.
    QFile::remove(out);
    QTest::keyClick(till.bill->txt_bill_area, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(till.bill->txt_bill_area, QStringLiteral("Thank you"));
    till.print();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 20000);
    QCOMPARE(read_file(out), saved.substr(0, saved.size() - 1) + "Thank you\n");
    QCOMPARE(read_file(folder.file(QStringLiteral("bill/5172733.txt"))), saved);

    // After "Clear All" the flag stays and an empty area prints as one line break.
    QFile::remove(out);
    QTest::mouseClick(till.bill->btn_clear_all, Qt::LeftButton);
    QCOMPARE(till.area(), std::string("\n"));
    QCOMPARE(till.bill->chk_print, 1);
    till.print();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 20000);
    QCOMPARE(read_file(out), std::string("\n"));
}

IMS_TEST_MAIN_ON_BOTH_ENGINES(BillGeneration)
#include "test_bill_generation.moc"

// The bill viewer: which folder entries it lists and in what order, a click and a search
// showing a bill, and what it does when the folder, a file or the picture is not there.
#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "data/bills.h"
#include "kit/list_box.h"
#include "kit/output.h"
#include "sales/sales.h"
#include "support/faults.h"
#include "support/screens.h"
#include "support/shop.h"

using ims::test::DialogCall;
using ims::test::expect_one_dialog;
using ims::test::press;
using ims::test::ScreenWindow;
using ims::test::ShopFolder;
using ims::test::StderrCapture;
using ims::test::StdoutCapture;
using ims::test::type_into;

namespace {

using Viewer = ScreenWindow<salesClass>;

void write_file(const ShopFolder& shop, const QString& name, const QByteArray& bytes) {
    QVERIFY(ims::test::write_bytes(shop.file(QStringLiteral("bill/") + name), bytes));
}

// Clicks the list entry with this file name; fails when it is not listed.
void click_entry(salesClass* s, const std::string& name) {
    const auto& entries = s->Sales_List->entries();
    const auto it = std::find(entries.begin(), entries.end(), name);
    QVERIFY2(it != entries.end(), (name + " is not listed").c_str());
    const QModelIndex index =
        s->Sales_List->model()->index(static_cast<int>(it - entries.begin()), 0);
    s->Sales_List->scrollTo(index);
    QTest::mouseClick(s->Sales_List->viewport(), Qt::LeftButton, {},
                      s->Sales_List->visualRect(index).center());
}

void search_for(salesClass* s, const QString& number) {
    type_into(s->var_invoice, number);
    press(s->btn_search);
}

QString area(const salesClass* s) {
    return s->bill_area->toPlainText();
}

}  // namespace

class SalesTest : public QObject {
    Q_OBJECT
private slots:
    void layout();
    void lists_txt_entries_in_folder_order();
    void the_list_paints_its_entries_as_the_style_does();
    void click_prints_the_name_and_shows_the_file();
    void search_opens_only_listed_numbers_data();
    void search_opens_only_listed_numbers();
    void a_bill_saved_later_is_found_after_clear();
    void a_listed_file_removed_meanwhile();
    void entries_that_cannot_be_shown_end_silently();
    void names_on_standard_output_are_escaped();
    void a_closed_standard_output_changes_nothing_else();
    void a_file_too_large_for_a_bill_is_not_shown();
    void a_long_word_is_shown_wrapped_anywhere();
    void an_amount_stays_on_the_line_of_its_currency();
    void missing_bill_folder();
    void missing_picture_leaves_the_list_empty_until_clear();
    void opened_from_the_dashboard();
};

void SalesTest::layout() {
    ShopFolder shop;
    Viewer w;
    salesClass* s = w.screen;
    // Tab walks the controls in the order they were made.
    QCOMPARE(ims::test::tab_order(w.root),
             QStringList({"Invoice No.", "Search", "Clear", "Bill files", "Customer Bill Area"}));
    QVERIFY(s->lbl_image);
    QCOMPARE(s->var_invoice.widget()->geometry(), QRect(160, 100, 180, 28));
    QCOMPARE(s->var_invoice.widget()->accessibleName(), QString("Invoice No."));
    QCOMPARE(s->btn_search->geometry(), QRect(360, 100, 120, 28));
    QCOMPARE(s->btn_clear->geometry(), QRect(490, 100, 120, 28));
    QCOMPARE(s->btn_search->text(), QString("Search"));
    QCOMPARE(s->btn_clear->text(), QString("Clear"));
    // The picture keeps its full width; the window's edge cuts it off.
    QCOMPARE(s->bill_photo.size(), QSize(450, 300));
    QCOMPARE(s->lbl_image->pos(), QPoint(700, 110));
    QCOMPARE(s->Sales_List->parentWidget()->geometry(), QRect(50, 140, 200, 330));
    QCOMPARE(s->bill_area->parentWidget()->geometry(), QRect(280, 140, 410, 330));
    QCOMPARE(s->Sales_List->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(s->bill_area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    const auto labels = w.root->findChildren<QLabel*>();
    QVERIFY(std::any_of(labels.begin(), labels.end(),
                        [](QLabel* l) { return l->text() == "View Customer Bills"; }));
    // The heading across the bill panel centres its text, as a label that fills a width does.
    const auto heading = std::find_if(labels.begin(), labels.end(),
                                      [](QLabel* l) { return l->text() == "Customer Bill Area"; });
    QVERIFY(heading != labels.end());
    QCOMPARE((*heading)->alignment(), Qt::AlignCenter);
    QCOMPARE((*heading)->width(), 410 - 6);
}

void SalesTest::lists_txt_entries_in_folder_order() {
    ShopFolder shop;
    for (const char* name : {"100.txt", "99.txt", "5.TXT", "6.text", "txt", "1234.old.txt", "notes",
                             "7.txt.bak", ".txt"})
        write_file(shop, name, "x\n");
    QDir(shop.path()).mkdir(QStringLiteral("bill/folder.txt"));
    Viewer w;
    salesClass* s = w.screen;

    // Exactly the entries whose last dot-piece is "txt", in the order the folder gives them.
    std::vector<std::string> expected, numbers;
    for (const std::string& name : ims::list_folder(shop.file("bill").toStdString())) {
        if (name == "100.txt" || name == "99.txt" || name == "txt" || name == "1234.old.txt" ||
            name == ".txt" || name == "folder.txt") {
            expected.push_back(name);
            numbers.push_back(name.substr(0, name.find('.')));
        }
    }
    QCOMPARE(s->Sales_List->entries(), expected);
    QCOMPARE(s->bill_list, numbers);
    QVERIFY(std::find(numbers.begin(), numbers.end(), "txt") != numbers.end());
    QVERIFY(std::find(numbers.begin(), numbers.end(), "1234") != numbers.end());
}

// The list paints its plain entries itself; every pixel is the one the style's own item painting
// gives: short names, names cut at the list's edge, names with characters the list leaves to the
// style, a selected and focused entry, and the entries scrolled by a fraction of an entry.
void SalesTest::the_list_paints_its_entries_as_the_style_does() {
    ShopFolder shop;
    for (const char* name : {"5172733.txt", "1.txt", "Wj-Éclair ff.txt", "tab\there.txt",
                             "a very long name that the list cannot show whole at all.txt",
                             "iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii.txt", "Ω.txt"})
        write_file(shop, name, "x\n");
    for (int i = 0; i < 40; ++i) write_file(shop, QString::number(9000000 + i) + ".txt", "x\n");
    Viewer w;
    ims::kit::ListBox* list = w.screen->Sales_List;
    const auto as_the_style_paints = [list] {
        QAbstractItemDelegate* own = list->itemDelegate();
        QStyledItemDelegate style;
        list->setItemDelegate(&style);
        const QImage image = list->viewport()->grab().toImage();
        list->setItemDelegate(own);
        return image;
    };
    QCOMPARE(list->viewport()->grab().toImage(), as_the_style_paints());
    click_entry(w.screen, "5172733.txt");
    QCOMPARE(list->viewport()->grab().toImage(), as_the_style_paints());
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    QCOMPARE(list->viewport()->grab().toImage(), as_the_style_paints());
}

void SalesTest::click_prints_the_name_and_shows_the_file() {
    ShopFolder shop;
    write_file(shop, "1234.old.txt", "old bill\n\tRm.25.0\n<b>x</b>\n");
    write_file(shop, "5172733.txt", "new bill\n");
    Viewer w;
    salesClass* s = w.screen;
    StdoutCapture out;
    click_entry(s, "1234.old.txt");
    QCOMPARE(area(s), QString("old bill\n\tRm.25.0\n<b>x</b>\n"));
    click_entry(s, "5172733.txt");
    QCOMPARE(area(s), QString("new bill\n"));
    click_entry(s, "5172733.txt");
    // Search and Clear write nothing.
    search_for(s, QStringLiteral("1234"));
    press(s->btn_clear);
    QCOMPARE(out.text(), QString("1234.old.txt\n5172733.txt\n5172733.txt\n"));
    QVERIFY(shop.dialogs.calls.empty());
}

void SalesTest::search_opens_only_listed_numbers_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("dialog");  // empty: no dialog
    QTest::addColumn<QString>("shown");   // the bill area afterwards

    const QString before = QStringLiteral("shown before\n");
    QTest::newRow("empty") << ""
                           << "Invoice no. should be required" << before;
    QTest::newRow("number") << "1234"
                            << ""
                            << "bill 1234\n";
    QTest::newRow("whole name minus .txt") << "1234.old"
                                           << "Invalid Invoice No." << before;
    QTest::newRow("blank before") << " 1234"
                                  << "Invalid Invoice No." << before;
    QTest::newRow("blank after") << "1234 "
                                 << "Invalid Invoice No." << before;
    QTest::newRow("file name") << "1234.txt"
                               << "Invalid Invoice No." << before;
    QTest::newRow("part of a number") << "12"
                                      << "Invalid Invoice No." << before;
    QTest::newRow("path") << "../bill/1234"
                          << "Invalid Invoice No." << before;
    // Listed through 1234.old.txt only: 9999.txt is not there, so the area keeps its text.
    QTest::newRow("listed, no such .txt") << "9999"
                                          << "" << before;
}

void SalesTest::search_opens_only_listed_numbers() {
    QFETCH(QString, typed);
    QFETCH(QString, dialog);
    QFETCH(QString, shown);
    ShopFolder shop;
    write_file(shop, "1234.txt", "bill 1234\n");
    write_file(shop, "1234.old.txt", "old 1234\n");
    write_file(shop, "9999.old.txt", "old 9999\n");
    Viewer w;
    salesClass* s = w.screen;
    s->bill_area->setPlainText(QStringLiteral("shown before\n"));
    StderrCapture err;
    StdoutCapture out;
    search_for(s, typed);
    QCOMPARE(out.text(), QString());
    (void)err.text();
    if (dialog.isEmpty()) {
        QVERIFY(shop.dialogs.calls.empty());
    } else {
        expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error", dialog);
    }
    QCOMPARE(area(s), shown);
    QCOMPARE(s->var_invoice.widget()->text(), typed);  // the field keeps what was typed
}

void SalesTest::a_bill_saved_later_is_found_after_clear() {
    ShopFolder shop;
    Viewer w;
    salesClass* s = w.screen;
    QVERIFY(s->Sales_List->entries().empty());
    write_file(shop, "5172733.txt", "late bill\n");
    search_for(s, QStringLiteral("5172733"));
    expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error", "Invalid Invoice No.");

    s->bill_area->setPlainText(QStringLiteral("something"));
    press(s->btn_clear);
    QCOMPARE(area(s), QString());  // Clear empties the area
    QCOMPARE(s->Sales_List->entries(), std::vector<std::string>{"5172733.txt"});
    QCOMPARE(s->var_invoice.widget()->text(), QString("5172733"));  // and keeps the number
    shop.dialogs.clear();
    press(s->btn_search);
    QVERIFY(shop.dialogs.calls.empty());
    QCOMPARE(area(s), QString("late bill\n"));
}

void SalesTest::a_listed_file_removed_meanwhile() {
    ShopFolder shop;
    write_file(shop, "42.txt", "bill 42\n");
    Viewer w;
    salesClass* s = w.screen;
    QVERIFY(QFile::remove(shop.file("bill/42.txt")));

    // Search opens before it empties: the area keeps what it showed.
    s->bill_area->setPlainText(QStringLiteral("shown before"));
    StderrCapture err;
    search_for(s, QStringLiteral("42"));
    QCOMPARE(area(s), QString("shown before"));

    // A click empties the area first, then stops at the opening.
    StdoutCapture out;
    click_entry(s, "42.txt");
    QCOMPARE(out.text(), QString("42.txt\n"));
    QCOMPARE(area(s), QString());
    const QString lines = err.text();
    QCOMPARE(lines.count(QStringLiteral("ims: bill viewer:")), 2);
    QVERIFY(shop.dialogs.calls.empty());

    // Clear lists the folder afresh: the number goes with its file.
    press(s->btn_clear);
    QVERIFY(s->Sales_List->entries().empty());
    QVERIFY(s->bill_list.empty());
    search_for(s, QStringLiteral("42"));
    expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, QStringLiteral("Error"),
                      QStringLiteral("Invalid Invoice No."));
}

void SalesTest::entries_that_cannot_be_shown_end_silently() {
    ShopFolder shop;
    QDir(shop.path()).mkdir(QStringLiteral("bill/7.txt"));
    write_file(shop, "8.txt", QByteArray("caf\xe9 \xff\n"));  // not UTF-8
    // A link to a file outside the folder, one to a bill beside it, and a pipe.
    QVERIFY(ims::test::write_bytes(shop.file("secret.txt"), "not a bill\n"));
    write_file(shop, "1.txt", "bill 1\n");
    QVERIFY(QFile::link(QStringLiteral("../secret.txt"), shop.file("bill/99.txt")));
    QVERIFY(QFile::link(QStringLiteral("1.txt"), shop.file("bill/98.txt")));
    QCOMPARE(::mkfifo(shop.file("bill/6.txt").toLocal8Bit().constData(), 0600), 0);
    Viewer w;
    salesClass* s = w.screen;
    // Listed all the same: the listing goes by names alone.
    for (const std::string number : {"6", "7", "8", "98", "99"})
        QVERIFY(std::find(s->bill_list.begin(), s->bill_list.end(), number) != s->bill_list.end());
    for (const char* name : {"7.txt", "8.txt", "99.txt", "98.txt", "6.txt"}) {
        s->bill_area->setPlainText(QStringLiteral("shown before"));
        StderrCapture err;
        click_entry(s, name);
        QCOMPARE(area(s), QString());
        QVERIFY(err.text().startsWith(QStringLiteral("ims: bill viewer: open:")));
    }
    for (const char* number : {"7", "8", "99", "98", "6"}) {
        s->bill_area->setPlainText(QStringLiteral("shown before"));
        StderrCapture err;
        search_for(s, QString::fromLatin1(number));
        QCOMPARE(area(s), QString("shown before"));
        QVERIFY(err.text().startsWith(QStringLiteral("ims: bill viewer: search:")));
    }
    QVERIFY(shop.dialogs.calls.empty());
}

void SalesTest::names_on_standard_output_are_escaped() {
    ShopFolder shop;
    // A title-setting ESC sequence, a line break, a C1 control (CSI) in UTF-8, a tab, marks
    // that reorder or break what the terminal shows.
    const std::vector<std::pair<std::string, QString>> cases = {
        {"\x1b]0;owned\x07.txt", "\\x1b]0;owned\\x07.txt"},
        {"two\nlines.txt", "two\\x0alines.txt"},
        {"c1\xc2\x9b"
         "2J.txt",
         "c1\\u009b2J.txt"},
        {"tab\there.txt", "tab\\x09here.txt"},
        {"caf\xc3\xa9.txt", "caf\u00e9.txt"},
        // A right-to-left override that shows what follows reversed, a line separator.
        {"rtl\xe2\x80\xae"
         "abc.txt",
         "rtl\\u202eabc.txt"},
        {"line\xe2\x80\xa8sep.txt", "line\\u2028sep.txt"},
    };
    for (const auto& [name, shown] : cases) write_file(shop, QString::fromStdString(name), "x\n");
    Viewer w;
    StdoutCapture out;
    QString expected;
    for (const auto& [name, shown] : cases) {
        click_entry(w.screen, name);
        QCOMPARE(area(w.screen), QString("x\n"));
        expected += shown + "\n";
    }
    QCOMPARE(out.text(), expected);
}

void SalesTest::a_closed_standard_output_changes_nothing_else() {
    ShopFolder shop;
    write_file(shop, "1.txt", "one\n");
    write_file(shop, "2.txt", "two\n");
    Viewer w;
    salesClass* s = w.screen;
    ims::kit::ignore_closed_output();  // as start-up does
    // Standard output is a pipe whose reader has gone, as with "ims | true".
    int ends[2];
    QCOMPARE(::pipe(ends), 0);
    ::close(ends[0]);
    std::fflush(stdout);
    const int saved = ::dup(1);
    ::dup2(ends[1], 1);
    ::close(ends[1]);
    click_entry(s, "1.txt");
    const QString first = area(s);
    click_entry(s, "2.txt");
    const QString second = area(s);
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    QCOMPARE(first, QString("one\n"));
    QCOMPARE(second, QString("two\n"));
    QVERIFY(shop.dialogs.calls.empty());
}

void SalesTest::a_file_too_large_for_a_bill_is_not_shown() {
    ShopFolder shop;
    // Sparse files: their size is all that matters, nothing is read.
    const std::vector<std::pair<const char*, qint64>> files = {{"1.txt", qint64{1} << 30},
                                                               {"2.txt", (qint64{16} << 20) + 1}};
    for (const auto& [name, size] : files) {
        QFile file(shop.file(QStringLiteral("bill/") + name));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(size));
    }
    Viewer w;
    salesClass* s = w.screen;
    for (const auto& [name, size] : files) {
        const QString line = QStringLiteral("cannot read bill/%1: %2 bytes, more than 16777216\n")
                                 .arg(QString::fromLatin1(name))
                                 .arg(size);
        s->bill_area->setPlainText(QStringLiteral("shown before"));
        StderrCapture err;
        click_entry(s, name);
        QCOMPARE(area(s), QString());
        QCOMPARE(err.text(), "ims: bill viewer: open: " + line);

        s->bill_area->setPlainText(QStringLiteral("shown before"));
        StderrCapture search_err;
        search_for(s, QString::fromLatin1(name).chopped(4));
        QCOMPARE(area(s), QString("shown before"));
        QCOMPARE(search_err.text(), "ims: bill viewer: search: " + line);
    }
    QVERIFY(shop.dialogs.calls.empty());
}

void SalesTest::a_long_word_is_shown_wrapped_anywhere() {
    ShopFolder shop;
    // A name of two megabytes without a blank: laid out between words, every line of it would
    // take the rest of the word again.
    const QByteArray word(2 << 20, 'L');
    write_file(shop, "1.txt", "Bill\n" + word + "\tRm.2.0\n");
    write_file(shop, "2.txt", "Rice and Green Tea\t\t2\tRm.25.0\n");
    Viewer w;
    salesClass* s = w.screen;
    click_entry(s, "1.txt");
    QCOMPARE(s->bill_area->toPlainText().size(), word.size() + 13);
    s->bill_area->viewport()->repaint();
    const QTextBlock block = s->bill_area->document()->findBlockByNumber(1);
    QVERIFY(block.layout()->lineCount() > 1000);
    // An ordinary bill wraps between words again.
    click_entry(s, "2.txt");
    QCOMPARE(s->bill_area->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
}

void SalesTest::an_amount_stays_on_the_line_of_its_currency() {
    ShopFolder shop;
    const QByteArray bill =
        "Bill\nTea\t\t3\tRm.7.199999999999999\nBill Amount\t\t\tRm.7.199999999999999\n";
    write_file(shop, "1.txt", bill);
    Viewer w;
    salesClass* s = w.screen;
    click_entry(s, "1.txt");
    QPlainTextEdit* view = s->bill_area;
    QWidget* panel = view->parentWidget();
    const QSize size = panel->size();
    const qreal column = QFontMetricsF(view->font()).horizontalAdvance(QLatin1Char(' '));
    const int narrowest = panel->width() - view->viewport()->width() + int(24 * column);
    for (int width = narrowest; width <= size.width(); ++width) {
        panel->resize(width, size.height());
        view->viewport()->repaint();  // lays out what it draws
        for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
            view->document()->documentLayout()->blockBoundingRect(block);
            const QTextLayout* lines = block.layout();
            for (int i = 0; i + 1 < lines->lineCount(); ++i) {
                const QTextLine line = lines->lineAt(i);
                const QString shown = block.text().mid(line.textStart(), line.textLength());
                QVERIFY2(!shown.endsWith(QStringLiteral("Rm.")),
                         qPrintable(QStringLiteral("%1 px: ").arg(width) + shown));
            }
        }
    }
    // Only the view wraps: the area holds the file's text as it is.
    QCOMPARE(area(s), QString::fromUtf8(bill));
    panel->resize(size);
}

void SalesTest::missing_bill_folder() {
    ShopFolder shop;
    QVERIFY(QDir(shop.file("bill")).removeRecursively());
    StderrCapture err;
    Viewer w;
    salesClass* s = w.screen;
    QVERIFY(s->lbl_image);  // every control and the picture are there
    QVERIFY(s->Sales_List->entries().empty());
    QVERIFY(s->bill_list.empty());
    search_for(s, QStringLiteral("5172733"));
    expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error", "Invalid Invoice No.");

    s->bill_area->setPlainText(QStringLiteral("shown before"));
    press(s->btn_clear);
    QCOMPARE(area(s), QString("shown before"));  // Clear stops at the listing
    QCOMPARE(err.text().count(QStringLiteral("ims: bill viewer:")), 2);

    QVERIFY(QDir(shop.path()).mkdir(QStringLiteral("bill")));
    write_file(shop, "1.txt", "one\n");
    press(s->btn_clear);
    QCOMPARE(s->Sales_List->entries(), std::vector<std::string>{"1.txt"});
    QCOMPARE(area(s), QString());
}

void SalesTest::missing_picture_leaves_the_list_empty_until_clear() {
    ShopFolder shop;
    write_file(shop, "1.txt", "one\n");
    QVERIFY(QFile::remove(shop.file("images/kitten.jpg")));
    StderrCapture err;
    Viewer w;
    salesClass* s = w.screen;
    QVERIFY(err.text().contains(QStringLiteral("kitten.jpg")));
    QVERIFY(!s->lbl_image);
    QVERIFY(s->btn_search && s->btn_clear && s->Sales_List && s->bill_area);
    QVERIFY(s->Sales_List->entries().empty());
    search_for(s, QStringLiteral("1"));
    expect_one_dialog(shop.dialogs, w.root, DialogCall::Error, "Error", "Invalid Invoice No.");
    press(s->btn_clear);
    QCOMPARE(s->Sales_List->entries(), std::vector<std::string>{"1.txt"});
    shop.dialogs.clear();
    press(s->btn_search);
    QVERIFY(shop.dialogs.calls.empty());
    QCOMPARE(area(s), QString("one\n"));
}

void SalesTest::opened_from_the_dashboard() {
    ShopFolder shop;
    write_file(shop, "1.txt", "one\n");
    ims::test::Desk desk;
    auto* first = desk.press<salesClass>(desk.dashboard->btn_sales);
    auto* second = desk.press<salesClass>(desk.dashboard->btn_sales);
    QVERIFY(first && second && first != second);
    QCOMPARE(desk.screens().size(), 2);
    QCOMPARE(second->Sales_List->entries(), std::vector<std::string>{"1.txt"});
}

QTEST_MAIN(SalesTest)
#include "test_sales.moc"

// The screen kit: record-table clicks, form values, drop-downs, windows and their owners,
// pictures, and the two failure rules.
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <stdexcept>

#include "kit/form.h"
#include "kit/guard.h"
#include "kit/look.h"
#include "kit/picture.h"
#include "kit/record_table.h"
#include "kit/windows.h"
#include "support/shop.h"

using namespace ims;
using ims::test::DialogCall;
using ims::test::ShopFolder;

namespace {

void flush_deletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void click_row(kit::RecordTable* table, int row) {
    const QRect r = table->visualRect(table->model()->index(row, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, r.center());
}

}  // namespace

class KitTest : public QObject {
    Q_OBJECT
private slots:
    void row_click_rule();
    void refill_replaces_rows_and_keeps_unseen_values();
    void multi_line_rule_round_trips();
    void choice_box_shows_any_text();
    void text_var_reads_exactly();
    void window_closes_with_its_owner();
    void window_kinds();
    void picture_scaled_to_exact_size();
    void missing_or_unreadable_picture_throws();
    void guarded_reports_and_unguarded_is_silent();
    void title_bar_and_clock();
};

void KitTest::row_click_rule() {
    QWidget window;
    window.resize(400, 300);
    auto* panel = kit::panel(&window, 3, 0, 0, 400, 300);
    std::vector<Row> clicked;
    auto* table = new kit::RecordTable(panel, {{"a", "A", 60}, {"b", "B", 60}},
                                       [&](const Row& r) { clicked.push_back(r); });
    window.show();
    table->refill({{"1", "x", "hidden-1"}, {"007", "y", "hidden-2"}});

    // Right after a refill nothing is focused: a release below the rows does nothing.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, QPoint(20, 250));
    QCOMPARE(clicked.size(), std::size_t(0));

    click_row(table, 1);
    QCOMPARE(clicked.size(), std::size_t(1));
    QCOMPARE(clicked.back(), (Row{"007", "y", "hidden-2"}));

    // A release over a heading or the empty area loads the focused row again.
    QTest::mouseClick(table->header()->viewport(), Qt::LeftButton, {}, QPoint(10, 5));
    QCOMPARE(clicked.size(), std::size_t(2));
    QCOMPARE(clicked.back()[0], std::string("007"));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, QPoint(20, 250));
    QCOMPARE(clicked.size(), std::size_t(3));

    // The right button is no row click.
    QTest::mouseClick(table->viewport(), Qt::RightButton, {},
                      table->visualRect(table->model()->index(0, 0)).center());
    QCOMPARE(clicked.size(), std::size_t(3));

    // A refill leaves no row focused again.
    table->refill({{"2", "z"}});
    QTest::mouseClick(table->header()->viewport(), Qt::LeftButton, {}, QPoint(10, 5));
    QCOMPARE(clicked.size(), std::size_t(3));
}

void KitTest::refill_replaces_rows_and_keeps_unseen_values() {
    QWidget window;
    auto* panel = kit::panel(&window, 3, 0, 0, 300, 200);
    auto* table = new kit::RecordTable(panel, {{"a", "A", 40}, {"b", "B", 40}}, nullptr);
    table->refill({{"1", "2", "3"}, {"4"}});
    QCOMPARE(table->model()->rowCount(), 2);
    QCOMPARE(table->model()->columnCount(), 2);
    QCOMPARE(table->model()->index(0, 1).data().toString(), QString("2"));
    QCOMPARE(table->model()->index(1, 1).data().toString(), QString());  // missing: empty cell
    QCOMPARE(table->rows()[0].size(), std::size_t(3));
    QCOMPARE(table->model()->headerData(0, Qt::Horizontal).toString(), QString("A"));
    QCOMPARE(table->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(table->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    table->refill({});
    QCOMPARE(table->model()->rowCount(), 0);
}

void KitTest::multi_line_rule_round_trips() {
    QPlainTextEdit area;
    QCOMPARE(kit::area_value(&area), std::string("\n"));  // empty area: one line break
    QTest::keyClicks(&area, "one line");
    QCOMPARE(kit::area_value(&area), std::string("one line\n"));
    // Loading a stored value and saving it unchanged stores the same text, however often.
    for (const std::string stored : {"one line\n", "two\nlines\n", "\n", "no break", "end\n\n"}) {
        std::string value = stored;
        for (int i = 0; i < 3; ++i) {
            kit::set_area_value(&area, value);
            value = kit::area_value(&area);
        }
        const std::string expected =
            stored.empty() || stored.back() != '\n' ? stored + "\n" : stored;
        QCOMPARE(value, expected);
    }
}

void KitTest::choice_box_shows_any_text() {
    QComboBox box;
    box.addItems({"Select", "Admin", "Employee"});
    kit::make_choice_box(&box);
    kit::ChoiceVar var(&box);
    QCOMPARE(var.get(), std::string("Select"));  // starts at its first choice
    var.set("Employee");
    QCOMPARE(var.get(), std::string("Employee"));
    var.set("Manager");  // not a choice: still shown and read back
    QCOMPARE(box.currentText(), QString("Manager"));
    QCOMPARE(var.get(), std::string("Manager"));
    QVERIFY(box.lineEdit()->isReadOnly());
}

void KitTest::text_var_reads_exactly() {
    QLineEdit field;
    kit::TextVar var(&field);
    QTest::keyClicks(&field, "  007 ");
    QCOMPARE(var.get(), std::string("  007 "));
    var.set("Caf\xc3\xa9 'x' %_");
    QCOMPARE(field.text(), QString::fromUtf8("Caf\xc3\xa9 'x' %_"));
    QCOMPARE(var.get(), std::string("Caf\xc3\xa9 'x' %_"));
}

void KitTest::window_closes_with_its_owner() {
    QPointer<QWidget> owner = kit::main_window(nullptr, "Owner", "white");
    QPointer<QWidget> child = kit::main_window(owner, "Child", "white");
    QPointer<QWidget> grandchild = kit::child_window(child, "Grandchild");
    QPointer<QWidget> sibling = kit::main_window(owner, "Sibling", "white");
    QVERIFY(child->isWindow());
    child->close();  // closing one window closes what it owns, not its owner or siblings
    flush_deletes();
    QVERIFY(child.isNull());
    QVERIFY(grandchild.isNull());
    QVERIFY(!owner.isNull());
    QVERIFY(!sibling.isNull());
    owner->close();
    flush_deletes();
    QVERIFY(owner.isNull());
    QVERIFY(sibling.isNull());
}

void KitTest::window_kinds() {
    QWidget* main = kit::main_window(nullptr, "Main", "#fafafa");
    QCOMPARE(main->geometry().size(), QSize(1350, 700));
    QCOMPARE(main->windowTitle(), QString("Main"));
    QWidget* child = kit::child_window(main, "Inventory Management System");
    QCOMPARE(child->size(), QSize(1040, 500));
    QCOMPARE(child->palette().color(QPalette::Window), QColor("white"));
    delete main;
}

void KitTest::picture_scaled_to_exact_size() {
    QImage source(37, 23, QImage::Format_RGB32);
    source.fill(QColor(200, 40, 10));
    for (const auto filter : {kit::Filter::Lanczos, kit::Filter::Bicubic}) {
        for (const QSize size : {QSize(400, 600), QSize(10, 5), QSize(37, 23)}) {
            const QImage scaled = kit::scale_exact(source, size, filter);
            QCOMPARE(scaled.size(), size);
            // A flat colour stays that colour, edges included (the edges are padded).
            const QColor corner = scaled.pixelColor(0, 0);
            const QColor middle = scaled.pixelColor(size.width() / 2, size.height() / 2);
            for (const QColor& c : {corner, middle}) {
                QVERIFY(qAbs(c.red() - 200) <= 1);
                QVERIFY(qAbs(c.green() - 40) <= 1);
                QVERIFY(qAbs(c.blue() - 10) <= 1);
                QCOMPARE(c.alpha(), 255);
            }
        }
    }
    // A sharp edge overshoots with Lanczos; no colour may exceed its alpha afterwards.
    QImage edge(8, 8, QImage::Format_ARGB32_Premultiplied);
    edge.fill(Qt::transparent);
    for (int y = 0; y < 8; ++y)
        for (int x = 4; x < 8; ++x) edge.setPixel(x, y, qRgba(255, 255, 255, 255));
    const QImage up = kit::scale_exact(edge, QSize(64, 64), kit::Filter::Lanczos);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const QRgb p = up.pixel(x, y);
            QVERIFY(qRed(p) <= qAlpha(p));
        }
}

void KitTest::missing_or_unreadable_picture_throws() {
    ShopFolder shop(ShopFolder::Pictures);
    QCOMPARE(kit::picture("catlogin.jpg", QSize(400, 600), kit::Filter::Bicubic).size(),
             QSize(400, 600));
    QFile::remove("images/cat.jpg");
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, kit::picture("cat.jpg"));
    QFile junk("images/kitten.jpg");
    QVERIFY(junk.open(QIODevice::WriteOnly | QIODevice::Truncate));
    junk.write("not a picture");
    junk.close();
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             kit::picture("kitten.jpg", QSize(10, 10), kit::Filter::Lanczos));
}

void KitTest::guarded_reports_and_unguarded_is_silent() {
    ShopFolder shop(ShopFolder::Empty);
    QWidget owner;
    bool after = false;
    kit::guarded(&owner, [] { throw std::runtime_error("no such table: employee"); });
    QCOMPARE(shop.dialogs.calls.size(), std::size_t(1));
    QCOMPARE(shop.dialogs.last().kind, DialogCall::Error);
    QCOMPARE(shop.dialogs.last().owner, &owner);
    QCOMPARE(shop.dialogs.last().title, QString("Error"));
    QCOMPARE(shop.dialogs.last().text, QString("Error due to : no such table: employee"));
    kit::unguarded("test action", [&] {
        throw kit::Abandon("stopped");
        after = true;
    });
    QVERIFY(!after);
    QCOMPARE(shop.dialogs.calls.size(), std::size_t(1));  // nothing shown
    kit::unguarded("test action", [] { throw 42; });      // anything, not only std::exception
}

void KitTest::title_bar_and_clock() {
    ShopFolder shop(ShopFolder::Pictures);
    QPointer<QWidget> w = kit::main_window(nullptr, "T", "white");
    const kit::TitleBar bar = kit::title_bar(w, "Brelvane Inventory System");
    QCOMPARE(bar.logout->text(), QString("Logout"));
    QCOMPARE(bar.logout->geometry(), QRect(1100, 10, 150, 50));
    QCOMPARE(bar.title->geometry(), QRect(0, 0, 1350, 70));
    QCOMPARE(bar.clock->geometry(), QRect(0, 70, 1350, 30));
    w->resize(1500, 700);  // the bars follow the window's width
    QCOMPARE(bar.clock->width(), 1500);
    QCOMPARE(kit::clock_text("Date: {date}\t\t Time: {time}"),
             QString("Date: 05-03-2024\t\t Time: 14:07:09"));
    QTest::mouseClick(bar.logout, Qt::LeftButton);
    flush_deletes();
    QVERIFY(w.isNull());
}

QTEST_MAIN(KitTest)
#include "test_kit.moc"

// The screen kit: record-table clicks, form values, drop-downs, windows and their owners,
// pictures, and the two failure rules.
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include <stdexcept>

#include "kit/form.h"
#include "kit/guard.h"
#include "kit/look.h"
#include "kit/picture.h"
#include "kit/record_table.h"
#include "kit/settings.h"
#include "kit/windows.h"
#include "support/shop.h"

using namespace ims;
using ims::test::DialogCall;
using ims::test::flush_deletes;
using ims::test::ShopFolder;
using ims::test::StderrCapture;

namespace {

void click_row(kit::RecordTable* table, int row) {
    const QRect r = table->visualRect(table->model()->index(row, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, r.center());
}

// What the production message box looked like; `act` then dismisses it.
struct SeenBox {
    bool shown = false;
    QWidget* parent = nullptr;
    bool modal = false;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Arms a look at the next message box; the result is filled once the dialog call returns.
std::shared_ptr<SeenBox> when_shown(std::function<void(QMessageBox*)> act) {
    auto seen = std::make_shared<SeenBox>();
    QTimer::singleShot(0, [seen, act] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) {
            if (modal) modal->close();  // never leave a test waiting on a dialog
            return;
        }
        *seen = {true,        box->parentWidget(), box->isModal(),        box->windowTitle(),
                 box->text(), box->icon(),         box->standardButtons()};
        act(box);
    });
    return seen;
}

}  // namespace

class KitTest : public QObject {
    Q_OBJECT
private slots:
    void row_click_rule();
    void arrow_keys_move_the_focused_row_and_tab_does_not();
    void refill_replaces_rows_and_keeps_unseen_values();
    void multi_line_rule_round_trips();
    void choice_box_shows_any_text();
    void text_var_reads_exactly();
    void window_closes_with_its_owner();
    void window_kinds();
    void child_window_takes_the_focus_and_tab_follows_creation_order();
    void picture_scaled_to_exact_size();
    void missing_or_unreadable_picture_throws();
    void guarded_reports_and_unguarded_is_silent();
    void production_dialogs();
    void settings_defaults_and_file();
    void title_bar_and_clock();
    void a_click_leaves_the_focus_in_its_field();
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

void KitTest::arrow_keys_move_the_focused_row_and_tab_does_not() {
    QWidget window;
    window.resize(400, 300);
    auto* before = new QLineEdit(&window);
    auto* panel = kit::panel(&window, 3, 0, 40, 400, 260);
    std::vector<Row> clicked;
    auto* table =
        new kit::RecordTable(panel, {{"a", "A", 60}}, [&](const Row& r) { clicked.push_back(r); });
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    table->refill({{"1"}, {"2"}, {"3"}});

    // Reaching the table with Tab focuses no row: a release over a heading does nothing.
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), table);
    QTest::mouseClick(table->header()->viewport(), Qt::LeftButton, {}, QPoint(10, 5));
    QCOMPARE(clicked.size(), std::size_t(0));

    // The arrow keys move the focused row; the next release loads the row moved to.
    QTest::keyClick(table, Qt::Key_Down);
    QTest::mouseClick(table->header()->viewport(), Qt::LeftButton, {}, QPoint(10, 5));
    QCOMPARE(clicked.size(), std::size_t(1));
    QCOMPARE(clicked.back(), Row{"1"});
    click_row(table, 0);
    QTest::keyClick(table, Qt::Key_Down);
    QTest::keyClick(table, Qt::Key_Down);
    QTest::keyClicks(table, "1");              // typing is no way of moving the focus
    QCOMPARE(clicked.size(), std::size_t(2));  // keys alone load nothing
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, QPoint(20, 200));
    QCOMPARE(clicked.back(), Row{"3"});

    // Leaving and reaching the table again after a refill still focuses no row.
    table->refill({{"4"}, {"5"}});
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), table);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, QPoint(20, 200));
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
    // Typed text is read as it stands: a no-break space stays one.
    area.clear();
    area.insertPlainText(
        QString::fromUtf8("12\xc2\xa0"
                          "Market\tSt"));
    QCOMPARE(kit::area_value(&area), std::string("12\xc2\xa0"
                                                 "Market\tSt\n"));
    for (const std::string stored : {"one line\n", "two\nlines\n", "\n", "no break", "end\n\n",
                                     "no\xc2\xa0"
                                     "break space\n",
                                     "line\xe2\x80\xa8"
                                     "separator\n",
                                     "Caf\xc3\xa9 \xe2\x82\xac\n"}) {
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
    // A field of the kit holds a long value whole, as the database gave it.
    QWidget parent;
    kit::TextVar long_var(kit::text_field(&parent, kit::font("times new roman", 15)));
    const std::string long_value(40000, 'x');
    long_var.set(long_value);
    QCOMPARE(long_var.get(), long_value);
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
    QCOMPARE(main->pos(), QPoint(0, 0));  // its frame, title bar included, starts there
    QCOMPARE(main->windowTitle(), QString("Main"));
    QWidget* child = kit::child_window(main, "Inventory Management System");
    QCOMPARE(child->size(), QSize(1040, 500));
    QCOMPARE(child->palette().color(QPalette::Window), QColor("white"));
    delete main;
}

void KitTest::child_window_takes_the_focus_and_tab_follows_creation_order() {
    QPointer<QWidget> owner = kit::main_window(nullptr, "Owner", "white");
    auto* owner_field = new QLineEdit(owner);
    owner_field->show();
    owner_field->setFocus();
    QWidget* child = kit::child_window(owner, "Inventory Management System");
    QLineEdit* first = nullptr;
    QPushButton* second = nullptr;
    QLineEdit* third = nullptr;
    {
        // Built as a screen builds its controls, after the window was opened.
        kit::RevealBuilt reveal(child);
        first = new QLineEdit(child);
        kit::place(first, 10, 10);
        second = kit::button(child, "Save", kit::font("goudy old style", 15));
        kit::place(second, 10, 300);
        third = new QLineEdit(child);
        kit::place(third, 10, 100);  // placed above the button, created after it
    }
    QVERIFY(QTest::qWaitForWindowActive(child));
    QCOMPARE(child->pos(), QPoint(220, 130));
    QCOMPARE(QApplication::activeWindow(), child);
    QCOMPARE(QApplication::focusWidget(), child);  // the window, no field
    QTest::keyClick(child, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), first);
    QTest::keyClick(first, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), second);
    QTest::keyClick(second, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), third);
    delete owner;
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
    StderrCapture err;
    kit::unguarded("test action", [&] {
        throw kit::Abandon("stopped");
        after = true;
    });
    QVERIFY(!after);
    QCOMPARE(shop.dialogs.calls.size(), std::size_t(1));  // nothing shown
    kit::unguarded("test action", [] { throw 42; });      // anything, not only std::exception
    kit::unguarded("row click", [] { throw std::runtime_error("two\nlines"); });
    // One diagnostic line per abandoned action.
    QCOMPARE(err.text(), QString("ims: test action: stopped\n"
                                 "ims: test action: unknown failure\n"
                                 "ims: row click: two lines\n"));
}

void KitTest::production_dialogs() {
    kit::set_dialog_seam(nullptr);  // the real message boxes
    QWidget owner;
    owner.show();
    const auto press = [](QMessageBox::StandardButton which) {
        return [which](QMessageBox* box) { box->button(which)->click(); };
    };

    auto seen = when_shown(press(QMessageBox::Ok));
    kit::error(&owner, "Print", "Nothing to print");
    QVERIFY(seen->shown);
    QCOMPARE(seen->parent, &owner);
    QVERIFY(seen->modal);
    QCOMPARE(seen->title, QString("Print"));
    QCOMPARE(seen->text, QString("Nothing to print"));
    QCOMPARE(seen->icon, QMessageBox::Critical);
    QCOMPARE(seen->buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

    seen = when_shown(press(QMessageBox::Ok));
    kit::info(&owner, "Success", "Saved");
    QVERIFY(seen->shown);
    QCOMPARE(seen->title, QString("Success"));
    QCOMPARE(seen->icon, QMessageBox::Information);
    QCOMPARE(seen->buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

    seen = when_shown(press(QMessageBox::Ok));
    kit::db_error(&owner, "database is locked");
    QCOMPARE(seen->title, QString("Error"));
    QCOMPARE(seen->text, QString("Error due to : database is locked"));

    // Yes only when Yes was pressed; No, Escape and the close control all count as No.
    seen = when_shown(press(QMessageBox::Yes));
    QVERIFY(kit::confirm(&owner, "Do you really want to delete?"));
    QVERIFY(seen->shown);
    QCOMPARE(seen->parent, &owner);
    QCOMPARE(seen->title, QString("Confirm"));
    QCOMPARE(seen->text, QString("Do you really want to delete?"));
    QCOMPARE(seen->icon, QMessageBox::Question);
    QCOMPARE(seen->buttons, QMessageBox::Yes | QMessageBox::No);
    seen = when_shown(press(QMessageBox::No));
    QVERIFY(!kit::confirm(&owner, "Delete?"));
    seen = when_shown([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
    QVERIFY(!kit::confirm(&owner, "Delete?"));
    QVERIFY(seen->shown);
    seen = when_shown([](QMessageBox* box) { box->close(); });
    QVERIFY(!kit::confirm(&owner, "Delete?"));
    QVERIFY(seen->shown);
}

void KitTest::settings_defaults_and_file() {
    ShopFolder shop(ShopFolder::Empty);
    const kit::Settings defaults = kit::settings();  // no ims.ini: every default
    QVERIFY(!defaults.login_notice.isEmpty());
    QVERIFY(defaults.login_notice.count('\n') <= 3);  // the notice panel holds four lines
    QVERIFY(!defaults.web_address.isEmpty());
    QVERIFY(!defaults.support_email.isEmpty());
    QCOMPARE(defaults.print_program, QString("lp"));
    QVERIFY(defaults.print_arguments.isEmpty());

    QFile ini("ims.ini");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // A value holding quotes or commas is quoted whole, its inner quotes escaped.
    ini.write("[footer]\nweb=shop.example.org\n[print]\ncommand=\"lpr -P \\\"front desk\\\"\"\n");
    ini.close();
    const kit::Settings s = kit::settings();
    QCOMPARE(s.web_address, QString("shop.example.org"));
    QCOMPARE(s.support_email, defaults.support_email);  // a missing key keeps its default
    QCOMPARE(s.login_notice, defaults.login_notice);
    QCOMPARE(s.print_program, QString("lpr"));
    QCOMPARE(s.print_arguments, QStringList({"-P", "front desk"}));
}

void KitTest::title_bar_and_clock() {
    ShopFolder shop(ShopFolder::Pictures);
    QPointer<QWidget> w = kit::main_window(nullptr, "T", "white");
    kit::TitleBar bar;
    {
        kit::RevealBuilt reveal(w);
        bar = kit::title_bar(w, "Brelvane Inventory System");
    }
    bar.title->layout()->activate();
    QCOMPARE(bar.logout->text(), QString("Logout"));
    QCOMPARE(bar.logout->geometry(), QRect(1100, 10, 150, 50));
    QCOMPARE(bar.title->geometry(), QRect(0, 0, 1350, 70));
    // The icon at its own size, then the title text, both from the left edge.
    QList<QLabel*> parts = bar.title->findChildren<QLabel*>();
    QCOMPARE(parts.size(), 2);
    QCOMPARE(parts[0]->pixmap().size(), QSize(48, 48));  // brelvane.png is 48 x 48
    QCOMPARE(parts[0]->x(), 20);
    QCOMPARE(parts[1]->text(), QString("Brelvane Inventory System"));
    QCOMPARE(parts[1]->x(), 20 + 48 + 20);
    QCOMPARE(bar.clock->geometry(), QRect(0, 70, 1350, 30));
    w->resize(1500, 700);  // the bars follow the window's width
    QCOMPARE(bar.clock->width(), 1500);
    QCOMPARE(kit::clock_text("Date: {date}\t\t Time: {time}"),
             QString("Date: 05-03-2024\t\t Time: 14:07:09"));
    QTest::mouseClick(bar.logout, Qt::LeftButton);
    flush_deletes();
    QVERIFY(w.isNull());
}

void KitTest::a_click_leaves_the_focus_in_its_field() {
    QWidget window;
    QLineEdit* qty = kit::text_field(&window, kit::font("times new roman", 15));
    QPushButton* add = kit::button(&window, "Add", kit::font("times new roman", 15), "orange");
    kit::place(qty, 0, 0, 100);
    kit::place(add, 0, 40, 100, 30);
    int pressed = 0;
    QObject::connect(add, &QPushButton::clicked, [&] { ++pressed; });
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    qty->setFocus();
    QTest::mouseClick(add, Qt::LeftButton);
    QCOMPARE(pressed, 1);
    QCOMPARE(QApplication::focusWidget(), qty);  // still typing the quantity
    QTest::keyClick(qty, Qt::Key_Tab);           // Tab still reaches the button
    QCOMPARE(QApplication::focusWidget(), add);
}

QTEST_MAIN(KitTest)
#include "test_kit.moc"

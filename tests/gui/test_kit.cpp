// The screen kit: record-table clicks, form values, drop-downs, windows and their owners,
// pictures, the two failure rules, plain text everywhere, and windows closing while one of
// their dialogs waits.
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include <stdexcept>

#include "kit/dialogs.h"
#include "kit/form.h"
#include "kit/guard.h"
#include "kit/look.h"
#include "kit/picture.h"
#include "kit/print_command.h"
#include "kit/record_table.h"
#include "kit/windows.h"
#include "pos/billing.h"
#include "support/screens.h"
#include "support/shop.h"

using namespace ims;
using ims::test::click_row;
using ims::test::DialogCall;
using ims::test::expect_one_dialog;
using ims::test::flush_deletes;
using ims::test::ShopFolder;
using ims::test::StderrCapture;
using ims::test::Till;

namespace {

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

// A window of either kind, owned by owner.
QWidget* open_window(const QString& kind, QWidget* owner) {
    return kind == "main-size" ? kit::main_window(owner, "Main", "white")
                               : kit::child_window(owner, "Inventory Management System");
}

void add_window_kinds() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("main-size") << QString("main-size");
    QTest::newRow("child-size") << QString("child-size");
}

// A label that shows its text as the text itself: plain and without links.
bool plain(const QLabel* label, const QString& text) {
    const Qt::TextInteractionFlags links =
        Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard;
    return label && label->text() == text && label->textFormat() == Qt::PlainText &&
           !(label->textInteractionFlags() & links);
}

// ...and, on one line, as wide as the literal text (rich text would draw "<b>x</b>" as a bold
// x).
bool shows_literally(const QLabel* label, const QString& text) {
    return plain(label, text) &&
           label->sizeHint().width() >= label->fontMetrics().horizontalAdvance(text);
}

QLabel* label_showing(const QWidget* parent, const QString& text) {
    for (QLabel* l : parent->findChildren<QLabel*>())
        if (l->text() == text) return l;
    return nullptr;
}

// Closes whatever modal box is still up after a while, so that a box that stayed open fails
// the test instead of hanging it.
class Watchdog {
public:
    Watchdog() {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                fired_ = true;
                modal->close();
                timer_.start(100);
            }
        });
        timer_.start(5000);
    }
    bool fired() const { return fired_; }

private:
    QTimer timer_;
    bool fired_ = false;
};

bool message_box_left() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w)) return true;
    return false;
}

QByteArray value_of(const QPlainTextEdit& area) {
    return QByteArray::fromStdString(kit::area_value(&area));
}

const QString kWindowGoneLine = "the window closed while its dialog was open\n";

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
    void print_command_is_split_into_words_like_a_shell();
    void title_bar_and_clock();
    void a_figure_label_shrinks_then_cuts_at_its_end();
    void a_click_leaves_the_focus_in_its_field();

    void plain_text_everywhere_data() { add_window_kinds(); }
    void plain_text_everywhere();
    void press_on_a_row_line_focuses_that_row_data() { add_window_kinds(); }
    void press_on_a_row_line_focuses_that_row();
    void area_gives_back_what_was_loaded_data();
    void area_gives_back_what_was_loaded();
    void window_gone_passes_the_runners();
    void window_closing_under_its_dialog_data();
    void window_closing_under_its_dialog();
    void billing_window_closing_under_its_dialog_data();
    void billing_window_closing_under_its_dialog();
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

    // End and Home reach the last and the first row, the sideways arrows move no row, and Tab
    // leaves the table rather than walking its cells.
    table->refill({{"6"}, {"7"}, {"8"}});
    click_row(table, 1);
    QTest::keyClick(table, Qt::Key_End);
    QCOMPARE(table->focused_row(), std::optional<Row>(Row{"8"}));
    QTest::keyClick(table, Qt::Key_Left);
    QTest::keyClick(table, Qt::Key_Right);
    QCOMPARE(table->focused_row(), std::optional<Row>(Row{"8"}));
    QTest::keyClick(table, Qt::Key_Home);
    QCOMPARE(table->focused_row(), std::optional<Row>(Row{"6"}));
    QTest::keyClick(table, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), before);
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
        kit::RevealBuilt reveal(child, nullptr);
        first = new QLineEdit(child);
        kit::put(first, {10, 10});
        second = kit::button(child, "Save", kit::font("goudy old style", 15));
        kit::put(second, {10, 300});
        third = new QLineEdit(child);
        kit::put(third, {10, 100});  // placed above the button, created after it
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
    expect_one_dialog(shop.dialogs, &owner, DialogCall::Error, "Error",
                      "Error due to : no such table: employee");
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
    const ims::ShopSettings defaults = ims::Shop().settings();  // no ims.ini: every default
    QVERIFY(!defaults.login_notice.empty());
    // The notice panel holds four lines.
    QVERIFY(std::count(defaults.login_notice.begin(), defaults.login_notice.end(), '\n') <= 3);
    QVERIFY(!defaults.web_address.empty());
    QVERIFY(!defaults.support_email.empty());
    const kit::PrintCommand default_command = kit::print_command(defaults.print_command);
    QCOMPARE(default_command.program, QString("lp"));
    QVERIFY(default_command.arguments.isEmpty());

    QFile ini("ims.ini");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // A value holding quotes or commas is quoted whole, its inner quotes escaped.
    ini.write("[footer]\nweb=shop.example.org\n[print]\ncommand=\"lpr -P \\\"front desk\\\"\"\n");
    ini.close();
    const ims::ShopSettings s = ims::Shop().settings();
    QCOMPARE(s.web_address, std::string("shop.example.org"));
    QCOMPARE(s.support_email, defaults.support_email);  // a missing key keeps its default
    QCOMPARE(s.login_notice, defaults.login_notice);
    const kit::PrintCommand command = kit::print_command(s.print_command);
    QCOMPARE(command.program, QString("lpr"));
    QCOMPARE(command.arguments, QStringList({"-P", "front desk"}));
}

void KitTest::print_command_is_split_into_words_like_a_shell() {
    ShopFolder shop(ShopFolder::Empty);
    const struct {
        const char* line;  // as written in ims.ini
        QStringList words;
    } cases[] = {
        {"command=lp", {"lp"}},
        {"command=lp -n 2", {"lp", "-n", "2"}},
        // Double quotes keep a word together; in the file the whole value is quoted.
        {"command=\"lpr -P \\\"front desk\\\"\"", {"lpr", "-P", "front desk"}},
        {"command=\"\\\"/opt/shop printer/print\\\" -o \\\"media=A4 Plain\\\"\"",
         {"/opt/shop printer/print", "-o", "media=A4 Plain"}},
        // No shell reads the words: its characters are plain text.
        {"command=\"lp -d shop;touch x $HOME | tee `id`\"",
         {"lp", "-d", "shop;touch", "x", "$HOME", "|", "tee", "`id`"}},
        {"command=", {"lp"}},
    };
    for (const auto& c : cases) {
        QFile ini("ims.ini");
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(QByteArray("[print]\n") + c.line + "\n");
        ini.close();
        const kit::PrintCommand command = kit::print_command(ims::Shop().settings().print_command);
        QCOMPARE(QStringList(command.program) + command.arguments, c.words);
    }
}

void KitTest::a_figure_label_shrinks_then_cuts_at_its_end() {
    QWidget window;
    window.resize(300, 200);
    const QString digits = QStringLiteral("1234567890123456789012345678901234567890");
    const QString whole = QStringLiteral("Bill Amnt\n") + digits;
    kit::FigureLabel* label = kit::figure_label(&window, whole, kit::goudy(15, true),
                                                QStringLiteral("#3f51b5"), QStringLiteral("white"));
    label->setAlignment(Qt::AlignCenter);
    kit::put(label, {2, 5, 120, 70});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Too long at the smallest size: cut at its end, with a mark, from its start.
    const kit::FigureLabel::Shown shown = label->shown();
    QVERIFY(shown.cut);
    QCOMPARE(shown.font.pointSizeF(), kit::kFigureFloor);
    QCOMPARE(shown.lines.value(0), QStringLiteral("Bill Amnt"));
    const QString cut = shown.lines.value(1);
    QVERIFY2(cut.endsWith(QChar(0x2026)), qPrintable(cut));
    QVERIFY2(cut.size() > 5 && digits.startsWith(cut.chopped(1)), qPrintable(cut));
    QVERIFY(QFontMetrics(shown.font).horizontalAdvance(cut) <= label->contentsRect().width());
    // The text, the name and the tooltip are whole; the label stays where it was put.
    QCOMPARE(label->text(), whole);
    QCOMPARE(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name), whole);
    QCOMPARE(label->geometry(), QRect(2, 5, 120, 70));
    QHelpEvent hover(QEvent::ToolTip, label->rect().center(),
                     label->mapToGlobal(label->rect().center()));
    QApplication::sendEvent(label, &hover);
    QVERIFY(QToolTip::isVisible());
    QTextDocument tip;
    tip.setHtml(QToolTip::text());
    QCOMPARE(tip.toPlainText(), whole);
    QToolTip::hideText();

    // Shorter: whole at a smaller size, no tooltip; shorter still: as any label draws it.
    label->setText(QStringLiteral("Bill Amnt\n63.400000000000006"));
    QVERIFY(!label->shown().cut);
    QVERIFY(label->shown().font.pointSizeF() < 15);
    QVERIFY(label->shown().font.pointSizeF() >= kit::kFigureFloor);
    QApplication::sendEvent(label, &hover);
    QTRY_VERIFY(!QToolTip::isVisible());
    label->setText(QStringLiteral("Bill Amnt\n25.0"));
    QCOMPARE(label->shown().font, label->font());
    QCOMPARE(label->geometry(), QRect(2, 5, 120, 70));
}

void KitTest::title_bar_and_clock() {
    ShopFolder shop(ShopFolder::Pictures);
    QPointer<QWidget> w = kit::main_window(nullptr, "T", "white");
    kit::TitleBar bar;
    {
        kit::RevealBuilt reveal(w, nullptr);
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
    kit::put(qty, {0, 0, 100});
    kit::put(add, {0, 40, 100, 30});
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

void KitTest::plain_text_everywhere() {
    QObject scope;  // a look that never ran dies with the test
    QFETCH(QString, kind);
    ShopFolder shop(ShopFolder::Pictures);
    const QString bold = "<b>x</b>";
    const QString link = "<a href=\"https://example.org/x\">link</a> <u>7</u>";
    QPointer<QWidget> top = kit::main_window(nullptr, "Top", "white");
    QWidget* w = open_window(kind, top);
    kit::TitleBar bar;
    kit::RecordTable* table = nullptr;
    {
        kit::RevealBuilt reveal(w, nullptr);
        bar = kit::title_bar(w, bold);
        kit::put(kit::label(w, bold, kit::font("times new roman", 15)), {10, 120});
        kit::put(kit::label(w, link, kit::font("times new roman", 15)), {10, 160});
        table =
            new kit::RecordTable(kit::panel(w, 3, 10, 200, 400, 200), {{"a", "A", 200}}, nullptr);
    }
    bar.clock->setText(kit::clock_text("<i>{date}</i>"));
    QVERIFY(shows_literally(label_showing(w, bold), bold));
    QVERIFY(shows_literally(label_showing(w, link), link));
    QVERIFY(shows_literally(label_showing(bar.title, bold), bold));  // the title bar's text
    QVERIFY(shows_literally(bar.clock, "<i>05-03-2024</i>"));

    // A record-table cell: its text is drawn, and measured, as the literal text.
    table->refill({{bold.toStdString()}});
    const QModelIndex cell = table->model()->index(0, 0);
    QCOMPARE(cell.data().toString(), bold);
    auto* delegate = qobject_cast<QStyledItemDelegate*>(table->itemDelegate());
    QVERIFY(delegate);
    QCOMPARE(delegate->displayText(cell.data(), QLocale()), bold);
    QStyleOptionViewItem option;
    option.initFrom(table->viewport());
    option.font = table->font();
    option.fontMetrics = QFontMetrics(option.font);
    QVERIFY(delegate->sizeHint(option, cell).width() >= option.fontMetrics.horizontalAdvance(bold));

    // The production dialogs: text and title exactly as given, no link to open.
    kit::set_dialog_seam(nullptr);
    bool literal = false;
    QString title;
    ims::test::on_message_box(&scope, [&](QMessageBox* box) {
        title = box->windowTitle();
        literal = box->textFormat() == Qt::PlainText &&
                  plain(label_showing(box, link + bold), link + bold);
        box->close();
    });
    kit::error(w, "<b>Error</b>", link + bold);
    QVERIFY(literal);
    QCOMPARE(title, QString("<b>Error</b>"));
    literal = false;
    ims::test::on_message_box(&scope, [&](QMessageBox* box) {
        literal = plain(label_showing(box, link + bold), link + bold);
        box->close();
    });
    QVERIFY(!kit::confirm(w, link + bold));
    QVERIFY(literal);
    delete top.data();
}

void KitTest::press_on_a_row_line_focuses_that_row() {
    QFETCH(QString, kind);
    QPointer<QWidget> top = kit::main_window(nullptr, "Top", "white");
    QWidget* w = open_window(kind, top);
    std::vector<Row> clicked;
    kit::RecordTable* table = nullptr;
    {
        kit::RevealBuilt reveal(w, nullptr);
        table = new kit::RecordTable(kit::panel(w, 3, 10, 10, 600, 300),
                                     {{"a", "A", 60}, {"b", "B", 60}},
                                     [&](const Row& r) { clicked.push_back(r); });
    }
    // The last column takes the table's spare width; narrowed by the user it leaves a wide empty
    // strip right of it. With no row focused yet, the drag's release loads nothing.
    ims::test::drag_column_edge(table, 1, 60 - table->header()->sectionSize(1));
    QCOMPARE(table->header()->sectionSize(1), 60);
    table->refill({{"1", "x"}, {"2", "y"}, {"3", "z"}});
    const auto strip = [&](int row) {
        const QRect r = table->visualRect(table->model()->index(row, 1));
        return QPoint(r.right() + 200, r.center().y());
    };
    QVERIFY(strip(1).x() < table->viewport()->width());

    // Right after a refill nothing is focused: a release below the rows loads nothing.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, QPoint(20, 250));
    QCOMPARE(clicked.size(), std::size_t(0));

    click_row(table, 0);
    QCOMPARE(clicked.back(), (Row{"1", "x"}));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, strip(1));
    QCOMPARE(clicked.size(), std::size_t(2));
    QCOMPARE(clicked.back(), (Row{"2", "y"}));  // the row pressed, not the one focused before
    QCOMPARE(table->currentIndex().row(), 1);

    // A press and release below the rows loads the focused row again.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, QPoint(300, 250));
    QCOMPARE(clicked.size(), std::size_t(3));
    QCOMPARE(clicked.back(), (Row{"2", "y"}));

    // Scrolled sideways, the strip still belongs to its row.
    table->horizontalScrollBar()->setValue(table->horizontalScrollBar()->maximum());
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, strip(2));
    QCOMPARE(clicked.back(), (Row{"3", "z"}));

    // After a refill a press in the strip focuses the row pressed, and only a row.
    table->refill({{"4", "u"}, {"5", "v"}});
    QTest::mouseClick(table->header()->viewport(), Qt::LeftButton, {}, QPoint(10, 5));
    QCOMPARE(clicked.size(), std::size_t(4));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, strip(0));
    QCOMPARE(clicked.back(), (Row{"4", "u"}));
    delete top.data();
}

void KitTest::area_gives_back_what_was_loaded_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("value");  // read back unchanged
    QTest::newRow("CR LF") << QByteArray("12 Market St\r\nRiverside\r\n")
                           << QByteArray("12 Market St\r\nRiverside\r\n");
    QTest::newRow("lone CR") << QByteArray("12 Market St\rRiverside\n")
                             << QByteArray("12 Market St\rRiverside\n");
    QTest::newRow("U+2029") << QByteArray("one\xe2\x80\xa9two\n")
                            << QByteArray("one\xe2\x80\xa9two\n");
    QTest::newRow("U+2028") << QByteArray("one\xe2\x80\xa8two\n")
                            << QByteArray("one\xe2\x80\xa8two\n");
    QTest::newRow("no-break space")
        << QByteArray("12\xc2\xa0Market\n") << QByteArray("12\xc2\xa0Market\n");
    QTest::newRow("empty") << QByteArray("") << QByteArray("\n");
    QTest::newRow("one line break") << QByteArray("\n") << QByteArray("\n");
    // The area's value is its text plus one line break.
    QTest::newRow("no final line break") << QByteArray("no break") << QByteArray("no break\n");
    QTest::newRow("two final line breaks") << QByteArray("end\r\n\n") << QByteArray("end\r\n\n");
    QTest::newRow("not UTF-8") << QByteArray("Caf\xe9\n") << QByteArray("Caf\xe9\n");
}

void KitTest::area_gives_back_what_was_loaded() {
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, value);
    QPlainTextEdit area;
    std::string read = stored.toStdString();
    for (int i = 0; i < 3; ++i) {  // load and save unchanged, however often
        kit::set_area_value(&area, read);
        read = kit::area_value(&area);
        QCOMPARE(QByteArray::fromStdString(read), value);
    }

    // Once edited, the area reads as it stands, and a later load counts afresh.
    kit::set_area_value(&area, "12 Market St\r\nRiverside\r\n");
    QTextCursor end(area.document());
    end.movePosition(QTextCursor::End);
    area.setTextCursor(end);
    QTest::keyClicks(&area, "!");
    QCOMPARE(value_of(area), QByteArray("12 Market St\nRiverside\n!\n"));
    QTest::keyClick(&area, Qt::Key_Backspace);  // typed back to what was loaded
    QCOMPARE(value_of(area), QByteArray("12 Market St\r\nRiverside\r\n"));
    area.setPlainText("other");
    QCOMPARE(value_of(area), QByteArray("other\n"));
    kit::set_area_value(&area, stored.toStdString());
    QCOMPARE(value_of(area), value);
}

void KitTest::window_gone_passes_the_runners() {
    ShopFolder shop(ShopFolder::Empty);
    QWidget owner;
    bool after_inner = false;
    bool after_outer = false;
    StderrCapture err;
    // Inner runners let it through, the outermost ends the action with one line, no dialog.
    kit::unguarded("outer", [&] {
        kit::unguarded("inner", [&] {
            kit::guarded(&owner, [] { throw kit::WindowGone{}; });
            after_inner = true;
        });
        after_outer = true;
    });
    kit::guarded(&owner, [] { throw kit::WindowGone{}; });
    QVERIFY(!after_inner);
    QVERIFY(!after_outer);
    QCOMPARE(shop.dialogs.calls.size(), std::size_t(0));
    QCOMPARE(err.text(),
             "ims: outer: " + kWindowGoneLine + "ims: guarded action: " + kWindowGoneLine);
    QCOMPARE(kit::runner_depth(), 0);
}

void KitTest::window_closing_under_its_dialog_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("closing");
    for (const char* kind : {"main-size", "child-size"})
        for (const char* dialog : {"error", "info", "confirm", "db error"})
            for (const char* closing : {"close", "owner deleted", "owner closed"})
                QTest::addRow("%s %s %s", kind, dialog, closing)
                    << QString(kind) << QString(dialog) << QString(closing);
}

void KitTest::window_closing_under_its_dialog() {
    QObject scope;  // a look that never ran dies with the test
    QFETCH(QString, kind);
    QFETCH(QString, dialog);
    QFETCH(QString, closing);
    kit::set_dialog_seam(nullptr);  // the real message boxes
    // As the program opens them: the login window owns a billing window or a dashboard, a
    // dashboard owns its screens.
    QPointer<QWidget> top = kit::main_window(nullptr, "Login System", "#fafafa");
    QPointer<QWidget> owner =
        kind == "main-size" ? top.data() : kit::main_window(top, "Dash", "white");
    QPointer<QWidget> window = open_window(kind, owner);

    bool shown = false;
    int deleted_in_loops = -1;  // event loops running when the box was deleted
    ims::test::on_message_box(&scope, [&](QMessageBox* box) {
        if (box->parentWidget() != window) return;
        shown = true;
        QObject::connect(box, &QObject::destroyed,
                         [&] { deleted_in_loops = QThread::currentThread()->loopLevel(); });
        if (closing == "close")
            window->close();  // as Logout does
        else if (closing == "owner closed")
            owner->close();
        else
            delete owner.data();
    });
    Watchdog watchdog;
    bool after_dialog = false;
    bool after_guarded = false;
    StderrCapture err;
    kit::unguarded("test action", [&] {
        kit::guarded(window, [&] {
            if (dialog == "error") kit::error(window, "Error", "Something failed");
            if (dialog == "info") kit::info(window, "Saved", "Done");
            if (dialog == "confirm") kit::confirm(window, "Do you really want to delete?");
            if (dialog == "db error") throw std::runtime_error("database is locked");
            after_dialog = true;
        });
        after_guarded = true;
    });
    const QString diagnostics = err.text();
    QVERIFY(shown);
    QVERIFY(!watchdog.fired());
    QVERIFY(!after_dialog);
    QVERIFY(!after_guarded);  // the action stopped at once
    QCOMPARE(diagnostics, "ims: test action: " + kWindowGoneLine);
    QCOMPARE(deleted_in_loops, 0);  // deleted once its own exec() had returned
    flush_deletes();
    QVERIFY(window.isNull());
    QCOMPARE(owner.isNull(), closing != "close");
    QVERIFY(!message_box_left());
    QCOMPARE(kit::runner_depth(), 0);
    delete top.data();
}

void KitTest::billing_window_closing_under_its_dialog_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("action");
    QTest::newRow("generate, empty cart")
        << QString("generate") << QString("Please add product to the Cart!!!")
        << QString("generate_bill");
    QTest::newRow("print before generating")
        << QString("print") << QString("Please generate bill to print the receipt")
        << QString("print_bill");
}

void KitTest::billing_window_closing_under_its_dialog() {
    QObject scope;  // a look that never ran dies with the test
    QFETCH(QString, button);
    QFETCH(QString, text);
    QFETCH(QString, action);
    ShopFolder shop;
    shop.add_product("Red Lentils 500g", "4.5", "10");
    Till till;
    till.customer("Ann", "555-0100");
    kit::set_dialog_seam(nullptr);
    QPointer<QPushButton> logout = till.bill->title_bar.logout;
    QString shown;
    ims::test::on_message_box(&scope, [&](QMessageBox* box) {
        shown = box->text();
        if (logout) logout->click();  // as the accessibility bus presses it
    });
    Watchdog watchdog;
    StderrCapture err;
    if (button == "generate")
        till.generate();
    else
        till.print();
    const QString diagnostics = err.text();
    QCOMPARE(shown, text);
    QVERIFY(!watchdog.fired());
    QCOMPARE(diagnostics, "ims: " + action + ": " + kWindowGoneLine);
    flush_deletes();
    QVERIFY(till.root.isNull());
    QVERIFY(!message_box_left());
}

QTEST_MAIN(KitTest)
#include "test_kit.moc"

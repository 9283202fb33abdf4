// The billing window's pocket calculator, driven through its own keys.
#include <QGridLayout>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTest>

#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "pos/billing.h"
#include "pos/calculator.h"
#include "support/shop.h"

using namespace ims;
using ims::test::ShopFolder;
using ims::test::StderrCapture;
using ims::test::Till;

namespace {

// A run of keys and what the display shows after it.
struct Step {
    const char* keys;
    const char* shown;
};

// Presses each run of keys in turn, checking the display after each.
void press_in_turn(const Till& t, std::span<const Step> steps) {
    for (const Step& s : steps) {
        t.press(QString::fromLatin1(s.keys));
        QCOMPARE(t.shown(), QString::fromLatin1(s.shown));
    }
}

}  // namespace

class CalculatorUiTest : public QObject {
    Q_OBJECT
private slots:
    void panel_display_and_keys();
    void keys_append_and_equals_evaluates();
    void results_carry_into_the_next_sum();
    void failures_leave_the_display_silently();
    void infinite_results_fail_until_cleared();
    void keyboard_never_reaches_the_calculator();
    void clear_all_leaves_the_display();
    void largest_results_are_shown_whole_and_carried_on();
    void a_long_display_lays_out_only_its_end();
    void a_result_shows_from_its_start();
    void keys_have_a_raised_bevel_of_five();
};

void CalculatorUiTest::panel_display_and_keys() {
    ShopFolder folder;
    Till t;
    QLineEdit* display = t.display();
    QVERIFY(display);
    QVERIFY(display->text().isEmpty());
    QVERIFY(display->isReadOnly());
    QVERIFY(display->alignment() & Qt::AlignRight);
    QCOMPARE(display->font().family(), QStringLiteral("arial"));
    QCOMPARE(display->font().pointSize(), 15);
    QVERIFY(display->font().bold());
    // Drawn in the same neutral grey as the window's other read-only fields.
    const QImage drawn = display->grab().toImage();
    const QImage other = t.bill->var_pname.widget()->grab().toImage();
    QCOMPARE(drawn.pixelColor(drawn.width() / 4, drawn.height() / 2),
             other.pixelColor(other.width() / 4, other.height() / 2));

    // The panel: ridge border 9, white, at (5, 10, 225 x 340) from the inner edge of its parent.
    auto* Cal_Frame = dynamic_cast<kit::Panel*>(display->parentWidget());
    QVERIFY(Cal_Frame);
    QCOMPARE(Cal_Frame->border(), 9);
    QCOMPARE(Cal_Frame->frameWidth(), 9);
    auto* cal_cart = qobject_cast<QFrame*>(Cal_Frame->parentWidget());
    QVERIFY(cal_cart);
    const int edge = cal_cart->frameWidth();
    QCOMPARE(Cal_Frame->geometry(), QRect(5 + edge, 10 + edge, 225, 340));
    QCOMPARE(Cal_Frame->palette().color(QPalette::Window), QColor(QStringLiteral("white")));

    // Created row by row, left to right, in a grid of five rows and four columns.
    auto* grid = qobject_cast<QGridLayout*>(Cal_Frame->layout());
    QVERIFY(grid);
    grid->activate();
    const QStringList rows[] = {{QString()},
                                {"7", "8", "9", "+"},
                                {"4", "5", "6", "-"},
                                {"1", "2", "3", "*"},
                                {"0", "c", "=", "/"}};
    QStringList created;
    for (auto* w : Cal_Frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w == display) {
            created << QString();
        } else if (auto* k = qobject_cast<QPushButton*>(w)) {
            created << k->text();
        }
    }
    QStringList expected;
    for (const auto& row : rows) expected << row;
    QCOMPARE(created, expected);

    int row = 0, column = 0, row_span = 0, column_span = 0;
    grid->getItemPosition(grid->indexOf(display), &row, &column, &row_span, &column_span);
    QCOMPARE(row, 0);
    QCOMPARE(column, 0);
    QCOMPARE(column_span, 4);
    for (int r = 1; r <= 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            QPushButton* k = t.key(rows[r][c][0]);
            QVERIFY(k);
            grid->getItemPosition(grid->indexOf(k), &row, &column, &row_span, &column_span);
            QCOMPARE(row, r);
            QCOMPARE(column, c);
            QCOMPARE(k->font().family(), QStringLiteral("arial"));
            QVERIFY(k->font().bold());
            QCOMPARE(k->cursor().shape(), Qt::PointingHandCursor);
            // Tab reaches a key, a click does not give it the focus.
            QCOMPARE(k->focusPolicy(), Qt::TabFocus);
            // Every key lies inside the panel's border, so the grid does not spill out.
            QVERIFY(Cal_Frame->contentsRect().contains(k->geometry()));
        }
    }
    QVERIFY(Cal_Frame->contentsRect().contains(display->geometry()));
    QCOMPARE(t.bill->btn_c, t.key('c'));
    QCOMPARE(t.bill->btn_eq, t.key('='));
    // No shortcut anywhere in the window drives the calculator.
    QVERIFY(t.root->findChildren<QShortcut*>().isEmpty());
    for (QChar c : QStringLiteral("0123456789+-*/c=")) QVERIFY(t.key(c)->shortcut().isEmpty());
}

void CalculatorUiTest::keys_append_and_equals_evaluates() {
    ShopFolder folder;
    Till t;
    const Step steps[] = {{"7/2", "7/2"}, {"=", "3.5"}, {"*3=", "10.5"}, {"c", ""}};
    press_in_turn(t, steps);

    // Each sum from a cleared display.
    const Step sums[] = {
        {"4/2=", "2.0"},
        {"1/3=", "0.3333333333333333"},
        {"0/-1=", "-0.0"},
        {"2**10=", "1024"},
        {"-7//2=", "-4"},
        {"7-7=", "0"},
        {"00=", "0"},
        {"-2**2=", "-4"},
        {"2**-1=", "0.5"},
        {"2**3**2=", "512"},
        {"2--3=", "5"},
        {"2*-3=", "-6"},
        {"1+2*3-4/8=", "6.5"},
        {"123456789*987654321=", "121932631112635269"},
        {"2**100=", "1267650600228229401496703205376"},
    };
    for (const auto& s : sums) {
        t.press(QStringLiteral("c"));
        t.press(QString::fromLatin1(s.keys));
        QCOMPARE(t.shown(), QString::fromLatin1(s.shown));
    }
    QVERIFY(folder.dialogs.calls.empty());
}

void CalculatorUiTest::results_carry_into_the_next_sum() {
    ShopFolder folder;
    Till t;
    // In order: each run of keys starts from what the one before left on the display.
    const Step steps[] = {
        {"4/2=*3=", "6.0"},      {"c2+3=0=", "50"}, {"c0-5=", "-5"},        {"**2=", "-25"},
        {"c1/2=2", "0.52"},      {"=", "0.52"},     {"c1/10**5=", "1e-05"}, {"3=", "1e-53"},
        {"c10**16/1=", "1e+16"}, {"+1=", "1e+16"},
    };
    press_in_turn(t, steps);
}

void CalculatorUiTest::failures_leave_the_display_silently() {
    ShopFolder folder;
    Till t;
    {
        StderrCapture err;
        t.press(QStringLiteral("9/0="));
        QCOMPARE(t.shown(), QStringLiteral("9/0"));
        QCOMPARE(err.text(), QStringLiteral("ims: perform_cal: the display does not evaluate\n"));
    }
    const char* failing[] = {"",      "7+",    "05",    "+",    "*2",     "2*/3",
                             "2***3", "2///3", "0**-1", "9//0", "9**9**9"};
    for (const char* keys : failing) {
        t.press(QStringLiteral("c"));
        t.press(QString::fromLatin1(keys));
        t.press(QStringLiteral("="));
        QCOMPARE(t.shown(), QString::fromLatin1(keys));
        // Pressing "=" again changes nothing either; more keys still append.
        t.press(QStringLiteral("="));
        QCOMPARE(t.shown(), QString::fromLatin1(keys));
    }
    t.press(QStringLiteral("c9/0=c9/3="));
    QCOMPARE(t.shown(), QStringLiteral("3.0"));
    QVERIFY(folder.dialogs.calls.empty());
}

void CalculatorUiTest::infinite_results_fail_until_cleared() {
    ShopFolder folder;
    Till t;
    const Step steps[] = {
        {"10**16/1=0*10**300=", "inf"},  // 1e+160 times 10**300
        {"=", "inf"},
        {"*2=", "inf*2"},
        {"c0-10**16/1=0*10**300*0=", "nan"},
        {"=", "nan"},
        {"c7=", "7"},
        // An integer too large to become a real fails like any other failure.
        {"c4/2=*10**400=", "2.0*10**400"},
    };
    press_in_turn(t, steps);
    QVERIFY(folder.dialogs.calls.empty());
}

void CalculatorUiTest::keyboard_never_reaches_the_calculator() {
    ShopFolder folder;
    Till t;
    t.press(QStringLiteral("12"));
    QLineEdit* display = t.display();
    display->setFocus();
    QTest::keyClicks(display, QStringLiteral("+3"));
    QTest::keyClick(display, Qt::Key_Return);
    QTest::keyClick(display, Qt::Key_Enter);
    QTest::keyClick(display, Qt::Key_Equal);
    QTest::keyClick(display, Qt::Key_Backspace);
    QTest::keyClick(display, Qt::Key_C);
    QCOMPARE(t.shown(), QStringLiteral("12"));
    // A clicked key does not take the focus, so Space or Enter afterwards goes elsewhere and
    // never presses it again.
    t.press(QStringLiteral("c"));
    t.press(QStringLiteral("12="));
    for (QChar c : QStringLiteral("0123456789+-*/c=")) QVERIFY(!t.key(c)->hasFocus());
    QWidget* focused = t.root->focusWidget() ? t.root->focusWidget() : t.root.data();
    QVERIFY(!qobject_cast<QPushButton*>(focused) ||
            focused->parentWidget() != display->parentWidget());
    QTest::keyClick(focused, Qt::Key_Space);
    QTest::keyClick(focused, Qt::Key_Return);
    QTest::keyClick(t.root, Qt::Key_Return);
    QTest::keyClick(t.root, Qt::Key_C);
    QCOMPARE(t.shown(), QStringLiteral("12"));
}

void CalculatorUiTest::clear_all_leaves_the_display() {
    ShopFolder folder;
    Till t;
    t.press(QStringLiteral("7/2="));
    QVERIFY(t.bill->btn_clear_all);
    QTest::mouseClick(t.bill->btn_clear_all, Qt::LeftButton);
    QCOMPARE(t.shown(), QStringLiteral("3.5"));
    t.press(QStringLiteral("+1"));
    QTest::mouseClick(t.bill->btn_clear_all, Qt::LeftButton);
    QCOMPARE(t.shown(), QStringLiteral("3.5+1"));
    t.press(QStringLiteral("="));
    QCOMPARE(t.shown(), QStringLiteral("4.5"));
}

void CalculatorUiTest::largest_results_are_shown_whole_and_carried_on() {
    ShopFolder folder;
    Till t;
    const struct {
        const char* keys;
        int digits;
    } cases[] = {{"2**110000=", 33'114}, {"9**104000=", 99'242}};
    for (const auto& c : cases) {
        t.press(QStringLiteral("c"));
        t.press(QString::fromLatin1(c.keys));
        const std::optional<std::string> exact =
            ims::calculate(std::string(c.keys, std::strlen(c.keys) - 1));
        QVERIFY(exact);
        QCOMPARE(exact->size(), std::size_t(c.digits));
        QCOMPARE(t.shown().size(), qsizetype(c.digits));
        QCOMPARE(t.shown(), QString::fromStdString(*exact));
        // The next keys go on from the whole result.
        t.press(QStringLiteral("0"));
        QCOMPARE(t.shown(), QString::fromStdString(*exact + "0"));
        t.press(QStringLiteral("//10="));
        QCOMPARE(t.shown(), QString::fromStdString(*exact));
    }
}

void CalculatorUiTest::a_long_display_lays_out_only_its_end() {
    ShopFolder folder;
    Till t;
    t.press(QStringLiteral("2**20000="));
    const std::string whole = *ims::calculate("2**20000");
    QCOMPARE(t.bill->var_cal_input.get(), whole);
    QLineEdit* field = t.display();
    const auto end_of = [](const std::string& value) {
        return QString::fromStdString(value.substr(value.size() - kit::DisplayVar::kShownTail));
    };
    // A result set by "=" holds its start, the cursor before the first digit, so that the
    // field shows where the figure begins (see a_result_shows_from_its_start).
    QCOMPARE(field->text(), QString::fromStdString(whole.substr(0, kit::DisplayVar::kShownTail)));
    QCOMPARE(field->cursorPosition(), 0);
    t.press(QStringLiteral("7"));
    QCOMPARE(field->text(), end_of(whole + "7"));
    // A key makes its end what it shows, right-aligned with the cursor after the last digit.
    QCOMPARE(field->cursorPosition(), field->text().size());
    // With the focus the field holds the whole value, to be read and copied; without it, the end.
    t.root->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(t.root));
    field->setFocus();
    QVERIFY(field->hasFocus());
    QCOMPARE(field->text(), QString::fromStdString(whole + "7"));
    t.press(QStringLiteral("1"));
    QCOMPARE(field->text(), QString::fromStdString(whole + "71"));
    field->clearFocus();
    QCOMPARE(field->text(), end_of(whole + "71"));
    t.press(QStringLiteral("c"));
    QCOMPARE(field->text(), QString());
    QCOMPARE(t.shown(), QString());
}

// Where the field's cursor stands, in the field, as it last painted (the field scrolls its text
// as it paints).
static int painted_cursor_x(QLineEdit* field) {
    (void)field->grab();
    return field->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
}

void CalculatorUiTest::a_result_shows_from_its_start() {
    ShopFolder folder;
    Till t;
    t.root->resize(1350, 700);
    QLineEdit* field = t.display();
    const std::string whole = *ims::calculate("99999999999*99999999999*99999");
    QVERIFY(field->fontMetrics().horizontalAdvance(QString::fromStdString(whole)) >
            field->contentsRect().width());
    t.press(QStringLiteral("99999999999*99999999999*99999="));
    QCOMPARE(t.shown(), QString::fromStdString(whole));
    // The first digit shows at the field's left: the cursor stands before it.
    QCOMPARE(field->cursorPosition(), 0);
    QVERIFY2(painted_cursor_x(field) < field->width() / 4,
             qPrintable(QString::number(painted_cursor_x(field))));
    // A key shows the end again, where it added.
    t.press(QStringLiteral("7"));
    QCOMPARE(t.shown(), QString::fromStdString(whole + "7"));
    QCOMPARE(field->cursorPosition(), field->text().size());
    QVERIFY2(painted_cursor_x(field) > field->width() * 3 / 4,
             qPrintable(QString::number(painted_cursor_x(field))));
    // A short result fits and stands right-aligned as ever: its start is near the right.
    t.press(QStringLiteral("c12+3="));
    QCOMPARE(t.shown(), QStringLiteral("15"));
    QVERIFY(painted_cursor_x(field) > field->width() / 2);
}

void CalculatorUiTest::keys_have_a_raised_bevel_of_five() {
    ShopFolder folder;
    Till t;
    t.display()->parentWidget()->layout()->activate();
    const auto lightness = [](const QImage& image, int x, int y) {
        return image.pixelColor(x, y).lightness();
    };
    for (QChar c : QStringLiteral("0123456789+-*/c=")) {
        QPushButton* k = t.key(c);
        // The text with ten pixels above and below and the bevel of five around it.
        QCOMPARE(k->height(), k->fontMetrics().height() + 2 * 10 + 2 * 5);
        QVERIFY2(k->width() >= 49 && k->width() <= 52, qPrintable(QString::number(k->width())));
        const QImage drawn = k->grab().toImage();
        const int w = drawn.width(), h = drawn.height();
        const int face = lightness(drawn, 6, h - 7);  // inside the bevel, clear of the text
        for (int i = 0; i < 5; ++i) {
            // Light along the top and left, dark along the bottom and right, five pixels deep.
            QVERIFY2(lightness(drawn, i, h / 2) > face, qPrintable(QString(c)));
            QVERIFY2(lightness(drawn, w / 2, i) > face, qPrintable(QString(c)));
            QVERIFY2(lightness(drawn, w - 1 - i, h / 2) < face, qPrintable(QString(c)));
            QVERIFY2(lightness(drawn, w / 2, h - 1 - i) < face, qPrintable(QString(c)));
        }
        QCOMPARE(lightness(drawn, 5, h - 7), face);
        QCOMPARE(lightness(drawn, w - 6, h - 7), face);
    }
}

QTEST_MAIN(CalculatorUiTest)
#include "test_calculator_ui.moc"

// The back-office screens' kit pieces: banner, section title, search panel, form rows, action
// buttons and the record-table panel.
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "data/records.h"
#include "kit/form.h"
#include "kit/screen.h"
#include "kit/windows.h"
#include "support/screens.h"
#include "support/shop.h"

using namespace ims;
using ims::test::ShopFolder;

namespace {

struct Window {
    Window() : root(kit::child_window(nullptr, QStringLiteral("Inventory Management System"))) {}
    ~Window() { delete root.data(); }
    QPointer<QWidget> root;
};

QString sheet_of(QPushButton* b) {
    return b->styleSheet();
}

}  // namespace

class ScreenKitTest : public QObject {
    Q_OBJECT
private slots:
    void banner_spans_the_width_less_its_margins();
    void section_title_and_places();
    void search_panel_places_below_its_title();
    void form_rows_bind_and_name_their_fields();
    void action_buttons_take_their_kinds_colour();
    void record_panel_has_both_scroll_bars_always();
    void db_action_opens_before_its_guard();
};

void ScreenKitTest::banner_spans_the_width_less_its_margins() {
    Window w;
    QLabel* banner = kit::screen_banner(w.root, QStringLiteral("Manage Product Category"));
    QCOMPARE(banner->geometry().topLeft(), QPoint(10, 20));
    QCOMPARE(banner->width(), 1040 - 20);
    QCOMPARE(banner->frameWidth(), 3);
    QCOMPARE(banner->font().family(), QString("goudy old style"));
    QCOMPARE(banner->font().pointSize(), 30);
    QCOMPARE(banner->palette().color(QPalette::Window), QColor("#184a45"));
    w.root->resize(800, 500);  // follows the window
    QCOMPARE(banner->width(), 780);
}

void ScreenKitTest::section_title_and_places() {
    Window w;
    QLabel* title = kit::section_title(w.root, QStringLiteral("Store Details"),
                                       kit::goudy(20, true), {50, 10, 980, 40});
    QCOMPARE(title->geometry(), QRect(50, 10, 980, 40));
    QCOMPARE(title->alignment(), Qt::AlignCenter);
    QCOMPARE(title->palette().color(QPalette::Window), QColor("#0f4d7d"));

    // Inside a panel, places start at the inner edge of its border; kFill spans that width.
    kit::Panel* panel = kit::panel(w.root, 3, 10, 10, 450, 480, QStringLiteral("white"));
    QLabel* top = kit::section_title(panel, QStringLiteral("Manage Product Details"),
                                     kit::goudy(15), {0, 0, kit::kFill});
    QCOMPARE(top->geometry().topLeft(), QPoint(3, 3));
    QCOMPARE(top->width(), 450 - 6);
    auto* field = new QLineEdit(panel);
    kit::put(field, {150, 60, 200});
    QCOMPARE(field->geometry().topLeft(), QPoint(153, 63));
    QCOMPARE(field->width(), 200);
}

void ScreenKitTest::search_panel_places_below_its_title() {
    Window w;
    kit::SearchPanel* panel =
        kit::search_panel(w.root, QStringLiteral("Search Employee"), {250, 20, 600, 70});
    QCOMPARE(panel->geometry(), QRect(250, 20, 600, 70));
    QCOMPARE(panel->title(), QString("Search Employee"));
    QVERIFY(panel->font().bold());
    QCOMPARE(panel->font().pointSize(), 12);
    kit::ChoiceVar by;
    QComboBox* box =
        kit::choice_box(panel, by, QStringLiteral("Search by"), {10, 10, 180}, {"Select", "Email"});
    QCOMPARE(box->pos(), QPoint(10, 10) + panel->origin());
    QVERIFY(panel->origin().y() > 10);      // below the title text
    QCOMPARE(box->font().pointSize(), 15);  // the panel's title font is not the field's
    // What the drop-down shows is its line edit, drawn once the panel is on screen.
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.root));
    QCOMPARE(box->lineEdit()->font().family(), QString("goudy old style"));
    QCOMPARE(box->lineEdit()->font().pointSize(), 15);
    // A click on its text opens the list, as a click on its arrow does.
    QTest::mouseClick(box->lineEdit(), Qt::LeftButton);
    QVERIFY(box->view()->isVisible());
    box->hidePopup();
    QCOMPARE(by.get(), std::string("Select"));

    // The shared search controls of the employee and product screens.
    kit::SearchPanel* product =
        kit::search_panel(w.root, QStringLiteral("Search Product"), {460, 10, 570, 80});
    kit::ChoiceVar searchby;
    kit::TextVar searchtxt;
    int searches = 0;
    QPushButton* go = kit::search_controls(product, searchby, {"Select", "Category", "Name"},
                                           searchtxt, [&] { ++searches; });
    QCOMPARE(go->text(), QString("Search"));
    QCOMPARE(go->geometry(), QRect(QPoint(410, 10) + product->origin(), QSize(150, 30)));
    QCOMPARE(searchby.widget()->geometry().topLeft(), QPoint(10, 10) + product->origin());
    QCOMPARE(searchby.get(), std::string("Select"));
    QCOMPARE(searchtxt.widget()->pos(), QPoint(200, 10) + product->origin());
    QTest::mouseClick(go, Qt::LeftButton);
    QCOMPARE(searches, 1);

    // The search by exact key, at the top right of a screen.
    kit::TextVar key;
    QPushButton* find = kit::key_search(w.root, QStringLiteral("Invoice No."), key, {});
    QCOMPARE(find->geometry(), QRect(920, 79, 100, 30));
    QCOMPARE(key.widget()->geometry().topLeft(), QPoint(750, 80));
    QCOMPARE(key.widget()->width(), 160);
    // The form's own "Invoice No." field keeps that name; the search field is told apart.
    QCOMPARE(key.widget()->accessibleName(), QString("Search Invoice No."));
    QCOMPARE(searchtxt.widget()->accessibleName(), QString("Search text"));
    QCOMPARE(searchby.widget()->accessibleName(), QString("Search by"));
}

void ScreenKitTest::form_rows_bind_and_name_their_fields() {
    Window w;
    kit::TextVar name;
    QLineEdit* field =
        kit::text_row(w.root, name, QStringLiteral("Name"), {50, 120}, {180, 120, 180});
    QCOMPARE(field->geometry().topLeft(), QPoint(180, 120));
    QCOMPARE(field->width(), 180);
    QCOMPARE(field->accessibleName(), QString("Name"));
    QCOMPARE(field->palette().color(QPalette::Base), QColor("lightyellow"));
    QCOMPARE(name.widget(), field);
    ims::test::type_into(field, QStringLiteral("  Tea "));
    QCOMPARE(name.get(), std::string("  Tea "));  // untrimmed
    // The label stands at its place at its natural size, in the field label's look; placed
    // on the field's line, it is moved down so that its text stands on the field's text's
    // baseline (both centred in their heights), not on the field's top.
    QLabel* label = nullptr;
    for (auto* l : w.root->findChildren<QLabel*>())
        if (l->text() == "Name") label = l;
    QVERIFY(label != nullptr);
    QCOMPARE(label->x(), 50);
    const auto baseline = [](const QWidget* on) {
        const QFontMetrics m(on->font());
        return on->y() + (on->height() - m.height() + 1) / 2 + m.ascent();
    };
    QCOMPARE(baseline(label), baseline(field));
    QVERIFY(label->y() > 120);
    QCOMPARE(label->size(), label->sizeHint());
    QCOMPARE(label->palette().color(QPalette::Window), QColor("white"));

    // A field placed without a width is 20 average characters wide.
    kit::TextVar search;
    QLineEdit* natural = kit::text_box(w.root, search, QStringLiteral("Search"), {200, 10});
    QCOMPARE(natural->width(), 20 * natural->fontMetrics().averageCharWidth() + 8);

    kit::ChoiceVar gender;
    QComboBox* box = kit::choice_row(w.root, gender, QStringLiteral("Gender"), {350, 150},
                                     {500, 150, 180}, {"Select", "Male", "Femal", "Other"});
    QCOMPARE(gender.get(), std::string("Select"));  // starts at its first choice
    QCOMPARE(box->accessibleName(), QString("Gender"));
    QVERIFY(box->lineEdit()->isReadOnly());
    QCOMPARE(box->lineEdit()->alignment(), Qt::AlignCenter);
    gender.set("Unknown");  // a loaded text that is not a choice still shows
    QCOMPARE(gender.get(), std::string("Unknown"));

    QPlainTextEdit* area =
        kit::area_row(w.root, QStringLiteral("Address"), {50, 200}, {180, 200, 460, 120});
    QCOMPARE(area->geometry(), QRect(180, 200, 460, 120));
    QCOMPARE(area->accessibleName(), QString("Address"));
    QVERIFY(!area->tabChangesFocus());
    QCOMPARE(kit::area_value(area), std::string("\n"));
}

void ScreenKitTest::action_buttons_take_their_kinds_colour() {
    Window w;
    std::vector<QString> ran;
    const auto buttons = kit::button_row(w.root, {180, 370}, {110, 35}, 120,
                                         {{kit::Action::Save, [&] { ran.push_back("add"); }},
                                          {kit::Action::Update, [&] { ran.push_back("update"); }},
                                          {kit::Action::Delete, [&] { ran.push_back("delete"); }},
                                          {kit::Action::Clear, [&] { ran.push_back("clear"); }}});
    QCOMPARE(buttons.size(), std::size_t(4));
    const QStringList texts = {"Save", "Update", "Delete", "Clear"};
    const QStringList colours = {"#2196f3", "#4caf50", "#f44336", "#607d8b"};
    for (int i = 0; i < 4; ++i) {
        QPushButton* b = buttons[static_cast<std::size_t>(i)];
        QCOMPARE(b->geometry(), QRect(180 + 120 * i, 370, 110, 35));
        QCOMPARE(b->text(), texts[i]);
        QVERIFY(sheet_of(b).contains("background-color: " + colours[i]));
        QVERIFY(sheet_of(b).contains("color: white"));
        QCOMPARE(b->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(b->font().pointSize(), 15);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    QCOMPARE(ran, (std::vector<QString>{"add", "update", "delete", "clear"}));
    QCOMPARE(kit::action_colour(kit::Action::Search), QString("#4caf50"));
}

void ScreenKitTest::record_panel_has_both_scroll_bars_always() {
    Window w;
    std::vector<Row> clicked;
    kit::RecordTable* table = kit::record_panel(
        w.root, {660, 120, 360, 350}, {{"sid", "Store ID.", 90}, {"store_name", "Store Name", 100}},
        [&](const Row& row) { clicked.push_back(row); });
    auto* frame = qobject_cast<QFrame*>(table->parentWidget());
    QVERIFY(frame != nullptr);
    QCOMPARE(frame->geometry(), QRect(660, 120, 360, 350));
    QCOMPARE(frame->frameWidth(), 3);
    QCOMPARE(table->geometry(), QRect(3, 3, 354, 344));
    QCOMPARE(table->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(table->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    table->refill({{"1", "Mart", "extra"}, {"007", "Shop"}});
    ims::test::click_row(table, 1);
    QCOMPARE(clicked, (std::vector<Row>{{"007", "Shop"}}));
    ims::test::release_on_header(table);  // the focused row again
    QCOMPARE(clicked.size(), std::size_t(2));
    QCOMPARE(clicked.back(), (Row{"007", "Shop"}));

    // Spanning the window's width down to its bottom edge.
    kit::RecordTable* wide =
        kit::record_panel(w.root, {0, 350, kit::kFill, 150}, {{"eid", "EMP ID", 90}}, {});
    QCOMPARE(wide->parentWidget()->geometry(), QRect(0, 350, 1040, 150));
}

void ScreenKitTest::db_action_opens_before_its_guard() {
    ShopFolder shop(ShopFolder::Pictures);
    Window w;
    bool ran = false;
    {
        // A connection that cannot be opened: the silent abandon, one line, no dialog.
        QVERIFY(QDir().mkdir("ims.db"));
        ims::test::StderrCapture err;
        kit::db_action(w.root, shop.shop(), "test action", [&](Connection&) { ran = true; });
        const QString line = err.text();
        QVERIFY(!ran);
        QVERIFY(shop.dialogs.calls.empty());
        QVERIFY(line.startsWith("ims: test action: "));
        QCOMPARE(line.count('\n'), 1);
        QVERIFY(QDir().rmdir("ims.db"));
    }
    // A statement that fails inside: the database error report on the owner.
    kit::db_action(w.root, shop.shop(), "test action", [&](Connection& db) {
        ran = true;
        (void)ims::fetch_rows(db, ims::Table::category);
    });
    QVERIFY(ran);
    ims::test::expect_one_dialog(shop.dialogs, w.root, ims::test::DialogCall::Error, "Error",
                                 "Error due to : no such table: category");
}

QTEST_MAIN(ScreenKitTest)
#include "test_screen_kit.moc"

// What an administrator or a cashier reads: no field's text lies under a control made after it,
// on any window; record tables share their width among their columns, draw every row one line
// high with its line breaks as a mark, and run their horizontal scroll bar along the whole
// bottom edge; a value the program sets shows from its start; a drop-down's list is as wide as
// its longest choice.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHash>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "admin/category.h"
#include "admin/dashboard.h"
#include "admin/employee.h"
#include "admin/product.h"
#include "admin/store.h"
#include "admin/supplier.h"
#include "data/passwords.h"
#include "data/shop_make.h"
#include "kit/look.h"
#include "kit/record_table.h"
#include "kit/windows.h"
#include "pos/billing.h"
#include "shell/login.h"
#include "support/screens.h"
#include "support/shop.h"

using namespace ims;
using ims::test::click_row;
using ims::test::Desk;
using ims::test::ScreenWindow;
using ims::test::ShopFolder;
using ims::test::Till;

namespace {

const std::string kLongCategory = "Frozen Food and Chilled Desserts (Seasonal)";
const std::string kLongName = "Vanilla Ice Cream Family Tub, Two Litres";
const std::string kAddress = "12 Long Road\nFlat 4\nNear the Station\nBigtown 560001\n";

// A shop whose records hold long and multi-line values, as a real one does.
void fill(ShopFolder& shop) {
    auto db = shop.db();
    SQLite::Statement add_employee(
        db,
        "INSERT INTO employee VALUES ('1002', 'Anand Kumar Raghunathan',"
        " 'anand.kumar@partner-shop.example.com', 'Male', '9876543210', '01/02/1990',"
        " '05/06/2020', '', 'Admin', ?, '25000')");
    add_employee.bind(1, kAddress);
    add_employee.exec();
    db.exec(
        "INSERT INTO supplier VALUES ('24317874', 'Acme Wholesale Foods and Provisions', '0117 "
        "555',"
        " 'Delivers every\nMonday and Thursday\n')");
    SQLite::Statement add_category(db, "INSERT INTO category (name) VALUES (?)");
    add_category.bind(1, kLongCategory);
    add_category.exec();
    db.exec("INSERT INTO category (name) VALUES ('Soap')");
    SQLite::Statement add_product(
        db,
        "INSERT INTO product (Category, Supplier, name, price, qty, status)"
        " VALUES (?, 'Acme Wholesale Foods and Provisions', ?, '1003.50', '1003', 'Active')");
    add_product.bind(1, kLongCategory);
    add_product.bind(2, kLongName);
    add_product.exec();
}

// Every window of the system, opened as its user opens it, each handed to `visit` in turn; the
// billing window with the products of `cart` in its cart, two of each.
void for_every_window(const std::function<void(QWidget* window, const QString& name)>& visit,
                      const std::vector<std::string>& cart = {"1"}) {
    {
        Login_System* login = start_login_window(ShopFolder::current_shop());
        QPointer<QWidget> root = login->root;
        visit(root, QStringLiteral("login"));
        delete root.data();
    }
    {
        Till till;
        for (const std::string& pid : cart) till.sell(pid, QStringLiteral("2"));
        visit(till.root, QStringLiteral("billing"));
    }
    Desk desk;
    visit(desk.root, QStringLiteral("dashboard"));
    IMS* d = desk.dashboard;
    const struct {
        QPushButton* button;
        const char* name;
    } screens[] = {{d->btn_store, "store"},       {d->btn_employee, "employee"},
                   {d->btn_supplier, "supplier"}, {d->btn_category, "category"},
                   {d->btn_product, "product"},   {d->btn_sales, "sales"}};
    for (const auto& s : screens) {
        QTest::mouseClick(s.button, Qt::LeftButton);
        visit(d->new_win, QString::fromLatin1(s.name));
    }
}

QRect in_window(const QWidget* w, const QRect& r) {
    return r.translated(w->mapTo(w->window(), QPoint(0, 0)));
}

// The part of w that its ancestors leave visible, in window coordinates.
QRect visible_part(const QWidget* w) {
    QRect r = in_window(w, w->rect());
    for (const QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        r &= in_window(p, p->rect());
    return r & w->window()->rect();
}

// Where a field draws its text, in window coordinates.
QRect text_area(const QWidget* field) {
    if (auto* area = qobject_cast<const QPlainTextEdit*>(field))
        return in_window(area->viewport(), area->viewport()->rect());
    auto* edit = qobject_cast<const QLineEdit*>(field);
    // As QLineEdit lays its text out when it paints.
    QStyleOptionFrame opt;
    opt.initFrom(edit);
    opt.rect = edit->contentsRect();
    opt.lineWidth =
        edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    const QRect r = edit->style()->subElementRect(QStyle::SE_LineEditContents, &opt, edit);
    return in_window(edit, r.marginsRemoved(edit->textMargins()));
}

// Whether w is drawn over field: of the two children of their nearest common ancestor that hold
// them, w's comes later (the order of creation, unless raised).
bool drawn_over(const QWidget* w, const QWidget* field) {
    QList<const QWidget*> wa;
    QList<const QWidget*> fa;
    for (const QWidget* p = w; p; p = p->parentWidget()) wa.prepend(p);
    for (const QWidget* p = field; p; p = p->parentWidget()) fa.prepend(p);
    qsizetype k = 0;
    while (k < wa.size() && k < fa.size() && wa[k] == fa[k]) ++k;
    if (k == 0 || k == wa.size() || k == fa.size()) return false;  // one holds the other
    const QObjectList& order = wa[k - 1]->children();
    return order.indexOf(wa[k]) > order.indexOf(fa[k]);
}

QString describe(const QWidget* w) {
    QString text;
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
    if (text.isEmpty()) text = w->accessibleName();
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), text);
}

// The row a text stands on inside r of the image: the row most of its columns' lowest dark
// pixel lies on (a descender reaches lower in a few columns only); -1 when r holds no text.
int baseline_in(const QImage& image, const QRect& r) {
    QHash<int, int> lowest;  // row -> columns whose lowest dark pixel is on it
    const QRect inside = r & image.rect();
    for (int x = inside.left(); x <= inside.right(); ++x)
        for (int y = inside.bottom(); y >= inside.top(); --y)
            if (qGray(image.pixel(x, y)) < 110) {
                ++lowest[y];
                break;
            }
    int best = -1;
    for (auto it = lowest.cbegin(); it != lowest.cend(); ++it)
        if (best < 0 || it.value() > lowest.value(best) ||
            (it.value() == lowest.value(best) && it.key() > best))
            best = it.key();
    return best;
}

// The record tables of a window.
QList<kit::RecordTable*> tables_of(QWidget* window) {
    return window->findChildren<kit::RecordTable*>();
}

// The width a heading needs to show its text whole.
int heading_needs(const kit::RecordTable* table, int column) {
    const QHeaderView* header = table->header();
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    return header->fontMetrics().horizontalAdvance(
               table->model()->headerData(column, Qt::Horizontal).toString()) +
           2 * margin;
}

std::vector<int> section_sizes(const kit::RecordTable* table) {
    std::vector<int> out;
    for (int i = 0; i < table->header()->count(); ++i)
        out.push_back(table->header()->sectionSize(i));
    return out;
}

// The width the widest of a column's values takes as drawn (of the first rows, as the table
// looks at), its cell's margins left out.
int widest_value(const kit::RecordTable* table, std::size_t column) {
    const QFontMetrics m(table->font());
    int widest = 0;
    const TextRows& rows = table->rows();
    for (std::size_t r = 0; r < std::min<std::size_t>(rows.size(), 500); ++r)
        if (column < rows.width(r))
            widest = std::max(widest, m.horizontalAdvance(kit::one_line(QString::fromStdString(
                                          std::string(rows.cell(r, column))))));
    return widest;
}

// What a cell keeps beside its text as it draws it: a margin at both ends.
int cell_padding(const kit::RecordTable* table) {
    return 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
}

// The width a column needs to show its heading and its widest value whole.
int column_needs(const kit::RecordTable* table, std::size_t column) {
    return std::max(table->heading_width(int(column)),
                    widest_value(table, column) + cell_padding(table));
}

// The advance the widest of a column's values takes in the table's font, rounded up, measuring
// every value of the first rows as the table looks at them (their first 400 bytes); -1 when no
// row has a value there.
int widest_measured(const kit::RecordTable* table, std::size_t column) {
    const QFontMetricsF m(table->font());
    int widest = -1;
    const TextRows& rows = table->rows();
    for (std::size_t r = 0; r < std::min<std::size_t>(rows.size(), 500); ++r) {
        if (column >= rows.width(r)) continue;
        const std::string_view value = rows.cell(r, column).substr(0, 400);
        const QString text =
            kit::one_line(QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
        widest = std::max(widest, static_cast<int>(std::ceil(m.horizontalAdvance(text))));
    }
    return widest;
}

// What the table takes each column's values to need is the widest of them measured whole, with
// the same margins for every column: the table measures only those that may be the widest.
void check_value_needs(const kit::RecordTable* table, const QString& where) {
    const std::vector<int>& needs = table->value_needs();
    if (needs.empty() && table->rows().empty()) return;  // never filled
    QCOMPARE(needs.size(), table->columns().size());
    std::optional<int> margins;
    for (std::size_t i = 0; i < needs.size(); ++i) {
        const int widest = widest_measured(table, i);
        const QString column = where + ": " + table->columns()[i].heading;
        if (widest < 0) {
            QVERIFY2(needs[i] == 0, qPrintable(column));
            continue;
        }
        if (!margins) margins = needs[i] - widest;
        QVERIFY2(needs[i] - widest == *margins,
                 qPrintable(column + QStringLiteral(": needs %1, widest %2, margins %3")
                                         .arg(needs[i])
                                         .arg(widest)
                                         .arg(*margins)));
    }
    if (margins) QVERIFY2(*margins >= cell_padding(table) + 1, qPrintable(where));
}

// The columns share the table's width: every heading shows whole. With no rows, the columns
// above their heading's width keep the proportions of the widths given, and together they fill
// the width exactly. With rows (see kit::share_columns):
//  - when every column's need fits, each shows its values whole, together they fill the width,
//    and the spare follows the given widths: every column with more than its need has the same
//    part of its given width, and no column has less than that part;
//  - otherwise no column has more than its need; the table is wider than its width only when
//    the names and values show whole with the free text at its headings' width, or every column
//    is at its heading's width; the free text is at its headings' width before a name or value
//    shows cut; a cut name has at least the part of its given width any whole name or value
//    needs; a cut value has more than its heading's width only when every name shows whole.
void check_shared(const kit::RecordTable* table, const QString& where) {
    check_value_needs(table, where);
    if (QTest::currentTestFailed()) return;
    if (!table->rows().empty()) {
        using kit::Holds;
        const std::vector<int> widths = section_sizes(table);
        const auto& columns = table->columns();
        const int room = table->viewport()->width();
        const std::size_t n = widths.size();
        // The kit measures a value's width in fractions of a pixel, rounded up, and one more.
        const int slack = 2;
        std::vector<int> needs(n);
        bool all_whole = true;
        bool all_at_headings = true;
        int sum = 0;
        int whole_names_and_values = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const QString column = where + ": " + columns[i].heading;
            QVERIFY2(widths[i] >= heading_needs(table, int(i)), qPrintable(column + " heading"));
            needs[i] = column_needs(table, i);
            all_whole = all_whole && widths[i] >= needs[i];
            all_at_headings = all_at_headings && widths[i] == table->heading_width(int(i));
            sum += widths[i];
            if (columns[i].holds != Holds::text) whole_names_and_values += needs[i];
        }
        const auto describe_widths = [&] {
            QString text = where + ":";
            for (std::size_t i = 0; i < n; ++i)
                text += QStringLiteral(" %1 %2 (needs %3, given %4)")
                            .arg(columns[i].heading)
                            .arg(widths[i])
                            .arg(needs[i])
                            .arg(columns[i].width);
            return text;
        };
        // a / given a <= b / given b, but for the rounding of each to whole pixels.
        const auto part_at_most = [&](double a, std::size_t i, double b, std::size_t j) {
            return a * columns[j].width <=
                   b * columns[i].width + columns[i].width + columns[j].width;
        };
        if (all_whole && sum <= room) {
            QVERIFY2(sum == room, qPrintable(describe_widths()));
            for (std::size_t i = 0; i < n; ++i) {
                if (widths[i] <= needs[i] + slack) continue;  // at its need: no spare
                for (std::size_t j = 0; j < n; ++j)
                    QVERIFY2(part_at_most(widths[i], i, widths[j], j),
                             qPrintable(describe_widths()));
            }
            return;
        }
        for (std::size_t i = 0; i < n; ++i)
            QVERIFY2(widths[i] <= std::max(needs[i] + slack, table->heading_width(int(i))),
                     qPrintable(describe_widths()));
        if (sum > room) {
            bool names_and_values_whole_text_at_headings = true;
            for (std::size_t i = 0; i < n; ++i)
                names_and_values_whole_text_at_headings =
                    names_and_values_whole_text_at_headings &&
                    (columns[i].holds == Holds::text ? widths[i] == table->heading_width(int(i))
                                                     : widths[i] >= needs[i]);
            QVERIFY2(all_at_headings || names_and_values_whole_text_at_headings,
                     qPrintable(describe_widths()));
            QVERIFY2(all_at_headings || whole_names_and_values <= room,
                     qPrintable(describe_widths()));
        } else {
            QVERIFY2(sum == room, qPrintable(describe_widths()));
        }
        bool names_whole = true;
        for (std::size_t i = 0; i < n; ++i)
            if (columns[i].holds == Holds::names)
                names_whole = names_whole && widths[i] >= needs[i];
        for (std::size_t i = 0; i < n; ++i) {
            if (widths[i] >= needs[i] || columns[i].holds == Holds::text) continue;  // whole
            for (std::size_t j = 0; j < n; ++j) {
                if (columns[j].holds == Holds::text)
                    QVERIFY2(widths[j] == table->heading_width(int(j)),
                             qPrintable(describe_widths()));
                else if (columns[i].holds == Holds::names && widths[j] >= needs[j] &&
                         needs[j] > table->heading_width(int(j)))
                    QVERIFY2(part_at_most(needs[j], j, widths[i] + slack, i),
                             qPrintable(describe_widths()));
            }
            if (columns[i].holds == Holds::values && widths[i] > table->heading_width(int(i)))
                QVERIFY2(names_whole, qPrintable(describe_widths()));
        }
        return;
    }
    const std::vector<int> widths = section_sizes(table);
    const auto& columns = table->columns();
    const int room = table->viewport()->width();
    int sum = 0;
    bool all_at_least = true;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const int needs = heading_needs(table, static_cast<int>(i));
        QVERIFY2(widths[i] >= needs, qPrintable(QStringLiteral("%1: column %2 is %3 wide, its "
                                                               "heading needs %4")
                                                    .arg(where, columns[i].heading)
                                                    .arg(widths[i])
                                                    .arg(needs)));
        sum += widths[i];
        all_at_least = all_at_least && widths[i] == table->heading_width(static_cast<int>(i));
    }
    if (!all_at_least)
        QVERIFY2(sum == room, qPrintable(QStringLiteral("%1: columns %2 wide in a table of %3")
                                             .arg(where)
                                             .arg(sum)
                                             .arg(room)));
    // Shrunk or widened: pairwise a / b == given a / given b, but for the rounding of each to
    // whole pixels.
    for (std::size_t i = 0; i < widths.size(); ++i) {
        for (std::size_t j = 0; j < widths.size(); ++j) {
            if (widths[i] == table->heading_width(int(i)) ||
                widths[j] == table->heading_width(int(j)))
                continue;
            const double a = double(widths[i]) * columns[j].width;
            const double b = double(widths[j]) * columns[i].width;
            QVERIFY2(std::abs(a - b) <= columns[i].width + columns[j].width,
                     qPrintable(QStringLiteral("%1: %2 is %3 (given %4), %5 is %6 (given %7)")
                                    .arg(where, columns[i].heading)
                                    .arg(widths[i])
                                    .arg(columns[i].width)
                                    .arg(columns[j].heading)
                                    .arg(widths[j])
                                    .arg(columns[j].width)));
        }
    }
}

// The ink (pixels darker than the background) of one cell, as drawn.
QRect ink(const QImage& image, const QRect& cell) {
    QRect found;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x)
            if (qGray(image.pixel(x, y)) < 128) found |= QRect(x, y, 1, 1);
    return found;
}

// What a tooltip shows, as plain text. The places where a word too long for a line may wrap
// are zero-width spaces, which show as nothing.
QString shown_text(const QString& tooltip) {
    QTextDocument doc;
    doc.setHtml(tooltip);
    return doc.toPlainText().remove(QChar(0x200B));
}

// The tooltip's window on screen, while one shows.
QWidget* tooltip_window() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("qtooltip_label") && w->isVisible()) return w;
    return nullptr;
}

// The tooltip that hovering over a cell shows; empty when none shows.
QString tooltip_over(kit::RecordTable* table, int row, int column) {
    QToolTip::hideText();
    QTest::qWait(1);
    const QRect cell = table->visualRect(table->model()->index(row, column));
    QHelpEvent hover(QEvent::ToolTip, cell.center(), table->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(table->viewport(), &hover);
    return QToolTip::isVisible() ? shown_text(QToolTip::text()) : QString();
}

}  // namespace

class ReadableTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { init_crypto(); }
    void no_field_lies_under_a_later_control();
    void every_record_table_shares_its_width();
    void the_demo_shop_s_names_show_whole();
    void columns_share_the_width_data();
    void columns_share_the_width();
    void the_sharing_rule_data();
    void the_sharing_rule();
    void the_user_widens_a_column_and_scrolls();
    void horizontal_scroll_bar_runs_along_the_whole_bottom_edge();
    void line_breaks_show_as_a_mark_data();
    void line_breaks_show_as_a_mark();
    void rows_are_one_line_high_and_centred();
    void a_cell_not_shown_whole_has_its_value_as_tooltip();
    void a_long_value_s_tooltip_wraps_within_the_screen();
    void values_set_by_the_program_show_from_their_start();
    void labels_stand_on_their_fields_line();
    void drop_down_lists_open_as_wide_as_their_longest_choice();
};

void ReadableTest::no_field_lies_under_a_later_control() {
    ShopFolder shop;
    fill(shop);
    int fields = 0;
    for_every_window([&](QWidget* window, const QString& name) {
        QList<QWidget*> texts;
        for (QLineEdit* e : window->findChildren<QLineEdit*>()) texts << e;
        for (QPlainTextEdit* a : window->findChildren<QPlainTextEdit*>()) texts << a;
        for (QWidget* field : texts) {
            if (!field->isVisibleTo(window)) continue;
            ++fields;
            const QRect area = text_area(field) & visible_part(field);
            for (QWidget* w : window->findChildren<QWidget*>()) {
                if (w->isWindow() || !w->isVisibleTo(window) || !drawn_over(w, field)) continue;
                const QRect over = visible_part(w) & area;
                if (!over.isEmpty())
                    QFAIL(qPrintable(QStringLiteral("%1: %2 lies over %3 x %4 of the text of %5")
                                         .arg(name, describe(w))
                                         .arg(over.width())
                                         .arg(over.height())
                                         .arg(describe(field))));
            }
        }
    });
    QVERIFY(fields >= 30);
}

void ReadableTest::every_record_table_shares_its_width() {
    ShopFolder shop;
    fill(shop);
    int tables = 0;
    for_every_window([&](QWidget* window, const QString& name) {
        for (kit::RecordTable* table : tables_of(window)) {
            ++tables;
            const QString where = name + QLatin1Char(' ') + table->accessibleName();
            check_shared(table, where);
            // Every name and value lies inside the table: only free text reaches past its right
            // edge, and the scroll bar reaches the end of the last column.
            QHeaderView* header = table->header();
            int end = 0;
            for (int c = 0; c < header->count(); ++c) {
                if (table->columns()[std::size_t(c)].holds != kit::Holds::text)
                    QVERIFY2(header->sectionViewportPosition(c) + header->sectionSize(c) <=
                                 table->viewport()->width(),
                             qPrintable(where + ": " + table->columns()[std::size_t(c)].heading));
                end += header->sectionSize(c);
            }
            QCOMPARE(table->horizontalScrollBar()->maximum(),
                     std::max(0, end - table->viewport()->width()));
        }
    });
    QCOMPARE(tables, 7);  // the till's two, and one in each of five screens
}

// The demo shop as ims-setup --demo makes it, with its longest product name in the till's cart:
// at each window's own size, every name and every other value but free text shows whole in
// every table (its column at least as wide as its text in the table's font and the cell's
// margins), and the columns share the table's width by the rule.
void ReadableTest::the_demo_shop_s_names_show_whole() {
    ShopFolder shop(ShopFolder::Pictures);
    NewShop demo;
    demo.folder = QFile::encodeName(shop.path()).toStdString();
    demo.demo = true;
    demo.program_folder = demo.folder;
    make_shop(demo, [] { return std::string(); });
    {
        // A bill of the day, for the takings window.
        Till till;
        for (const char* pid : {"1", "2", "11"}) till.sell(pid, QStringLiteral("1"));
        till.customer(QStringLiteral("Alice"), QStringLiteral("0161 555 0199"));
        till.generate();
        QVERIFY2(shop.dialogs.calls.size() == 1, qPrintable(shop.dialogs.last().text));
    }
    QStringList tables;
    int names = 0;
    int cut = 0;
    const auto check = [&](QWidget* window, const QString& name) {
        for (kit::RecordTable* table : tables_of(window)) {
            const QString where = name + QLatin1Char(' ') + table->accessibleName();
            QVERIFY2(!table->rows().empty(), qPrintable(where));
            tables << where;
            check_shared(table, where);
            for (std::size_t c = 0; c < table->columns().size(); ++c) {
                const kit::Column& column = table->columns()[c];
                if (column.holds == kit::Holds::text) continue;
                if (column.holds == kit::Holds::names) ++names;
                const int width = table->header()->sectionSize(int(c));
                QVERIFY2(widest_value(table, c) + cell_padding(table) <= width,
                         qPrintable(QStringLiteral("%1: %2 is %3 wide, its longest takes %4")
                                        .arg(where, column.heading)
                                        .arg(width)
                                        .arg(widest_value(table, c))));
            }
            // Free text that does not show whole, scrolled into view, has its whole value in
            // its tooltip.
            const QFontMetrics metrics(table->font());
            for (std::size_t r = 0; r < table->rows().size(); ++r) {
                for (std::size_t c = 0; c < table->columns().size(); ++c) {
                    const QString value =
                        QString::fromStdString(std::string(table->rows().cell(r, c)));
                    const QString lines = value.endsWith('\n') ? value.chopped(1) : value;
                    const int width = table->header()->sectionSize(int(c));
                    if (!lines.contains('\n') &&
                        metrics.horizontalAdvance(value) + cell_padding(table) <= width)
                        continue;
                    const QModelIndex cell = table->model()->index(int(r), int(c));
                    table->scrollTo(cell);
                    QCOMPARE(tooltip_over(table, int(r), int(c)), lines);
                    ++cut;
                }
            }
            table->horizontalScrollBar()->setValue(0);
        }
    };
    for_every_window(check, {"1", "2", "11"});
    Desk desk;
    QTest::mouseClick(desk.dashboard->btn_takings, Qt::LeftButton);
    check(desk.dashboard->new_win, QStringLiteral("takings"));
    QCOMPARE(tables,
             QStringList({"billing All Products", "billing Cart", "store Store Details",
                          "employee Employee Details", "supplier Supplier Details",
                          "category Manage Product Category", "product Manage Product Details",
                          "takings Takings per day", "takings Products sold"}));
    QCOMPARE(names, 8);
    QCOMPARE(cut, 4);  // the suppliers' descriptions and the store's address
    QToolTip::hideText();
}

void ReadableTest::columns_share_the_width_data() {
    QTest::addColumn<QStringList>("headings");
    QTest::addColumn<QList<int>>("given");  // in hundredths of the table's width
    QTest::addColumn<QList<int>>("expected");
    // -1: the width the heading needs, -2: an equal part of the rest of the table's width, -3:
    // its given width scaled as all are to the table's width.
    QTest::newRow("short: widened in proportion")
        << QStringList{"A", "B", "C"} << QList<int>{10, 30, 10} << QList<int>{-3, -3, -3};
    QTest::newRow("exact") << QStringList{"A", "B"} << QList<int>{40, 60} << QList<int>{40, 60};
    QTest::newRow("twice as wide: halved")
        << QStringList{"A", "B", "C"} << QList<int>{50, 100, 50} << QList<int>{25, 50, 25};
    QTest::newRow("too wide, a heading holds its width")
        << QStringList{"A", "Quantity in stock"} << QList<int>{198, 2} << QList<int>{-2, -1};
    QTest::newRow("narrower than its heading: widened to it")
        << QStringList{"A", "Quantity in stock", "C"} << QList<int>{20, 1, 20}
        << QList<int>{-2, -1, -2};
}

void ReadableTest::columns_share_the_width() {
    QFETCH(QStringList, headings);
    QFETCH(QList<int>, given);
    QFETCH(QList<int>, expected);
    QWidget window;
    window.resize(700, 300);
    kit::Panel* panel = kit::panel(&window, 3, 10, 10, 600, 200);
    // The table's width is known only once it is laid out: build, measure, build again.
    const int room = [&] {
        auto* probe = new kit::RecordTable(panel, {{"a", "A", 10}}, nullptr);
        window.show();
        const int w = probe->viewport()->width();
        delete probe;
        return w;
    }();
    std::vector<kit::Column> columns;
    for (qsizetype i = 0; i < headings.size(); ++i)
        columns.push_back({QString::number(i), headings[i], given[i] * room / 100});
    auto* table = new kit::RecordTable(panel, columns, nullptr);
    table->show();
    QCOMPARE(table->viewport()->width(), room);
    int given_sum = 0;
    for (const kit::Column& c : columns) given_sum += c.width;
    const auto scaled = [&](qsizetype i) {
        return int(std::lround(double(columns[std::size_t(i)].width) * room / given_sum));
    };
    int rest = room;
    for (qsizetype i = 0; i < expected.size(); ++i)
        if (expected[i] != -2)
            rest -= expected[i] == -1   ? table->heading_width(int(i))
                    : expected[i] == -3 ? scaled(i)
                                        : expected[i] * room / 100;
    const auto parts = std::max<qsizetype>(1, expected.count(-2));
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const int want = expected[i] == -1   ? table->heading_width(int(i))
                         : expected[i] == -2 ? int(rest / parts)
                         : expected[i] == -3 ? scaled(i)
                                             : expected[i] * room / 100;
        QVERIFY2(std::abs(table->header()->sectionSize(int(i)) - want) <= 1,
                 qPrintable(QStringLiteral("column %1: %2 wide, not %3 (table %4)")
                                .arg(i)
                                .arg(table->header()->sectionSize(int(i)))
                                .arg(want)
                                .arg(room)));
    }
    check_shared(table, QString::fromLatin1(QTest::currentDataTag()));
}

// The rule itself, on columns given as (given width, heading's need, widest value's need, what
// they hold: 0 values, 1 names, 2 free text).
void ReadableTest::the_sharing_rule_data() {
    QTest::addColumn<int>("room");
    QTest::addColumn<QList<int>>("columns");  // four numbers a column
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("every need fits exactly")
        << 300 << QList<int>{100, 30, 50, 0, 100, 30, 50, 0, 100, 30, 200, 1}
        << QList<int>{50, 50, 200};
    QTest::newRow("the spare follows the given widths, a wide need kept")
        << 400 << QList<int>{100, 30, 50, 0, 100, 30, 50, 0, 100, 30, 200, 1}
        << QList<int>{100, 100, 200};
    QTest::newRow("the spare in proportion")
        << 600 << QList<int>{10, 5, 20, 0, 30, 5, 20, 0, 10, 5, 20, 0} << QList<int>{120, 360, 120};
    QTest::newRow("no rows: the given widths, scaled")
        << 600 << QList<int>{10, 5, 0, 0, 30, 5, 0, 0, 10, 5, 0, 0} << QList<int>{120, 360, 120};
    QTest::newRow("free text takes what the names and values leave")
        << 400 << QList<int>{90, 64, 64, 0, 100, 85, 130, 1, 100, 96, 96, 0, 100, 59, 170, 2}
        << QList<int>{64, 130, 96, 110};
    QTest::newRow("free text at its heading past the edge, the rest whole")
        << 338 << QList<int>{90, 64, 64, 0, 100, 85, 130, 1, 100, 96, 96, 0, 100, 59, 170, 2}
        << QList<int>{64, 130, 96, 59};
    QTest::newRow("short values whole, the name first of the cut")
        << 400 << QList<int>{90,  40, 40,  0,  100, 70, 280, 0,  100, 70,
                             240, 0,  100, 50, 260, 1,  100, 50, 60,  0}
        << QList<int>{40, 70, 70, 160, 60};
    QTest::newRow("cut names share in proportion, free text at its heading")
        << 300 << QList<int>{100, 40, 400, 1, 200, 40, 400, 1, 100, 60, 300, 2}
        << QList<int>{80, 160, 60};
    QTest::newRow("only headings fit past the edge")
        << 100 << QList<int>{50, 60, 80, 0, 50, 70, 90, 1} << QList<int>{60, 70};
}

void ReadableTest::the_sharing_rule() {
    QFETCH(int, room);
    QFETCH(QList<int>, columns);
    QFETCH(QList<int>, expected);
    std::vector<kit::ColumnRoom> given;
    for (qsizetype i = 0; i + 3 < columns.size(); i += 4)
        given.push_back(
            {columns[i], columns[i + 1], columns[i + 2], static_cast<kit::Holds>(columns[i + 3])});
    const std::vector<int> widths = kit::share_columns(given, room);
    QCOMPARE(QList<int>(widths.begin(), widths.end()), expected);
}

void ReadableTest::the_user_widens_a_column_and_scrolls() {
    ShopFolder shop;
    fill(shop);
    ScreenWindow<productClass> w;
    kit::RecordTable* table = w.screen->product_table;
    const int room = table->viewport()->width();
    const std::vector<int> shared = section_sizes(table);
    QCOMPARE(table->horizontalScrollBar()->maximum(), 0);  // all columns in view

    ims::test::drag_column_edge(table, 3, 150);  // Name
    QCOMPARE(table->header()->sectionSize(3), shared[3] + 150);
    QTRY_COMPARE(table->horizontalScrollBar()->maximum(), 150);
    table->horizontalScrollBar()->setValue(150);
    const int last = table->header()->count() - 1;
    QCOMPARE(table->header()->sectionViewportPosition(last) + table->header()->sectionSize(last),
             room);

    // The widths are the user's now: a table that changes size keeps them.
    table->parentWidget()->resize(table->parentWidget()->width() - 40,
                                  table->parentWidget()->height());
    QCOMPARE(table->header()->sectionSize(3), shared[3] + 150);
    QCOMPARE(table->header()->sectionSize(0), shared[0]);
}

void ReadableTest::horizontal_scroll_bar_runs_along_the_whole_bottom_edge() {
    ShopFolder shop;
    fill(shop);
    int tables = 0;
    for_every_window([&](QWidget* window, const QString& name) {
        for (kit::RecordTable* table : tables_of(window)) {
            ++tables;
            const QString where = name + QLatin1Char(' ') + table->accessibleName();
            QScrollBar* across = table->horizontalScrollBar();
            QScrollBar* down = table->verticalScrollBar();
            QVERIFY(across->isVisibleTo(window) && down->isVisibleTo(window));
            const QRect inner = in_window(table, table->contentsRect());
            const QRect a = in_window(across, across->rect());
            const QRect d = in_window(down, down->rect());
            QVERIFY2(a.left() == inner.left() && a.right() == inner.right() &&
                         a.bottom() == inner.bottom(),
                     qPrintable(QStringLiteral("%1: the horizontal bar lies at %2..%3 x %4, the "
                                               "table's inside at %5..%6 x %7")
                                    .arg(where)
                                    .arg(a.left())
                                    .arg(a.right())
                                    .arg(a.bottom())
                                    .arg(inner.left())
                                    .arg(inner.right())
                                    .arg(inner.bottom())));
            QCOMPARE(d.right(), inner.right());
            QCOMPARE(d.top(), inner.top());
            QCOMPARE(d.bottom(), a.top() - 1);
        }
    });
    QCOMPARE(tables, 7);
}

void ReadableTest::line_breaks_show_as_a_mark_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("shown");
    const QString m = kit::kLineBreakMark;
    QTest::newRow("one line") << "12 Long Road"
                              << "12 Long Road";
    QTest::newRow("LF") << "a\nb"
                        << "a" + m + "b";
    QTest::newRow("CR LF, one break") << "a\r\nb"
                                      << "a" + m + "b";
    QTest::newRow("CR") << "a\rb"
                        << "a" + m + "b";
    QTest::newRow("LF CR, two breaks") << "a\n\rb"
                                       << "a" + m + m + "b";
    QTest::newRow("line separator") << QString("a") + QChar(0x2028) + "b"
                                    << "a" + m + "b";
    QTest::newRow("paragraph separator") << QString("a") + QChar(0x2029) + "b"
                                         << "a" + m + "b";
    // A multi-line area's value ends in one line break of its own, which the area never shows.
    QTest::newRow("the area's final break") << "Bigtown\n"
                                            << "Bigtown";
    QTest::newRow("breaks before it") << "a\nb\n\n"
                                      << "a" + m + "b" + m;
    QTest::newRow("blank lines") << "\n\n\n" << m + m;
    QTest::newRow("a final CR LF") << "a\r\n"
                                   << "a" + m;
    QTest::newRow("tab stays") << "a\tb"
                               << "a\tb";
}

void ReadableTest::line_breaks_show_as_a_mark() {
    QFETCH(QString, value);
    QFETCH(QString, shown);
    QCOMPARE(kit::one_line(value), shown);
}

void ReadableTest::rows_are_one_line_high_and_centred() {
    QWidget window;
    window.resize(700, 300);
    kit::Panel* panel = kit::panel(&window, 3, 10, 10, 600, 250);
    auto* table =
        new kit::RecordTable(panel, {{"a", "A", 100}, {"b", "B", 300}, {"c", "C", 100}}, nullptr);
    window.show();
    const QString value = QString::fromStdString(kAddress);
    const QString marked = kit::one_line(value);
    // The rows take the first row's height: a first row of several lines, then one of none.
    for (const Row& first : {Row{"x", kAddress, "y"}, Row{"", "", ""}}) {
        table->refill({first,
                       {"x", kAddress, "y"},
                       {"x", marked.toStdString(), "y"},
                       {"x", "one line", "y"}});
        const QFontMetrics fm = table->fontMetrics();
        const int height = table->visualRect(table->model()->index(0, 0)).height();
        QVERIFY2(
            height >= fm.height() && height < fm.height() + fm.lineSpacing(),
            qPrintable(QStringLiteral("rows %1 high, a line %2").arg(height).arg(fm.height())));
        for (int row = 1; row < 4; ++row)
            QCOMPARE(table->visualRect(table->model()->index(row, 1)).height(), height);

        const QImage drawn = table->viewport()->grab().toImage();
        for (int row = 1; row < 4; ++row) {
            const QRect line = table->visualRect(table->model()->index(row, 0)) |
                               table->visualRect(table->model()->index(row, 2));
            const QRect plain = ink(drawn, table->visualRect(table->model()->index(row, 0)));
            const QRect cell = ink(drawn, table->visualRect(table->model()->index(row, 1)));
            QVERIFY(!plain.isEmpty() && !cell.isEmpty());
            // Left-aligned, and centred in the row as the one-line cell beside it is.
            QVERIFY(cell.left() - table->visualRect(table->model()->index(row, 1)).left() < 8);
            QVERIFY2(std::abs(cell.center().y() - plain.center().y()) <= 2,
                     qPrintable(QStringLiteral("row %1: ink at %2..%3 beside %4..%5")
                                    .arg(row)
                                    .arg(cell.top())
                                    .arg(cell.bottom())
                                    .arg(plain.top())
                                    .arg(plain.bottom())));
            QVERIFY(std::abs(plain.center().y() - line.center().y()) <= 2);
        }
        // The value with line breaks is drawn as the same text with the marks in their place.
        const QRect with_breaks = table->visualRect(table->model()->index(1, 1));
        const QRect with_marks = table->visualRect(table->model()->index(2, 1));
        QCOMPARE(drawn.copy(with_breaks), drawn.copy(with_marks));
        // Only the drawing changes: the cell and a click hand over the value as stored.
        QCOMPARE(table->model()->index(1, 1).data().toString(), value);
        QCOMPARE(table->rows().row(1)[1], kAddress);
    }
}

void ReadableTest::a_cell_not_shown_whole_has_its_value_as_tooltip() {
    QWidget window;
    window.resize(700, 300);
    kit::Panel* panel = kit::panel(&window, 3, 10, 10, 600, 250);
    auto* table = new kit::RecordTable(panel, {{"a", "A", 100}, {"b", "B", 100}}, nullptr);
    window.show();
    const std::string rich = "<b>bold</b> & <a href=\"x\">link</a>\nsecond line";
    const std::string long_line(200, 'w');
    table->refill({{"short", kAddress}, {"fits", rich}, {long_line, "One line\n"}});

    // Shown whole: no tooltip, also for an area's value with its final line break.
    QCOMPARE(tooltip_over(table, 0, 0), QString());
    QCOMPARE(tooltip_over(table, 2, 1), QString());
    // The whole value, its lines as lines; its final line break makes no empty line.
    QCOMPARE(tooltip_over(table, 0, 1), QString::fromStdString(kAddress).chopped(1));
    // As plain text, whatever it holds.
    QCOMPARE(tooltip_over(table, 1, 1), QString::fromStdString(rich));
    // Cut at its column's edge.
    QCOMPARE(tooltip_over(table, 2, 0), QString::fromStdString(long_line));
    QToolTip::hideText();
}

void ReadableTest::a_long_value_s_tooltip_wraps_within_the_screen() {
    QWidget window;
    window.resize(700, 300);
    kit::Panel* panel = kit::panel(&window, 3, 10, 10, 600, 250);
    auto* table = new kit::RecordTable(panel, {{"a", "A", 100}, {"b", "B", 100}}, nullptr);
    window.show();
    QString words;  // a supplier's description of 3,000 words
    for (int i = 0; i < 3000; ++i) words += QStringLiteral("word%1 ").arg(i % 97);
    const QString word(400, QLatin1Char('w'));  // one word wider than the screen
    const QString lines = QStringLiteral("<b>one</b>\n  two\tthree\n\nfive\n");
    table->refill(
        std::vector<Row>{{words.toStdString(), word.toStdString()}, {"x", lines.toStdString()}});
    const int screen = window.screen()->availableGeometry().width();
    const int line = QFontMetrics(QToolTip::font()).lineSpacing();

    const QString shown = tooltip_over(table, 0, 0);
    QWidget* tip = tooltip_window();
    QVERIFY(tip);
    QVERIFY2(tip->width() <= screen, qPrintable(QString::number(tip->width())));
    // About 20 lines of it, from its start, then a mark that there is more.
    QVERIFY2(tip->height() <= (kit::kTooltipLines + 2) * line,
             qPrintable(QString::number(tip->height())));
    QVERIFY(tip->height() >= (kit::kTooltipLines - 2) * line);
    QVERIFY(shown.endsWith(QStringLiteral("\n\u2026")));
    QVERIFY(words.startsWith(shown.chopped(2).trimmed()));
    QVERIFY(shown.size() > 1000);

    // A word wider than the screen wraps inside itself, and shows whole.
    QCOMPARE(tooltip_over(table, 0, 1), word);
    QVERIFY(tooltip_window()->width() <= screen);

    // Lines, spaces, tabs and markup as they are; no empty line for the final line break.
    QCOMPARE(tooltip_over(table, 1, 1), lines.chopped(1));
    QToolTip::hideText();
}

void ReadableTest::values_set_by_the_program_show_from_their_start() {
    ShopFolder shop;
    fill(shop);
    {
        ScreenWindow<productClass> w;
        productClass* s = w.screen;
        click_row(s->product_table, 0);
        for (QLineEdit* shown : {s->var_name.widget(), s->var_cat.widget()->lineEdit(),
                                 s->var_sup.widget()->lineEdit()}) {
            QVERIFY2(shown->fontMetrics().horizontalAdvance(shown->text()) > shown->width(),
                     qPrintable(shown->text() + " " + QString::number(shown->width())));
            QVERIFY2(shown->cursorPosition() == 0, qPrintable(shown->text()));
        }
        QCOMPARE(s->var_cat.get(), kLongCategory);
        // A choice picked from the list shows from its start too.
        ims::test::choose(s->var_cat.widget(), QStringLiteral("Soap"));
        ims::test::choose(s->var_cat.widget(), QString::fromStdString(kLongCategory));
        QCOMPARE(s->var_cat.widget()->lineEdit()->cursorPosition(), 0);
    }
    {
        ScreenWindow<employeeClass> w;
        click_row(w.screen->EmployeeTable, 0);
        QCOMPARE(w.screen->var_email.widget()->cursorPosition(), 0);
        QCOMPARE(w.screen->var_email.get(), "anand.kumar@partner-shop.example.com");
    }
    Till till;
    till.pick("1");
    QCOMPARE(till.bill->var_pname.widget()->cursorPosition(), 0);
    QCOMPARE(till.bill->var_pname.get(), kLongName);
    // The calculator's display grows at its end as its keys are pressed: the end stays in view.
    till.press(QStringLiteral("12345678901234567890123456789+1"));
    QCOMPARE(till.display()->cursorPosition(), till.shown().size());
}

// Every label beside its field on the same line stands its text on the line the field's text
// stands on, on every window with form rows: found by looking at the drawn window.
void ReadableTest::labels_stand_on_their_fields_line() {
    ShopFolder shop;
    fill(shop);
    int rows = 0;
    QStringList problems;
    for_every_window([&](QWidget* window, const QString& name) {
        window->resize(1350, 700);
        QList<QWidget*> fields;
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(window) || qobject_cast<QComboBox*>(w->parentWidget())) continue;
            if (auto* edit = qobject_cast<QLineEdit*>(w)) {
                if (edit->echoMode() != QLineEdit::Normal) continue;  // its marks stand higher
                if (edit->text().isEmpty()) edit->setText(QStringLiteral("HEH"));
                fields << w;
            } else if (auto* area = qobject_cast<QPlainTextEdit*>(w)) {
                if (area->toPlainText().isEmpty()) area->setPlainText(QStringLiteral("HEH"));
                fields << w;
            } else if (qobject_cast<QComboBox*>(w)) {
                fields << w;
            }
        }
        const QImage image = window->grab().toImage();
        for (QWidget* field : fields) {
            // Its label: the one reading its name, left of it on its line.
            const QRect f = in_window(field, field->rect());
            QLabel* label = nullptr;
            for (QLabel* l : window->findChildren<QLabel*>()) {
                const QRect r = in_window(l, l->rect());
                if (l->text() == field->accessibleName() && r.right() < f.left() &&
                    r.top() < f.top() + field->fontMetrics().height() && r.bottom() > f.top())
                    label = l;
            }
            if (!label) continue;
            QRect text;
            if (auto* box = qobject_cast<QComboBox*>(field))
                text = text_area(box->lineEdit());
            else
                text = text_area(field);
            if (qobject_cast<QPlainTextEdit*>(field))  // its first line
                text.setHeight(field->fontMetrics().lineSpacing() + 6);
            const int field_line = baseline_in(image, text);
            const int label_line = baseline_in(image, in_window(label, label->rect()));
            if (field_line < 0 || label_line < 0 || std::abs(field_line - label_line) > 1)
                problems << QStringLiteral("%1: \"%2\" stands on %3, its field's text on %4")
                                .arg(name, label->text())
                                .arg(label_line)
                                .arg(field_line);
            ++rows;
        }
    });
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    QVERIFY2(rows >= 25, qPrintable(QString::number(rows)));
}

void ReadableTest::drop_down_lists_open_as_wide_as_their_longest_choice() {
    ShopFolder shop;
    fill(shop);
    ScreenWindow<productClass> w;
    QComboBox* box = w.screen->var_cat.widget();
    box->showPopup();
    QAbstractItemView* list = box->view();
    QVERIFY(list->isVisible());
    const int longest = box->findText(QString::fromStdString(kLongCategory));
    const QModelIndex item = list->model()->index(longest, 0);
    const int needs = list->sizeHintForIndex(item).width();
    QVERIFY2(needs > box->width(), "the choice is longer than the box");
    // The item's rectangle runs on past a narrow list; what shows is the part in the list.
    const int shows = (list->visualRect(item) & list->viewport()->rect()).width();
    QVERIFY2(shows >= needs, qPrintable(QStringLiteral("the list shows %1 of the %2 pixels the "
                                                       "choice needs")
                                            .arg(shows)
                                            .arg(needs)));
    QVERIFY(box->screen()->availableGeometry().contains(list->window()->geometry()));
    box->hidePopup();
}

QTEST_MAIN(ReadableTest)
#include "test_readable.moc"

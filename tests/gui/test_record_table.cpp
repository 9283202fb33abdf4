// The record table's model under Qt's own model tester, which checks every answer the model
// gives (counts, indexes, parents, data, headings) whenever it changes: a fill, a refill of
// either kind of rows, emptying, a table large enough to leave a fresh rows' header behind,
// and rows wider or narrower than the columns. And what the table paints: each cell's text
// where the style puts an item's text, within its margins, line breaks as the mark.
#include <QAbstractItemModelTester>
#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QWidget>

#include <QHeaderView>

#include <algorithm>
#include <cmath>

#include <string>
#include <vector>

#include "data/text_rows.h"
#include "kit/record_table.h"

using namespace ims;

namespace {

// The cells a model shows, row by row, read through its own interface.
std::vector<std::vector<QString>> shown(const QAbstractItemModel* model) {
    std::vector<std::vector<QString>> cells;
    for (int r = 0; r < model->rowCount(); ++r) {
        std::vector<QString> row;
        for (int c = 0; c < model->columnCount(); ++c)
            row.push_back(model->index(r, c).data(Qt::DisplayRole).toString());
        cells.push_back(std::move(row));
    }
    return cells;
}

// The options the view gives its items, as the style is asked for an item's parts with them.
struct ItemOption : kit::RecordTable {
    static QStyleOptionViewItem of(const kit::RecordTable& table) {
        QStyleOptionViewItem option;
        (table.*(&ItemOption::initViewItemOption))(&option);
        return option;
    }
};

// The cell as the table must paint it: its background, and `text` on one line of the table's
// font, where the style puts an item's text, less the margins the style keeps at both ends.
QImage cell_as_drawn(const kit::RecordTable& table, const QImage& drawn, const QRect& cell,
                     const QString& text) {
    QStyleOptionViewItem option = ItemOption::of(table);
    option.text = QStringLiteral("X");
    option.features |= QStyleOptionViewItem::HasDisplay;
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.rect = cell;
    const QStyle* style = table.style();
    const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &option, &table);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &table) + 1;
    const QFontMetricsF metrics(option.font);
    const int line = static_cast<int>(std::ceil(metrics.ascent() + metrics.descent()));
    const double baseline = room.top() + (room.height() - line) / 2 + metrics.ascent();
    QImage image(cell.size(), drawn.format());
    image.fill(drawn.pixel(cell.topLeft()));
    QPainter painter(&image);
    painter.setFont(option.font);
    painter.setPen(table.palette().color(QPalette::Active, QPalette::Text));
    const QString shown =
        QFontMetrics(option.font).elidedText(text, Qt::ElideRight, room.width() - 2 * margin);
    painter.drawText(QPointF(room.left() + margin - cell.left(), baseline - cell.top()), shown);
    return image;
}

}  // namespace

class RecordTableModelTest : public QObject {
    Q_OBJECT
private slots:
    void model_stays_consistent_through_every_change();
    void cells_are_painted_within_their_margins();
    void every_line_break_is_painted_as_the_mark();
    void each_column_needs_its_widest_value_measured_whole();
};

void RecordTableModelTest::model_stays_consistent_through_every_change() {
    QWidget panel;
    panel.resize(360, 350);
    kit::RecordTable table(&panel, {{"sid", "Store ID.", 90}, {"store_name", "Store Name", 100}},
                           {});
    QAbstractItemModel* model = table.model();
    QVERIFY(model != nullptr);
    // From here on the tester checks the model at once and again after each change.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(model->columnCount(), 2);
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QString("Store ID."));
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QString("Store Name"));
    QVERIFY(!model->headerData(0, Qt::Vertical).isValid());  // rows are not numbered
    QVERIFY(!model->index(0, 0).isValid());

    // A fill.
    table.refill(std::vector<Row>{{"1", "Mart"}, {"2", "Shop"}});
    if (QTest::currentTestFailed()) return;
    QCOMPARE(shown(model), (std::vector<std::vector<QString>>{{"1", "Mart"}, {"2", "Shop"}}));

    // A refill with rows as read, more of them.
    TextRows read;
    for (const char* id : {"10", "11", "12"}) read.add_row({id, std::string("Store ") + id});
    table.refill(std::move(read));
    if (QTest::currentTestFailed()) return;
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->index(2, 1).data().toString(), QString("Store 12"));

    // Rows wider than the columns keep their extra values unseen; a shorter row shows an empty
    // cell where it has no value.
    table.refill(std::vector<Row>{{"1", "Mart", "extra", "more"}, {"3"}, {}});
    if (QTest::currentTestFailed()) return;
    QCOMPARE(model->columnCount(), 2);
    QCOMPARE(shown(model), (std::vector<std::vector<QString>>{{"1", "Mart"}, {"3", ""}, {"", ""}}));
    QVERIFY(!model->index(0, 2).isValid());
    QCOMPARE(table.rows().width(0), std::size_t(4));
    QCOMPARE(table.rows().cell(0, 3), std::string_view("more"));

    // Emptied.
    table.refill(std::vector<Row>{});
    if (QTest::currentTestFailed()) return;
    QCOMPARE(model->rowCount(), 0);
    QVERIFY(!model->index(0, 0).isValid());

    // Past the size after which a shortening refill leaves a fresh rows' header behind, then
    // shortened.
    TextRows many;
    for (int i = 0; i < 65537; ++i) many.add_row({std::to_string(i), "Store"});
    table.refill(std::move(many));
    if (QTest::currentTestFailed()) return;
    QCOMPARE(model->rowCount(), 65537);
    QCOMPARE(model->index(65536, 0).data().toString(), QString("65536"));
    table.refill(std::vector<Row>{{"1", "Mart"}});
    if (QTest::currentTestFailed()) return;
    QCOMPARE(shown(model), (std::vector<std::vector<QString>>{{"1", "Mart"}}));
    QCOMPARE(table.model(), model);  // the same model throughout
}

// Short texts, a text cut at its column's edge, and texts holding control characters, which
// are never taken to fit by the sum of their characters' advances (a tab is drawn wider).
void RecordTableModelTest::cells_are_painted_within_their_margins() {
    QWidget window;
    window.resize(700, 300);
    QWidget panel(&window);
    panel.setGeometry(10, 10, 600, 250);
    kit::RecordTable table(&panel, {{"a", "A", 120}, {"b", "B", 120}, {"c", "C", 300}}, {});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const std::vector<Row> rows = {
        {"Mart", "Hill", "12 Long Road"},
        {std::string(200, 'w'), "l", "I"},
        // Cut: narrow letters, so that a pixel more room would show one more.
        {std::string(200, 'i'), std::string(200, 'l'), std::string(300, '.')},
        {"a\tb\tc\td\te", "x\t\t\t\t\t\t\ty", "\x01\x02\x03\x1b[1m bold"},
    };
    table.refill(rows);
    const QImage drawn = table.viewport()->grab().toImage();
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        for (int c = 0; c < 3; ++c) {
            const QRect cell = table.visualRect(table.model()->index(r, c));
            const QString text = QString::fromStdString(
                rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]);
            QVERIFY2(drawn.copy(cell) == cell_as_drawn(table, drawn, cell, text),
                     qPrintable(QStringLiteral("row %1, column %2: %3").arg(r).arg(c).arg(text)));
        }
    }
}

// A value's line breaks of every kind, a bare CR too, are painted as the mark: the cell looks
// exactly as one holding the marks in their place.
void RecordTableModelTest::every_line_break_is_painted_as_the_mark() {
    QWidget window;
    window.resize(700, 400);
    QWidget panel(&window);
    panel.setGeometry(10, 10, 600, 350);
    kit::RecordTable table(&panel, {{"a", "A", 300}}, {});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString m = kit::kLineBreakMark;
    const std::vector<std::pair<QString, QString>> values = {
        {"Bigtown\rNorth", "Bigtown" + m + "North"},
        {"Bigtown\r\nNorth", "Bigtown" + m + "North"},
        {"Bigtown\nNorth", "Bigtown" + m + "North"},
        {"Bigtown\n\rNorth", "Bigtown" + m + m + "North"},
        {QString("Bigtown") + QChar(0x2028) + "North", "Bigtown" + m + "North"},
        {QString("Bigtown") + QChar(0x2029) + "North", "Bigtown" + m + "North"},
        {"\rBigtown\r", m + "Bigtown" + m},
    };
    std::vector<Row> rows;
    for (const auto& [value, marked] : values) {
        rows.push_back({value.toStdString()});
        rows.push_back({marked.toStdString()});
    }
    table.refill(rows);
    const QImage drawn = table.viewport()->grab().toImage();
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int r = static_cast<int>(2 * i);
        const QRect with_breaks = table.visualRect(table.model()->index(r, 0));
        const QRect with_marks = table.visualRect(table.model()->index(r + 1, 0));
        QVERIFY2(drawn.copy(with_breaks) == drawn.copy(with_marks), qPrintable(QString::number(i)));
        QVERIFY(drawn.copy(with_marks) ==
                cell_as_drawn(table, drawn, with_marks, values[i].second));
    }
}

// What a column's values need, measured the plain way: every value of the first 500 rows (its
// first 400 bytes, line breaks as the mark) laid out whole in the table's font, the widest
// rounded up, one pixel more and the cell's margins as the table places a cell's text.
std::vector<int> plain_needs(const kit::RecordTable& table) {
    QStyleOptionViewItem option = ItemOption::of(table);
    option.text = QStringLiteral("X");
    option.features |= QStyleOptionViewItem::HasDisplay;
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.rect = QRect(0, 0, 200, table.verticalHeader()->defaultSectionSize());
    const QStyle* style = table.style();
    const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &option, &table);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &table) + 1;
    const int padding = option.rect.width() - room.width() + 2 * margin;
    const QFontMetricsF metrics(option.font);
    const TextRows& rows = table.rows();
    std::vector<int> needs(table.columns().size(), 0);
    for (std::size_t r = 0; r < std::min<std::size_t>(rows.size(), 500); ++r) {
        for (std::size_t c = 0; c < std::min(rows.width(r), needs.size()); ++c) {
            const std::string_view value = rows.cell(r, c).substr(0, 400);
            const QString text = kit::one_line(
                QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
            needs[c] =
                std::max(needs[c], static_cast<int>(std::ceil(metrics.horizontalAdvance(text))) +
                                       1 + padding);
        }
    }
    return needs;
}

// The table measures only the values that may be the widest of their column; what each column
// needs is the same as measuring every value: digits, names, wide and narrow letters (a short
// text wider than a long one), kerned pairs, accents (composed and not), CJK, line breaks,
// controls, empty and missing values, a value past the bytes measured, a widest value past the
// rows measured; in several fonts, letter spacing among them, and again on a refill in another
// order.
void RecordTableModelTest::each_column_needs_its_widest_value_measured_whole() {
    QWidget window;
    window.resize(900, 400);
    QWidget panel(&window);
    panel.setGeometry(10, 10, 860, 350);
    std::vector<kit::Column> columns;
    for (int c = 0; c < 10; ++c)
        columns.push_back({QString::number(c), QString::number(c), 80, kit::Holds::values});
    kit::RecordTable table(&panel, columns, {});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const char* const names[] = {"Green Tea",  "Basmati Rice", "Sugar",  "Milk",
                                 "Coffee",     "Flour",        "WWW",    "iiiiiiii",
                                 "AVAVAVAV",   "To Ty. Tx",    "ffi fl", "Crème brûlée",
                                 "Ærøskøbing", "Cafe\u0301",   "東京都", "中文 Tea",
                                 "Ω ≈ ∑ → ★",  "Ünïcødé ÿ",    "ŁÓDŹ",   "  spaced  "};
    const auto make = [&](bool reversed) {
        std::vector<Row> rows;
        for (int i = 0; i < 600; ++i) {
            const int k = reversed ? 599 - i : i;
            const std::string name = names[k % 20];
            Row row = {
                std::to_string(k),
                name + " pack " + std::to_string(k),
                k % 2 ? std::string(4, 'W') : std::string(13, 'i'),
                k % 3 ? "Crème " + std::to_string(k % 7) : std::string("Cafe\xCC\x81 e\xCC\x81"),
                k % 5 ? std::string("\xE4\xB8\xAD\xE6\x96\x87") : std::string("abc"),
                k % 4 ? "Bigtown\nNorth " + std::to_string(k % 9) : std::string("Bigtown\r\nN"),
                "",
                k % 6 ? "a\tb" + std::to_string(k % 3) : std::string("\x01\x02 x"),
                std::to_string(1 + k % 97) + ".50",
            };
            if (k == 7) row[2] = std::string(500, 'W');            // past the bytes measured
            if (k == 520) row[0] = std::string(40, '8');           // past the rows measured
            if (k % 10 == 0) row.push_back(k % 20 ? "" : "\xC3");  // a cut character
            rows.push_back(std::move(row));
        }
        return rows;
    };
    QFont spaced = table.font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    QFont serif(QStringLiteral("Liberation Serif"), 13);
    QFont bold = table.font();
    bold.setBold(true);
    bold.setItalic(true);
    QFont capitals = table.font();
    capitals.setCapitalization(QFont::AllUppercase);
    for (const QFont& font : {table.font(), serif, bold, spaced, capitals}) {
        table.setFont(font);
        for (const bool reversed : {false, true, false}) {
            table.refill(make(reversed));
            const std::vector<int> needs = plain_needs(table);
            QCOMPARE(table.value_needs(), needs);
        }
    }
    // Few values, their widths kept for the refills after.
    table.refill(std::vector<Row>{{"WWW", "iiiiiiii"}, {"iiiiiiii", "WWW"}, {"", "To"}});
    QCOMPARE(table.value_needs(), plain_needs(table));
    table.refill(std::vector<Row>{{"iiiiiiii", "To"}, {}});
    QCOMPARE(table.value_needs(), plain_needs(table));
}

QTEST_MAIN(RecordTableModelTest)
#include "test_record_table.moc"

#include "kit/record_table.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numeric>
#include <string_view>
#include <utility>

#include "kit/guard.h"
#include "kit/look.h"

namespace ims::kit {

namespace {

// Every way a stored text may break its line, the two-character one first.
const QString kBreaks[] = {QStringLiteral("\r\n"), QStringLiteral("\n"), QStringLiteral("\r"),
                           QString(QChar(QChar::LineSeparator)),
                           QString(QChar(QChar::ParagraphSeparator))};

// Whether a cell's bytes hold a line break of any kind (LF, CR, U+2028, U+2029 in UTF-8).
bool has_break(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || c == '\r') return true;
        if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
            (text[i + 2] == '\xA8' || text[i + 2] == '\xA9'))
            return true;
    }
    return false;
}

QString with_breaks(QString value, const QString& mark) {
    for (const QString& b : kBreaks) value.replace(b, mark);
    return value;
}

// Draws every cell on one line of the table's font, centred vertically, left-aligned, and shows
// the whole value as a tooltip where the cell does not.
class OneLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // One line high whatever the cell holds, an empty cell too: the rows take the first
        // row's height.
        QStyleOptionViewItem line = option;
        initStyleOption(&line, index);
        line.text = QStringLiteral("X");
        line.features |= QStyleOptionViewItem::HasDisplay;
        const QWidget* view = option.widget;
        const QStyle* style = view ? view->style() : QApplication::style();
        const int height =
            style->sizeFromContents(QStyle::CT_ItemViewItem, &line, QSize(), view).height();
        return {QStyledItemDelegate::sizeHint(option, index).width(), height};
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() != QEvent::ToolTip || !index.isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const QString value = index.data(Qt::DisplayRole).toString();
        if (shows_whole(value, view, option, index)) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(event->globalPos(),
                               plain_tooltip(with_breaks(value, QStringLiteral("\n")), view),
                               view->viewport(), option.rect);
        }
        return true;
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // From the value itself: the text the base class made has its LFs turned into U+2028.
        if (option->features & QStyleOptionViewItem::HasDisplay)
            option->text = one_line(index.data(Qt::DisplayRole).toString());
        option->displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        option->features &= ~QStyleOptionViewItem::WrapText;
    }

private:
    // Whether the cell shows its value as it is: one line (a multi-line area's final line break
    // aside) not cut at its edge.
    bool shows_whole(const QString& value, const QAbstractItemView* view,
                     const QStyleOptionViewItem& option, const QModelIndex& index) const {
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        const QString lines = value.endsWith(QLatin1Char('\n')) ? value.chopped(1) : value;
        if (cell.text != lines) return false;  // line breaks, drawn as marks
        const QStyle* style = view->style();
        // The room the style draws the text in, less the margins it keeps at both ends.
        const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, view);
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        return cell.fontMetrics.horizontalAdvance(cell.text) <= text.width() - 2 * margin;
    }
};

// No ceiling: a column that may take whatever the others leave.
constexpr long kNoCeiling = 1L << 40;

// Widths between each column's floor and ceiling, in proportion to their given widths as far as
// those allow, adding up to `room` exactly: the floors when they add up to more, the ceilings
// when they add up to less.
std::vector<int> proportional(const std::vector<int>& given, const std::vector<int>& floors,
                              const std::vector<long>& ceilings, long room) {
    const std::size_t n = given.size();
    const long least = std::accumulate(floors.begin(), floors.end(), 0L);
    const long most = std::accumulate(ceilings.begin(), ceilings.end(), 0L);
    std::vector<int> widths(floors);
    if (n == 0 || least >= room) return widths;
    if (most <= room) {
        for (std::size_t i = 0; i < n; ++i) widths[i] = static_cast<int>(ceilings[i]);
        return widths;
    }
    // The scale at which the clamped widths add up to the room: the sum only grows with it.
    const auto width_at = [&](double scale, std::size_t i) {
        return std::clamp(scale * std::max(1, given[i]), double(floors[i]), double(ceilings[i]));
    };
    const auto sum_at = [&](double scale) {
        double sum = 0;
        for (std::size_t i = 0; i < n; ++i) sum += width_at(scale, i);
        return sum;
    };
    double low = 0;
    double high = 1;
    while (sum_at(high) < double(room)) high *= 2;
    for (int step = 0; step < 64; ++step) {
        const double mid = (low + high) / 2;
        (sum_at(mid) < double(room) ? low : high) = mid;
    }
    // Whole pixels: each width rounded down, then the pixels left over one each to the widths
    // that lost most by it.
    std::vector<double> exact(n);
    long sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        exact[i] = width_at(low, i);
        widths[i] = static_cast<int>(std::floor(exact[i]));
        sum += widths[i];
    }
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return exact[a] - widths[a] > exact[b] - widths[b];
    });
    for (bool gave = true; sum < room && gave;) {
        gave = false;
        for (const std::size_t i : order) {
            if (sum == room) break;
            if (widths[i] >= ceilings[i]) continue;
            ++widths[i];
            ++sum;
            gave = true;
        }
    }
    return widths;
}

// The columns that `pick` takes, shared `room` between their floors and ceilings (see
// proportional); the others' widths stay as they are. Each function takes a column's index.
template <class Pick, class Floor, class Ceiling>
void share_among(std::vector<int>& widths, const std::vector<ColumnRoom>& columns, long room,
                 Pick pick, Floor floor, Ceiling ceiling) {
    std::vector<std::size_t> picked;
    std::vector<int> given;
    std::vector<int> floors;
    std::vector<long> ceilings;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!pick(i)) continue;
        picked.push_back(i);
        given.push_back(columns[i].given);
        floors.push_back(static_cast<int>(floor(i)));
        ceilings.push_back(ceiling(i));
    }
    const std::vector<int> shared = proportional(given, floors, ceilings, room);
    for (std::size_t k = 0; k < picked.size(); ++k) widths[picked[k]] = shared[k];
}

}  // namespace

std::vector<int> share_columns(std::vector<ColumnRoom> columns, int room) {
    for (ColumnRoom& c : columns) c.need = std::max(c.need, c.least);
    std::vector<int> widths(columns.size());
    const auto least = [&](std::size_t i) { return long{columns[i].least}; };
    const auto need = [&](std::size_t i) { return long{columns[i].need}; };
    const auto shown = [&](std::size_t i) { return long{widths[i]}; };
    const auto any = [](std::size_t) { return true; };
    const auto text = [&](std::size_t i) { return columns[i].holds == Holds::text; };
    const auto not_text = [&](std::size_t i) { return columns[i].holds != Holds::text; };
    const auto sum = [&](auto pick, auto width) {
        long total = 0;
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (pick(i)) total += width(i);
        return total;
    };
    // Every value fits: each column has its need, and the spare goes in proportion to the given
    // widths (a column whose need is more than its part keeps its need).
    if (sum(any, need) <= room) {
        share_among(widths, columns, room, any, need, [](std::size_t) { return kNoCeiling; });
        return widths;
    }
    const long whole_names_and_values = sum(not_text, need);
    const long text_headings = sum(text, least);
    if (whole_names_and_values <= room) {
        // The names and the values show whole; the free text shares what they leave, each at
        // least its heading's width, the table scrolling to reach what lies past its edge.
        share_among(widths, columns, whole_names_and_values, not_text, need, need);
        share_among(widths, columns, std::max(room - whole_names_and_values, text_headings), text,
                    least, need);
        return widths;
    }
    // Not even the names and values fit: the free text keeps its headings' width and the names
    // and values share the rest, so that those needing no more than their part show whole. Of
    // the room the others have, the names take what they need first, those others keeping
    // their headings' width.
    share_among(widths, columns, text_headings, text, least, least);
    share_among(widths, columns, room - text_headings, not_text, least, need);
    std::vector<bool> cut(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i)
        cut[i] = !text(i) && widths[i] < columns[i].need;
    const auto any_cut = [&](std::size_t i) { return bool(cut[i]); };
    const auto cut_name = [&](std::size_t i) { return cut[i] && columns[i].holds == Holds::names; };
    const auto cut_value = [&](std::size_t i) {
        return cut[i] && columns[i].holds == Holds::values;
    };
    const long cut_room = sum(any_cut, shown);
    share_among(widths, columns, cut_room - sum(cut_value, least), cut_name, least, need);
    share_among(widths, columns, cut_room - sum(cut_name, shown), cut_value, least, need);
    return widths;
}

QString one_line(const QString& value) {
    // A multi-line area's value ends in the one line break the area adds: not shown, as the
    // area does not show it either.
    return with_breaks(value.endsWith(QLatin1Char('\n')) ? value.chopped(1) : value,
                       kLineBreakMark);
}

// Rows of texts; a row may hold more values than there are columns.
class RowModel : public QAbstractTableModel {
public:
    explicit RowModel(std::vector<Column> columns, QObject* parent)
        : QAbstractTableModel(parent), columns_(std::move(columns)) {}

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    // The view asks for an index of every row as it lays the table out: made here without the
    // base class's two virtual calls for the bounds.
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override {
        if (parent.isValid() || row < 0 || column < 0 ||
            static_cast<std::size_t>(row) >= rows_.size() ||
            static_cast<std::size_t>(column) >= columns_.size())
            return {};
        return createIndex(row, column);
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(columns_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid()) return {};
        const auto row = static_cast<std::size_t>(index.row());
        const auto col = static_cast<std::size_t>(index.column());
        // A value missing at the end of a row shows as an empty cell.
        if (col >= rows_.width(row)) return QString();
        const std::string_view text = rows_.cell(row, col);
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal) return {};
        if (role == Qt::DisplayRole) return columns_[static_cast<std::size_t>(section)].heading;
        if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
        return {};
    }
    // Shows `rows` and hands back the rows shown before.
    TextRows set_rows(TextRows rows) {
        beginResetModel();
        std::swap(rows_, rows);
        endResetModel();
        return rows;
    }
    const TextRows& rows() const { return rows_; }
    const std::vector<Column>& columns() const { return columns_; }

private:
    std::vector<Column> columns_;
    TextRows rows_;
};

RecordTable::RecordTable(QWidget* panel, std::vector<Column> columns, ClickHandler on_click)
    : QTableView(panel),
      model_(new RowModel(std::move(columns), this)),
      on_click_(std::move(on_click)) {
    setModel(model_);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(false);  // Tab leaves the table, as from any other field
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // The delegate no longer paints the cells (paintEvent does), but it gives the tooltips.
    setItemDelegate(new OneLineDelegate(this));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalHeader(new_row_header());
    header()->setHighlightSections(false);
    header()->setStretchLastSection(false);
    header()->setSectionsClickable(false);
    header()->setSectionsMovable(false);
    header()->setDefaultAlignment(Qt::AlignCenter);
    const auto& cols = model_->columns();
    for (std::size_t i = 0; i < cols.size(); ++i)
        header()->resizeSection(static_cast<int>(i), cols[i].width);
    connect(header(), &QHeaderView::sectionResized, this, [this] {
        if (!sharing_ && heading_pressed_) user_widths_ = true;
    });
    viewport()->installEventFilter(this);
    header()->viewport()->installEventFilter(this);
    // The scroll area keeps its horizontal bar clear of the corner under the vertical one; the
    // bar is stretched into it every time the area lays it out.
    horizontalScrollBar()->parentWidget()->installEventFilter(this);
    set_row_height();
    fill(this);
}

QHeaderView* RecordTable::new_row_header() {
    // The rows' own header is never shown; the view places the rows by it, one line high each.
    auto* rows = new QHeaderView(Qt::Vertical, this);
    rows->setHighlightSections(false);
    rows->setSectionsClickable(false);
    rows->setMinimumSectionSize(1);
    if (row_height_ > 0) rows->setDefaultSectionSize(row_height_);
    rows->hide();
    return rows;
}

void RecordTable::set_row_height() {
    // One line of the table's font, as the style sizes an item of one line: the rows all take
    // it, whatever their cells hold.
    QStyleOptionViewItem line;
    initViewItemOption(&line);
    line.text = QStringLiteral("X");
    line.features |= QStyleOptionViewItem::HasDisplay;
    const int height =
        style()->sizeFromContents(QStyle::CT_ItemViewItem, &line, QSize(), this).height();
    if (height == row_height_) return;
    row_height_ = height;
    verticalHeader()->setDefaultSectionSize(height);
}

void RecordTable::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        advances_.fill(-1);
        bounds_.fill(kUnknown);
        pairs_measured_.reset();
        pair_excess_ = 0;
        cuts_.clear();
        text_rects_.clear();
        widths_.clear();
        set_row_height();
        measure_values();
        share_width();
    }
}

void RecordTable::refill(std::vector<Row> rows) {
    replace_rows(TextRows(rows));
}

void RecordTable::replace_rows(TextRows rows) {
    const std::size_t before = model_->rows().size();
    TextRows old = model_->set_rows(std::move(rows));  // a reset leaves no current row
    // The rows' header keeps a few bytes for each row it ever had; after a large table a fresh
    // one holds only the rows now shown.
    if (before >= kLargeTable && model_->rows().size() < before / 2)
        setVerticalHeader(new_row_header());
    const std::size_t old_bytes = old.heap_bytes();
    old = TextRows();
    // The old rows' blocks go back to the heap, but glibc keeps the pages of blocks below its
    // mmap threshold; after a large table, hand them back so that showing a million products
    // once leaves no lasting peak.
    if (old_bytes >= kTrimAfterBytes || before >= kLargeTable) malloc_trim(0);
    measure_values();
    share_width();
}

const TextRows& RecordTable::rows() const {
    return model_->rows();
}

const std::vector<Column>& RecordTable::columns() const {
    return model_->columns();
}

// What each column's values need, over the first rows only (those a refill shows first): a
// refill of 100,000 rows measures no more than one of a hundred.
void RecordTable::measure_values() {
    const TextRows& rows = model_->rows();
    const std::size_t columns = model_->columns().size();
    value_needs_.assign(columns, 0);
    if (rows.empty()) return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.text = QStringLiteral("X");
    option.features |= QStyleOptionViewItem::HasDisplay;
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;  // as paintEvent asks
    option.rect = QRect(0, 0, 200, std::max(1, row_height_));
    const QRect text = text_rect(option);
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    // As paintEvent places a cell's text: the room its text has is the cell less this.
    const int padding = option.rect.width() - text.width() + 2 * margin;
    const QFontMetricsF metrics(option.font);
    const std::size_t sampled = std::min(rows.size(), kMeasuredRows);
    // Measuring a text costs as much as laying it out. What a text of the table's font's own
    // Latin-1 characters may take at most costs a look at each of its bytes (most_width): each
    // column's values are measured widest first by that, until none left may take more than the
    // widest measured, mostly after one. The texts measured are few, their widths kept for the
    // refills after (text_width).
    const bool bounded = bounds_hold(option.font);
    if (bounded && !pairs_measured_) pairs_measured_ = std::make_unique<std::bitset<65536>>();
    struct Candidate {
        std::uint32_t most;  // in 64ths of a pixel; kNoBound for a text without one
        std::uint32_t row;
    };
    std::vector<Candidate> list;
    list.reserve(sampled);
    std::vector<std::string_view> measured;
    for (std::size_t c = 0; c < columns; ++c) {
        list.clear();
        // A value this long needs more than any share: its start is as good as its whole.
        const auto value = [&](std::uint32_t r) {
            return rows.cell(r, c).substr(0, kMeasuredBytes);
        };
        for (std::size_t r = 0; r < sampled; ++r)
            if (c < rows.width(r))
                list.push_back(
                    {bounded ? most_width(value(static_cast<std::uint32_t>(r)), metrics) : kNoBound,
                     static_cast<std::uint32_t>(r)});
        if (list.empty()) continue;
        if (pair_excess_ > 0)
            for (Candidate& one : list)
                if (one.most != kNoBound)
                    one.most += static_cast<std::uint32_t>(pairs_in(value(one.row))) * pair_excess_;
        int widest = 0;
        measured.clear();
        const auto measure = [&](const Candidate& one) {
            const std::string_view start = value(one.row);
            // Many rows share their texts (a category, a supplier, a status): each measured once.
            if (std::find(measured.begin(), measured.end(), start) != measured.end()) return;
            if (measured.size() < 64) measured.push_back(start);
            QString shown = QString::fromUtf8(start.data(), static_cast<qsizetype>(start.size()));
            if (has_break(start)) shown = one_line(shown);
            widest = std::max(widest, text_width(shown, metrics));
        };
        // A text can be wider than the widest measured only if what it may take, rounded up to
        // a whole pixel as a width is, is more.
        const auto beaten = [&](const Candidate& one) {
            return one.most != kNoBound &&
                   (one.most + 63) / 64 <= static_cast<std::uint32_t>(widest);
        };
        const auto by_most = [](const Candidate& a, const Candidate& b) { return a.most > b.most; };
        // Mostly the one that may take most is the widest, or near it: measured first, it leaves
        // few others to sort and measure.
        const auto top = std::min_element(list.begin(), list.end(), by_most);
        measure(*top);
        *top = list.back();
        list.pop_back();
        list.erase(std::remove_if(list.begin(), list.end(), beaten), list.end());
        std::sort(list.begin(), list.end(), by_most);
        for (const Candidate& one : list) {
            if (beaten(one)) break;
            measure(one);
        }
        value_needs_[c] = widest + 1 + padding;
    }
}

bool RecordTable::bounds_hold(const QFont& font) {
    // Spacing added between letters or words, or letters made capitals, is not in the
    // characters' own advances.
    return font.letterSpacing() == 0 && font.wordSpacing() == 0 &&
           font.capitalization() == QFont::MixedCase;
}

std::uint32_t RecordTable::most_width(std::string_view text, const QFontMetricsF& metrics) {
    // A text of Latin-1 characters of the table's own font (no fallback font, no shaping but
    // kerning and ligatures) takes the sum of its characters' advances and what each adjacent
    // pair adds to theirs: kerning (mostly less than nothing) and two-letter ligatures, measured
    // once for each pair the table meets; the most any pair adds is taken for every pair. Every
    // advance is rounded up to a 64th of a pixel (the font engine's own unit). Other characters,
    // line breaks and controls: no bound.
    std::uint32_t sum = 0;
    std::uint32_t before = 256;  // the character before, none yet
    std::bitset<65536>& pairs = *pairs_measured_;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = p + text.size();
    while (p != end) {
        std::uint32_t u = *p++;
        if (u >= 0x80) {
            if ((u != 0xC2 && u != 0xC3) || p == end || (*p & 0xC0) != 0x80) return kNoBound;
            u = ((u & 0x1F) << 6) | (*p++ & 0x3F);
        }
        std::int32_t own = bounds_[u];
        if (own < 0) {
            if (own == kNotBounded) return kNoBound;
            own = learn_bound(u, metrics);
            if (own < 0) return kNoBound;
        }
        sum += static_cast<std::uint32_t>(own);
        if (before < 256) {
            const std::uint32_t pair = (before << 8) | u;
            if (!pairs[pair]) {
                pairs[pair] = true;
                const QChar two[] = {QChar(char16_t(before)), QChar(char16_t(u))};
                const double added = metrics.horizontalAdvance(QString(two, 2)) -
                                     advance(char16_t(before), metrics) -
                                     advance(char16_t(u), metrics);
                if (added > 0)
                    pair_excess_ =
                        std::max(pair_excess_, static_cast<std::uint32_t>(std::ceil(added * 64)));
            }
        }
        before = u;
    }
    return sum;
}

std::int32_t RecordTable::learn_bound(std::uint32_t u, const QFontMetricsF& metrics) {
    // Controls, the soft hyphen (drawn or not by where it stands) and characters the font
    // lacks (drawn from another) have none.
    std::int32_t& own = bounds_[u];
    if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u == 0xAD || !metrics.inFont(QChar(char16_t(u))))
        own = kNotBounded;
    else
        own = static_cast<std::int32_t>(
            std::ceil(metrics.horizontalAdvance(QChar(char16_t(u))) * 64));
    return own;
}

std::size_t RecordTable::pairs_in(std::string_view text) {
    // Characters less one; a two-byte character is one (most_width took Latin-1 alone).
    std::size_t characters = 0;
    for (const char b : text) characters += (static_cast<unsigned char>(b) & 0xC0) != 0x80;
    return characters > 1 ? characters - 1 : 0;
}

int RecordTable::heading_width(int column) const {
    // What the header asks of the style for the heading's text and its margins.
    return header()->sectionSizeHint(column);
}

void RecordTable::share_width() {
    if (user_widths_) return;
    const auto& cols = model_->columns();
    std::vector<ColumnRoom> room;
    for (std::size_t i = 0; i < cols.size(); ++i) {
        const int least = heading_width(static_cast<int>(i));
        const int need = i < value_needs_.size() ? value_needs_[i] : 0;
        room.push_back({cols[i].width, least, need, cols[i].holds});
    }
    const std::vector<int> widths = share_columns(std::move(room), viewport()->width());
    sharing_ = true;
    for (std::size_t i = 0; i < widths.size(); ++i)
        header()->resizeSection(static_cast<int>(i), widths[i]);
    sharing_ = false;
}

void RecordTable::stretch_horizontal_bar() {
    QWidget* bar = horizontalScrollBar()->parentWidget();
    if (bar == this) return;
    QRect along = bar->geometry();
    along.setRight(contentsRect().right());
    if (along != bar->geometry()) bar->setGeometry(along);
}

std::optional<Row> RecordTable::focused_row() const {
    const QModelIndex current = currentIndex();
    if (!current.isValid()) return std::nullopt;
    return model_->rows().row(static_cast<std::size_t>(current.row()));
}

bool RecordTable::eventFilter(QObject* watched, QEvent* event) {
    if (watched == horizontalScrollBar()->parentWidget() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        stretch_horizontal_bar();
    if (watched == viewport() && event->type() == QEvent::Resize) share_width();
    if (watched == header()->viewport()) {
        if (event->type() == QEvent::MouseButtonPress ||
            event->type() == QEvent::MouseButtonDblClick)
            heading_pressed_ = true;
        if (event->type() == QEvent::MouseButtonRelease) heading_pressed_ = false;
    }
    if (event->type() == QEvent::MouseButtonPress && watched == viewport()) {
        // A press anywhere on a row's line focuses that row, also right of the last column,
        // where the view itself finds no cell and would keep the row focused before.
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->position().toPoint();
        if (mouse->button() == Qt::LeftButton && !indexAt(at).isValid()) {
            const int first = header()->logicalIndex(0);
            const QModelIndex row = indexAt(QPoint(columnViewportPosition(first), at.y()));
            if (row.isValid()) setCurrentIndex(row);
        }
    }
    if (event->type() == QEvent::MouseButtonRelease &&
        (watched == viewport() || watched == header()->viewport())) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The press before this release has already made the row under it the current one.
        if (mouse->button() == Qt::LeftButton) row_click();
    }
    return QTableView::eventFilter(watched, event);
}

int RecordTable::text_width(const QString& text, const QFontMetricsF& metrics) {
    // A refill mostly shows texts the refill before it showed (the same rows after an edit, a
    // search among the rows shown): the widths measured last are kept, so many at most.
    const auto known = widths_.constFind(text);
    if (known != widths_.cend()) return *known;
    const int width = static_cast<int>(std::ceil(metrics.horizontalAdvance(text)));
    if (widths_.size() >= kWidthsKept) widths_.clear();
    widths_.insert(text, width);
    return width;
}

QRect RecordTable::text_rect(QStyleOptionViewItem& item) const {
    // Where the style puts an item's text depends on the item's size, not on where it stands:
    // asked once for each size of cell, as asking lays out a text.
    const QRect at = item.rect;
    const quint64 key = (quint64(quint32(at.width())) << 32) | quint32(at.height());
    auto known = text_rects_.constFind(key);
    if (known == text_rects_.cend()) {
        if (text_rects_.size() >= 64) text_rects_.clear();
        item.rect.moveTo(0, 0);
        known = text_rects_.insert(
            key, style()->subElementRect(QStyle::SE_ItemViewItemText, &item, this));
        item.rect = at;
    }
    return known->translated(at.topLeft());
}

float RecordTable::advance(char16_t c, const QFontMetricsF& metrics) const {
    float& known = advances_[c];
    if (known < 0) known = static_cast<float>(metrics.horizontalAdvance(QChar(c)));
    return known;
}

bool RecordTable::fits_surely(const QString& text, int room, const QFontMetricsF& metrics) const {
    // The sum of the characters' own advances, where each is a Latin-1 character: the text's
    // width but for kerning and ligatures, which change it by a little, so that text well
    // within the room needs no measuring of its own.
    float width = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u >= advances_.size()) return false;
        width += advance(u, metrics);
    }
    return width + 2 + width / 8 <= static_cast<float>(room);
}

QString RecordTable::shown_cut(const QString& text, int room, const QFontMetrics& metrics) const {
    // Measuring a text whole costs as much as drawing it; the same cells are drawn again on
    // every refill that shows the same rows, so the texts measured last are kept, each with
    // what it showed as in the room it was measured for.
    const auto known = cuts_.constFind(text);
    if (known != cuts_.cend() && known->room == room) return known->shown;
    if (cuts_.size() >= kCutsKept) cuts_.clear();
    QString shown = metrics.elidedText(text, Qt::ElideRight, room);
    cuts_.insert(text, {room, shown});
    return shown;
}

void RecordTable::paintEvent(QPaintEvent* event) {
    const TextRows& rows = model_->rows();
    const int height = verticalHeader()->defaultSectionSize();
    if (rows.empty() || height <= 0) return;
    const QRect area = event->rect();
    const int offset = verticalHeader()->offset();
    const long first = std::max(0, (area.top() + offset) / height);
    const long last = std::min(static_cast<long>(rows.size()) - 1,
                               static_cast<long>((area.bottom() + offset) / height));
    if (first > last) return;

    QStyleOptionViewItem option;
    initViewItemOption(&option);
    QPalette::ColorGroup group =
        option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(option.state & QStyle::State_Active))
        group = QPalette::Inactive;
    const QColor text_colour = option.palette.color(group, QPalette::Text);
    const QColor chosen_colour = option.palette.color(group, QPalette::HighlightedText);
    const QBrush chosen_brush = option.palette.brush(group, QPalette::Highlight);

    // Where the style puts an item's text within its cell, for each column in the area: a
    // cell's text rectangle less the margins the style keeps at both ends, its one line
    // centred in it, as the style draws an item of one line.
    struct Place {
        int column;
        int text;  // where its text begins
        int room;  // the width its text may take
    };
    const QFontMetricsF metrics(option.font);
    const QFontMetrics whole(option.font);
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const int line = static_cast<int>(std::ceil(metrics.ascent() + metrics.descent()));
    std::vector<Place> places;
    int text_top = 0;
    // The row's span: from the first column's left edge to the last one's right edge.
    const int span_left = -header()->offset();
    const int span_right = span_left + header()->length();
    option.text = QStringLiteral("X");
    option.features |= QStyleOptionViewItem::HasDisplay;
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    for (int c = 0; c < model_->columnCount(); ++c) {
        if (isColumnHidden(c)) continue;
        const int left = columnViewportPosition(c);
        const int width = columnWidth(c);
        if (left + width <= area.left() || left > area.right() || width <= 0) continue;
        option.rect = QRect(left, 0, width, height);
        const QRect text = text_rect(option);
        text_top = text.top() + (text.height() - line) / 2;
        places.push_back({c, text.left() + margin, text.width() - 2 * margin});
    }
    if (places.empty()) return;

    std::vector<std::pair<int, int>> chosen;  // the selected rows, first and last
    for (const QItemSelectionRange& range : selectionModel()->selection())
        chosen.emplace_back(range.top(), range.bottom());

    const long focused = currentIndex().isValid() ? currentIndex().row() : -1;
    QPainter painter(viewport());
    painter.setFont(option.font);
    QString text;
    for (long r = first; r <= last; ++r) {
        const int top = static_cast<int>(r * height - offset);
        const bool selected = std::any_of(chosen.begin(), chosen.end(), [r](const auto& range) {
            return range.first <= r && r <= range.second;
        });
        if (selected) {
            painter.fillRect(QRect(span_left, top, span_right - span_left, height), chosen_brush);
            painter.setPen(chosen_colour);
        } else {
            painter.setPen(text_colour);
        }
        const auto row = static_cast<std::size_t>(r);
        const std::size_t width = rows.width(row);
        const float baseline =
            static_cast<float>(top + text_top) + static_cast<float>(metrics.ascent());
        for (const Place& place : places) {
            const auto c = static_cast<std::size_t>(place.column);
            if (c >= width) continue;  // a value missing at the end of a row: an empty cell
            const std::string_view value = rows.cell(row, c);
            if (value.empty()) continue;
            text = QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
            if (has_break(value)) text = one_line(text);
            if (!fits_surely(text, place.room, metrics)) text = shown_cut(text, place.room, whole);
            painter.drawText(QPointF(place.text, baseline), text);
        }
        if (r == focused && (hasFocus() || viewport()->hasFocus())) {
            // The focused row framed whole, as the style frames a focused item.
            QStyleOptionFocusRect frame;
            frame.QStyleOption::operator=(option);
            frame.state |= QStyle::State_KeyboardFocusChange;
            frame.backgroundColor =
                option.palette.color(group, selected ? QPalette::Highlight : QPalette::Window);
            frame.rect = QRect(span_left, top, span_right - span_left, height);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, &painter);
        }
    }
}

QModelIndex RecordTable::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    // The arrow keys up and down, the page keys, Home and End move the focused row; left and
    // right scroll the columns, as the row is focused whole.
    const QModelIndex current = currentIndex();
    const int rows = model_->rowCount();
    switch (action) {
        case MoveLeft:
        case MoveRight: {
            QScrollBar* bar = horizontalScrollBar();
            bar->setValue(bar->value() + (action == MoveLeft ? -1 : 1) * bar->singleStep());
            return current;
        }
        case MoveHome:
            return rows > 0 ? model_->index(0, current.isValid() ? current.column() : 0) : current;
        case MoveEnd:
            return rows > 0 ? model_->index(rows - 1, current.isValid() ? current.column() : 0)
                            : current;
        case MoveNext:
        case MovePrevious:
            return current;
        default:
            return QTableView::moveCursor(action, modifiers);
    }
}

void RecordTable::focusInEvent(QFocusEvent* event) {
    // Qt makes the first row current when the view gains the focus without one (by Tab, or as
    // its window becomes active); only a click or an arrow key may focus a row.
    const bool had_row = currentIndex().isValid();
    QTableView::focusInEvent(event);
    if (!had_row && currentIndex().isValid()) selectionModel()->clearCurrentIndex();
}

void RecordTable::keyboardSearch(const QString&) {
    // Typing letters moves no row: the focused row is the one clicked or reached by arrow keys.
}

void RecordTable::row_click() {
    // A row click is not guarded: a failure in it is a silent abandon.
    unguarded("row click", [this] {
        if (auto row = focused_row(); row && on_click_) on_click_(*row);
    });
}

}  // namespace ims::kit

#pragma once
// The record table: a headed multi-column list of text rows inside its bordered panel, with
// both scroll bars always shown. Rows are never sorted by the table. A row may carry more
// values than there are columns; the extra ones stay unseen and are handed over on a click.
//
// Row click: every release of the left mouse button over the rows, the headings or the empty
// area hands the focused row (the last one pressed, or moved to with the arrow keys) to the
// handler. With no focused row nothing happens. A refill leaves no row focused. A press
// anywhere on a row's line, right of the last column too, focuses that row.
//
// Cells show their texts as plain text, one line each: every row is one line of the table's font
// high, each cell centred vertically and left-aligned; a line break inside a value shows as the
// mark kLineBreakMark, and a cell whose value does not show whole (line breaks, or cut at its
// column's edge) has the whole value as its tooltip (wrapped, and at most so many lines: see
// plain_tooltip).
//
// The horizontal scroll bar runs along the whole bottom edge, the vertical one along the right
// edge above it. Columns share the table's width (share_columns): each needs the width its
// heading needs and, with rows, the width its widest shown value needs (of the first rows,
// kMeasuredRows). When every column's need fits, each has it and the spare goes in proportion to
// the widths given; with no rows that is the given widths scaled to the table, none below its
// heading. Once the user has resized a column the widths are theirs: the table no longer shares
// them out, and the scroll bar reaches what lies beyond.

#include <QFontMetricsF>
#include <QHash>
#include <QHeaderView>
#include <QString>
#include <QStyleOptionViewItem>
#include <QTableView>

#include <array>
#include <bitset>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "data/db.h"

namespace ims::kit {

// What a column holds, which decides who gets the room first in a table too narrow for all its
// values: a row's name, short values (keys, figures, dates, contacts), or free text (a
// description, an address) that may show cut.
enum class Holds { values, names, text };

struct Column {
    QString id;
    QString heading;
    int width;
    Holds holds = Holds::values;
};

// One column as the table shares its width out: its given width, the width its heading needs
// (the least it is given), the width its widest shown value needs (0 with no rows), and what it
// holds.
struct ColumnRoom {
    int given;
    int least;
    int need;
    Holds holds;
};

// The columns' widths in a table `room` pixels wide. Every column has at least its heading's
// width. When all the needs fit, each column has its need and the spare goes in proportion to the
// given widths: a column whose need is more than its part keeps its need, the others take their
// parts, so that no column gains a pixel of spare while another lacks one. When they do not:
//  - the names and the values show whole if they fit together; the free-text columns then share
//    what is left, in proportion, down to their headings' width, the table growing wider than the
//    room if need be so that a person scrolls to read past its edge (a cut cell's tooltip has
//    its whole value too);
//  - otherwise the free text keeps its headings' width and the names and values share the rest
//    in proportion to their given widths, each up to its need: those needing no more than their
//    part show whole (a short key or figure is never cut for a long name). Of the room the cut
//    ones then have, the cut names take what they need first, the cut values keeping at least
//    their headings' width and sharing what the names leave.
// Only when even the headings do not fit is a table of names and values wider than the room.
// Together the widths fill the room exactly, but for those two cases.
std::vector<int> share_columns(std::vector<ColumnRoom> columns, int room);

// What a line break inside a value shows as in a cell.
inline const QString kLineBreakMark = QStringLiteral("\u21B5");
// A value's text on one line: each line break (CR LF, LF, CR, U+2028, U+2029) made the mark,
// but for the one final line break a multi-line area's value ends in, which is left out.
QString one_line(const QString& value);

class RowModel;

// The view keeps no item per row (its hidden row header aside, a few bytes a row) and draws each
// visible cell's text straight from the rows it holds, so that a refill costs little more than
// the rows and the visible cells.
class RecordTable : public QTableView {
    Q_OBJECT
public:
    using ClickHandler = std::function<void(const Row&)>;

    // Builds the table filling `panel` (inside its border).
    RecordTable(QWidget* panel, std::vector<Column> columns, ClickHandler on_click);

    // Empties the table, then adds the rows in the order given. The second form keeps the rows
    // as read (see fetch_texts), without a std::string per cell.
    void refill(std::vector<Row> rows);
    // A template only so that a braced list of rows still picks the first form.
    template <std::same_as<TextRows> Rows>
    void refill(Rows rows) {
        replace_rows(std::move(rows));
    }
    const TextRows& rows() const;
    std::optional<Row> focused_row() const;
    // The columns as given (identifier, heading, given width); the widths shown follow the
    // sharing rule above.
    const std::vector<Column>& columns() const;
    // The narrowest a column may be shared down to: the width its heading needs.
    int heading_width(int column) const;
    // The width each column's values need (of the first rows, kMeasuredRows): the widest one's
    // advance in the table's font rounded up, one pixel more, and the cell's margins; 0 for a
    // column no row has a value in (none at all before a first refill).
    const std::vector<int>& value_needs() const { return value_needs_; }
    // The headings.
    QHeaderView* header() const { return horizontalHeader(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyboardSearch(const QString& search) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    void replace_rows(TextRows rows);
    void set_row_height();
    QHeaderView* new_row_header();
    QRect text_rect(QStyleOptionViewItem& item) const;
    int text_width(const QString& text, const QFontMetricsF& metrics);
    float advance(char16_t c, const QFontMetricsF& metrics) const;
    bool fits_surely(const QString& text, int room, const QFontMetricsF& metrics) const;
    QString shown_cut(const QString& text, int room, const QFontMetrics& metrics) const;

    void row_click();
    void measure_values();
    static bool bounds_hold(const QFont& font);
    std::uint32_t most_width(std::string_view text, const QFontMetricsF& metrics);
    std::int32_t learn_bound(std::uint32_t u, const QFontMetricsF& metrics);
    static std::size_t pairs_in(std::string_view text);
    void share_width();
    void stretch_horizontal_bar();

    // A table past this many rows leaves a fresh rows' header behind when a refill shortens it.
    static constexpr std::size_t kLargeTable = 65536;
    static constexpr std::size_t kTrimAfterBytes = 1024 * 1024;
    static constexpr qsizetype kCutsKept = 2048;        // cut texts kept, at most
    static constexpr std::size_t kMeasuredRows = 500;   // rows whose values widen a column
    static constexpr std::size_t kMeasuredBytes = 400;  // of each value, at most
    static constexpr qsizetype kWidthsKept = 1024;      // texts' widths kept, at most
    RowModel* model_;
    ClickHandler on_click_;
    bool sharing_ = false;          // share_width() is resizing the columns
    bool heading_pressed_ = false;  // the mouse is down on the headings
    bool user_widths_ = false;      // the user has resized a column
    int row_height_ = 0;
    std::vector<int> value_needs_;  // the width each column's values need (measure_values)
    // Each Latin-1 character's advance in the table's font, measured as first drawn (-1 before).
    mutable std::array<float, 256> advances_ = filled(-1.0f);
    // Each Latin-1 character's advance in the table's font in 64ths of a pixel, rounded up, for
    // what a text may take at most (most_width): kUnknown before asked, kNotBounded for one
    // without (a control, a character the font lacks).
    static constexpr std::int32_t kUnknown = -1;
    static constexpr std::int32_t kNotBounded = -2;
    static constexpr std::uint32_t kNoBound = UINT32_MAX;
    std::array<std::int32_t, 256> bounds_ = filled_bounds();
    // The pairs of Latin-1 characters measured together, and the most any of them took beyond
    // its characters' own advances, in 64ths of a pixel.
    std::unique_ptr<std::bitset<65536>> pairs_measured_;
    std::uint32_t pair_excess_ = 0;
    // Texts that did not surely fit, as last drawn: the room they were measured in, and what
    // they showed as there.
    struct Cut {
        int room;
        QString shown;
    };
    mutable QHash<QString, Cut> cuts_;
    // Where the style puts an item's text, for each size of cell asked (text_rect).
    mutable QHash<quint64, QRect> text_rects_;
    // The widths of the texts measured last, each rounded up to a whole pixel (text_width).
    QHash<QString, int> widths_;

    static std::array<std::int32_t, 256> filled_bounds() {
        std::array<std::int32_t, 256> a;
        a.fill(kUnknown);
        return a;
    }
    static std::array<float, 256> filled(float value) {
        std::array<float, 256> a;
        a.fill(value);
        return a;
    }
};

}  // namespace ims::kit

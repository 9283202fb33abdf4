#include "kit/record_table.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QMouseEvent>

#include <malloc.h>

#include <utility>

#include "kit/guard.h"
#include "kit/look.h"

namespace ims::kit {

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
    void set_rows(TextRows rows) {
        beginResetModel();
        std::swap(rows_, rows);
        endResetModel();
        const std::size_t old_bytes = rows.heap_bytes();
        rows = TextRows();
        // The old rows' blocks go back to the heap, but glibc keeps the pages of blocks below
        // its mmap threshold; after a large table, hand them back so that showing a million
        // products once leaves no lasting peak.
        if (old_bytes >= kTrimAfterBytes) malloc_trim(0);
    }
    const TextRows& rows() const { return rows_; }
    const std::vector<Column>& columns() const { return columns_; }

private:
    static constexpr std::size_t kTrimAfterBytes = 1024 * 1024;
    std::vector<Column> columns_;
    TextRows rows_;
};

RecordTable::RecordTable(QWidget* panel, std::vector<Column> columns, ClickHandler on_click)
    : QTreeView(panel),
      model_(new RowModel(std::move(columns), this)),
      on_click_(std::move(on_click)) {
    setModel(model_);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);  // keeps refills of 100,000 rows instant
    setSortingEnabled(false);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    header()->setStretchLastSection(false);
    header()->setSectionsClickable(false);
    header()->setSectionsMovable(false);
    header()->setDefaultAlignment(Qt::AlignCenter);
    const auto& cols = model_->columns();
    for (std::size_t i = 0; i < cols.size(); ++i)
        header()->resizeSection(static_cast<int>(i), cols[i].width);
    viewport()->installEventFilter(this);
    header()->viewport()->installEventFilter(this);
    fill(this);
}

void RecordTable::refill(std::vector<Row> rows) {
    replace_rows(TextRows(rows));
}

void RecordTable::replace_rows(TextRows rows) {
    model_->set_rows(std::move(rows));  // a reset leaves no current row
}

const TextRows& RecordTable::rows() const {
    return model_->rows();
}

std::optional<Row> RecordTable::focused_row() const {
    const QModelIndex current = currentIndex();
    if (!current.isValid()) return std::nullopt;
    return model_->rows().row(static_cast<std::size_t>(current.row()));
}

bool RecordTable::eventFilter(QObject* watched, QEvent* event) {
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
    return QTreeView::eventFilter(watched, event);
}

void RecordTable::focusInEvent(QFocusEvent* event) {
    // Qt makes the first row current when the view gains the focus without one (by Tab, or as
    // its window becomes active); only a click or an arrow key may focus a row.
    const bool had_row = currentIndex().isValid();
    QTreeView::focusInEvent(event);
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

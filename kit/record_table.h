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
// Cells show their texts as plain text.

#include <QTreeView>

#include <concepts>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "data/db.h"

namespace ims::kit {

struct Column {
    QString id;
    QString heading;
    int width;
};

class RowModel;

class RecordTable : public QTreeView {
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyboardSearch(const QString& search) override;

private:
    void replace_rows(TextRows rows);
    void row_click();
    RowModel* model_;
    ClickHandler on_click_;
};

}  // namespace ims::kit

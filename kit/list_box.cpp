#include "kit/list_box.h"

#include <QAbstractListModel>
#include <QMouseEvent>

#include "kit/form.h"
#include "kit/guard.h"
#include "kit/look.h"

namespace ims::kit {

// The entries as UTF-8 texts; each is turned into a QString only when it is drawn.
class NameModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(entries_.size());
    }
    // The view asks for an index of every entry as it lays the list out: made here without the
    // base class's two virtual calls for the bounds.
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override {
        if (parent.isValid() || column != 0 || row < 0 ||
            static_cast<std::size_t>(row) >= entries_.size())
            return {};
        return createIndex(row, column);
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid()) return {};
        return to_q(entries_[static_cast<std::size_t>(index.row())]);
    }
    void set_entries(std::vector<std::string> entries) {
        beginResetModel();
        entries_ = std::move(entries);
        endResetModel();
    }
    const std::vector<std::string>& entries() const { return entries_; }

private:
    std::vector<std::string> entries_;
};

ListBox::ListBox(QWidget* panel, const QFont& f, ClickHandler on_click)
    : QListView(panel), model_(new NameModel(this)), on_click_(std::move(on_click)) {
    setModel(model_);
    setFont(f);
    setUniformItemSizes(true);  // keeps a list of 100,000 entries instant
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->installEventFilter(this);
    fill(this);
}

void ListBox::refill(std::vector<std::string> entries) {
    model_->set_entries(std::move(entries));  // a reset leaves nothing selected
}

const std::vector<std::string>& ListBox::entries() const {
    return model_->entries();
}

std::optional<std::string> ListBox::selected() const {
    const QModelIndexList chosen = selectionModel()->selectedIndexes();
    if (chosen.isEmpty()) return std::nullopt;
    return model_->entries()[static_cast<std::size_t>(chosen.first().row())];
}

bool ListBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewport() && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && on_click_ &&
        // The press before this release has already selected the entry under it.
        !selectionModel()->selectedIndexes().isEmpty()) {
        unguarded("entry click", on_click_);
    }
    return QListView::eventFilter(watched, event);
}

}  // namespace ims::kit

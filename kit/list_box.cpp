#include "kit/list_box.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include <array>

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

// Paints an entry as the style paints it, but with one drawText where the style lays the text out
// three times (for its size, for its elision and to draw it): the entries a list shows are
// painted on every refill. Only an entry the style would draw as its plain text takes this way:
// neither selected, focused, hovered nor edited, nothing behind it, and a text of printable
// Latin-1 characters that surely fits its room; every other entry is the style's own.
class EntryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The style, the font or the palette changed: the places measured go.
    void forget() {
        place_.size = {};
        advances_.fill(-1);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        constexpr QStyle::State kStyled = QStyle::State_Selected | QStyle::State_HasFocus |
                                          QStyle::State_MouseOver | QStyle::State_Editing;
        const QString text = index.data(Qt::DisplayRole).toString();
        if ((option.state & kStyled) || text.isEmpty() || option.direction != Qt::LeftToRight ||
            (option.features &
             ~QStyleOptionViewItem::ViewItemFeatures(QStyleOptionViewItem::HasDisplay)) ||
            option.backgroundBrush.style() != Qt::NoBrush) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const Place& place = place_for(option);
        if (!fits_surely(text, place.room, option.font)) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QPalette::ColorGroup group =
            option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        if (group == QPalette::Normal && !(option.state & QStyle::State_Active))
            group = QPalette::Inactive;
        painter->save();
        painter->setClipRect(option.rect);
        painter->setFont(option.font);
        painter->setPen(option.palette.color(group, QPalette::Text));
        painter->drawText(
            QPointF(option.rect.left() + place.left, option.rect.top() + place.baseline), text);
        painter->restore();
    }

private:
    // Where the style puts an item's text of one line in an item of this size: its left edge
    // and its baseline, from the item's corner, and the width it may take.
    struct Place {
        QSize size;
        qreal left = 0;
        qreal baseline = 0;
        int room = 0;
    };

    const Place& place_for(const QStyleOptionViewItem& option) const {
        if (place_.size == option.rect.size()) return place_;
        QStyleOptionViewItem item = option;
        item.rect = QRect(QPoint(0, 0), option.rect.size());
        item.text = QStringLiteral("X");
        item.features |= QStyleOptionViewItem::HasDisplay;
        const QWidget* view = option.widget;
        const QStyle* style = view ? view->style() : QApplication::style();
        const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &item, view);
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        const QRect room = text.adjusted(margin, 0, -margin, 0);
        // One line laid out as the style lays it out, centred in the room as the style centres
        // a rectangle.
        QTextLayout layout(item.text, item.font);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(room.width());
        layout.endLayout();
        const int height = static_cast<int>(line.height());
        place_.size = option.rect.size();
        place_.left = room.left();
        place_.baseline = room.top() + room.height() / 2 - height / 2 + line.ascent();
        place_.room = room.width();
        return place_;
    }

    bool fits_surely(const QString& text, int room, const QFont& font) const {
        // The sum of the characters' own advances, with a margin for kerning and ligatures.
        float width = 0;
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if (u < 0x20 || (u >= 0x7f && u < 0xa0) || u >= advances_.size()) return false;
            float& known = advances_[u];
            if (known < 0) known = static_cast<float>(QFontMetricsF(font).horizontalAdvance(c));
            width += known;
        }
        return width + 2 + width / 8 <= static_cast<float>(room);
    }

    mutable Place place_;
    mutable std::array<float, 256> advances_ = [] {
        std::array<float, 256> a;
        a.fill(-1);
        return a;
    }();
};

ListBox::ListBox(QWidget* panel, const QFont& f, ClickHandler on_click)
    : QListView(panel), model_(new NameModel(this)), on_click_(std::move(on_click)) {
    setModel(model_);
    delegate_ = new EntryDelegate(this);
    setItemDelegate(delegate_);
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

void ListBox::changeEvent(QEvent* event) {
    QListView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::PaletteChange)
        delegate_->forget();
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

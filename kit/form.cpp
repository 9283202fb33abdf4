#include "kit/form.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTextDocument>
#include <QVariant>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "kit/access.h"

namespace ims::kit {

namespace {

// The loaded-value rule of every field: what the program last set (as bytes) and the text the
// widget showed right after, kept on the widget itself. A widget cannot hold every stored text
// as it is (bytes that are not UTF-8 show as U+FFFD, an area turns a CR into a line break): one
// still showing what it showed when set gives back what was set.
constexpr const char* kLoadedValue = "ims_loaded_value";
constexpr const char* kLoadedText = "ims_loaded_text";
// Set on a field whose program-set values show their end (keep_end_in_view).
constexpr const char* kKeepsEnd = "ims_keeps_end";

void remember_loaded(QObject* field, std::string_view value, const QString& shown) {
    field->setProperty(kLoadedValue,
                       QByteArray(value.data(), static_cast<qsizetype>(value.size())));
    field->setProperty(kLoadedText, shown);
}

std::optional<std::string> still_loaded(const QObject* field, const QString& shown) {
    const QVariant loaded = field->property(kLoadedValue);
    if (!loaded.isValid() || shown != field->property(kLoadedText).toString()) return std::nullopt;
    return loaded.toByteArray().toStdString();
}

}  // namespace

std::string TextVar::get() const {
    const QString text = field_->text();
    return still_loaded(field_, text).value_or(text.toStdString());
}

void TextVar::set(std::string_view text) const {
    field_->setText(to_q(text));
    remember_loaded(field_, text, field_->text());
    // setText leaves the cursor after the last character, so a long value would show its end.
    if (!field_->property(kKeepsEnd).toBool()) field_->setCursorPosition(0);
}

void keep_end_in_view(QLineEdit* field) {
    field->setProperty(kKeepsEnd, true);
}

void forget_typing(QLineEdit* field) {
    if (!field->isUndoAvailable() && !field->isRedoAvailable()) return;
    const int cursor = field->cursorPosition();
    const int start = field->selectionStart();
    const int length = field->selectionLength();
    const bool modified = field->isModified();
    // Setting the text clears the history, even to the text it holds; it changes nothing else
    // that anyone hears of (no textChanged, no textEdited).
    field->setText(field->text());
    if (length > 0) {
        // The cursor stays at the end of the selection it was at.
        if (cursor == start)
            field->setSelection(start + length, -length);
        else
            field->setSelection(start, length);
    } else {
        field->setCursorPosition(cursor);
    }
    field->setModified(modified);
}

namespace {

bool continues_character(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// What a display's field holds: the whole value while it has the focus, else its end (or its
// start, for a result), cut where a character begins.
QString display_text(const QLineEdit* field, std::string_view value, bool from_start) {
    if (!field->hasFocus() && value.size() > DisplayVar::kShownTail) {
        if (from_start) {
            std::size_t to = DisplayVar::kShownTail;
            while (to > 0 && continues_character(value[to])) --to;
            value = value.substr(0, to);
        } else {
            std::size_t from = value.size() - DisplayVar::kShownTail;
            while (from < value.size() && continues_character(value[from])) ++from;
            value.remove_prefix(from);
        }
    }
    return to_q(value);
}

// Puts the display's value in its field, from its start when it is a result: setText leaves the
// cursor after the last character, where the field scrolls to.
void fill_display(QLineEdit* field, const std::string& value, bool from_start) {
    const QString text = display_text(field, value, from_start);
    if (text != field->text()) field->setText(text);
    field->setCursorPosition(from_start ? 0 : static_cast<int>(field->text().size()));
}

// Puts the whole value in the field as it takes the focus, and its end again as it loses it.
class DisplayFocus : public QObject {
public:
    DisplayFocus(QLineEdit* field, std::shared_ptr<std::string> value,
                 std::shared_ptr<bool> from_start)
        : QObject(field),
          field_(field),
          value_(std::move(value)),
          from_start_(std::move(from_start)) {}
    const std::shared_ptr<std::string>& value() const { return value_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if ((event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) &&
            value_->size() > DisplayVar::kShownTail)
            fill_display(field_, *value_, *from_start_);
        return false;
    }

private:
    QLineEdit* field_;
    std::shared_ptr<std::string> value_;
    std::shared_ptr<bool> from_start_;
};

// What assistive technology reads of a display: a read-only text, the whole value, however little
// of it the field holds.
class DisplayAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    DisplayAccessible(QLineEdit* field, std::shared_ptr<std::string> value)
        : QAccessibleWidget(field, QAccessible::EditableText), value_(std::move(value)) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.focusable = true;
        return s;
    }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Value ? whole() : QAccessibleWidget::text(t);
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return characterCount(); }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override { return whole().mid(start, end - start); }
    int characterCount() const override { return static_cast<int>(whole().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }

private:
    QString whole() const { return to_q(*value_); }
    std::shared_ptr<std::string> value_;
};

QAccessibleInterface* display_accessible(const QString& class_name, QObject* object) {
    if (class_name != QLatin1String("QLineEdit")) return nullptr;
    for (QObject* child : object->children())
        if (auto* focus = dynamic_cast<DisplayFocus*>(child))
            return new DisplayAccessible(static_cast<QLineEdit*>(object), focus->value());
    return nullptr;
}

}  // namespace

void DisplayVar::bind(QLineEdit* field) {
    static const bool installed = (QAccessible::installFactory(display_accessible), true);
    (void)installed;
    field_ = field;
    field->setProperty(kOwnAccessible, true);
    field->installEventFilter(new DisplayFocus(field, value_, from_start_));
    // An interface made for the field before (as it was named or set, even with no assistive
    // technology listening) is a plain line edit's: the next one asked for is the display's.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(field);
        made && !dynamic_cast<DisplayAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    set(field->text().toStdString());
}

void DisplayVar::set(std::string_view text) {
    value_->assign(text);
    *from_start_ = false;
    show_value();
}

void DisplayVar::set_result(std::string_view text) {
    value_->assign(text);
    *from_start_ = true;
    show_value();
}

void DisplayVar::append(std::string_view text) {
    value_->append(text);
    *from_start_ = false;
    show_value();
}

void DisplayVar::show_value() {
    fill_display(field_, *value_, *from_start_);
}

std::string ChoiceVar::get() const {
    const QString text = box_->currentText();
    return still_loaded(box_, text).value_or(text.toStdString());
}

void ChoiceVar::set(std::string_view text) const {
    const QString value = to_q(text);
    const int index = box_->findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) box_->setCurrentIndex(index);
    box_->setEditText(value);  // shows the text even when it is not one of the choices
    remember_loaded(box_, text, box_->currentText());
    box_->lineEdit()->setCursorPosition(0);  // from its start, also when the text was there
}

namespace {

// A press on the text of a drop-down opens its list, as a press on its arrow does: the
// read-only line edit would take the press and do nothing with it. The press is handed to the
// box as if it fell on the arrow, so that the box opens the list its own way; a list opened
// here by showPopup() would close again at the release that follows, which the window system
// hands to the open list. A press on the text while the list is open closes it, as on the
// arrow: the list hands that press on to the text as it closes, which must not open it again.
class OpensList : public QObject {
public:
    explicit OpensList(QComboBox* box)
        : QObject(box), box_(box), list_(box->view()->parentWidget()) {
        box->lineEdit()->installEventFilter(this);
        list_->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonPress &&
            event->type() != QEvent::MouseButtonDblClick)
            return false;
        auto* press = static_cast<QMouseEvent*>(event);
        if (watched == list_) {
            closing_press_ = press->timestamp();
            return false;
        }
        if (press->button() != Qt::LeftButton) return false;
        box_->setFocus(Qt::MouseFocusReason);
        // The press that closed the list, handed on to the text.
        if (std::exchange(closing_press_, std::nullopt) == press->timestamp() ||
            box_->view()->isVisible())
            return true;
        QStyleOptionComboBox option;
        option.initFrom(box_);
        option.editable = true;
        option.subControls = QStyle::SC_All;
        const QRect arrow = box_->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                          QStyle::SC_ComboBoxArrow, box_);
        const QPointF at = arrow.isValid() ? QPointF(arrow.center()) : press->position();
        QMouseEvent on_arrow(QEvent::MouseButtonPress, at, box_->mapToGlobal(at), Qt::LeftButton,
                             press->buttons(), press->modifiers(), press->pointingDevice());
        QApplication::sendEvent(box_, &on_arrow);
        // A style without an arrow of its own: the list opens all the same.
        if (!box_->view()->isVisible()) box_->showPopup();
        return true;
    }

private:
    QComboBox* box_;
    QWidget* list_;  // the list's own window, which the box keeps as its child
    std::optional<quint64> closing_press_;  // when the last press on the open list was made
};

// Keeps a drop-down's list as wide as its longest choice needs, within the screen: the list
// would take the box's width and cut longer choices in the middle.
void fit_list_to_choices(QComboBox* box) {
    QAbstractItemView* list = box->view();
    int width = list->sizeHintForColumn(0) + 2 * list->frameWidth();
    if (box->count() > box->maxVisibleItems())
        width += list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    if (const QScreen* screen = box->screen())
        width = std::min(width, screen->availableSize().width());
    list->setMinimumWidth(width);
}

}  // namespace

void make_choice_box(QComboBox* box) {
    name_choice_by_label(box);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->lineEdit()->setReadOnly(true);
    // The shown text changes only when the user picks a choice. With its completer, an editable
    // box matches its text against the choices ignoring case and swaps in the choice whenever
    // its text is done with (focus leaving it, Return or Enter, its list opening); without one
    // it takes only an exact match, which changes nothing.
    box->setCompleter(nullptr);
    box->lineEdit()->setMaxLength(std::numeric_limits<int>::max());  // not cut at 32767
    box->lineEdit()->setAlignment(Qt::AlignCenter);
    // The line edit is what shows the text. It only inherits the box's font, and a style sheet
    // on a parent (the search panel's) makes it drop that for the application's font.
    box->lineEdit()->setFont(box->font());
    new OpensList(box);
    // The line edit takes no typing: whatever it shows was set or picked, and shows from its
    // start (a pick leaves the cursor at the end).
    QLineEdit* text = box->lineEdit();
    QObject::connect(text, &QLineEdit::textChanged, text, [text] { text->setCursorPosition(0); });
    QAbstractItemModel* choices = box->model();
    const auto fit = [box] { fit_list_to_choices(box); };
    QObject::connect(choices, &QAbstractItemModel::rowsInserted, box, fit);
    QObject::connect(choices, &QAbstractItemModel::rowsRemoved, box, fit);
    QObject::connect(choices, &QAbstractItemModel::modelReset, box, fit);
    QObject::connect(choices, &QAbstractItemModel::dataChanged, box, fit);
}

std::string area_value(const QPlainTextEdit* area) {
    // Not toPlainText(): it turns no-break spaces into spaces and line separators into line
    // breaks. The raw text has only the block breaks to turn back into line breaks.
    QString text = area->document()->toRawText();
    // The document cannot hold every stored text (a CR or a U+2029 becomes a block break): an
    // area still as it was loaded gives back what was loaded.
    if (std::optional<std::string> loaded = still_loaded(area, text)) return *loaded + "\n";
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text.toStdString() + "\n";
}

void set_area_value(QPlainTextEdit* area, std::string_view value) {
    if (!value.empty() && value.back() == '\n') value.remove_suffix(1);
    area->setPlainText(to_q(value));
    remember_loaded(area, value, area->document()->toRawText());
}

}  // namespace ims::kit

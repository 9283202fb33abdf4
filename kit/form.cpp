#include "kit/form.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>
#include <QVariant>

#include <algorithm>

#include "kit/access.h"

namespace ims::kit {

std::string TextVar::get() const {
    return field_->text().toStdString();
}
namespace {

constexpr const char* kKeepsEnd = "ims_keeps_end";

}  // namespace

void TextVar::set(std::string_view text) const {
    field_->setText(to_q(text));
    // setText leaves the cursor after the last character, so a long value would show its end.
    if (!field_->property(kKeepsEnd).toBool()) field_->setCursorPosition(0);
}

void keep_end_in_view(QLineEdit* field) {
    field->setProperty(kKeepsEnd, true);
}

std::string ChoiceVar::get() const {
    return box_->currentText().toStdString();
}

void ChoiceVar::set(std::string_view text) const {
    const QString value = to_q(text);
    const int index = box_->findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) box_->setCurrentIndex(index);
    box_->setEditText(value);  // shows the text even when it is not one of the choices
    box_->lineEdit()->setCursorPosition(0);  // from its start, also when the text was there
}

namespace {

// A press on the text of a drop-down opens its list, as on a drop-down that is not editable:
// the read-only line edit would take the press and do nothing with it.
class OpensList : public QObject {
public:
    explicit OpensList(QComboBox* box) : QObject(box), box_(box) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            box_->setFocus(Qt::MouseFocusReason);
            box_->showPopup();
            return true;
        }
        return false;
    }

private:
    QComboBox* box_;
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
    box->lineEdit()->setAlignment(Qt::AlignCenter);
    // The line edit is what shows the text. It only inherits the box's font, and a style sheet
    // on a parent (the search panel's) makes it drop that for the application's font.
    box->lineEdit()->setFont(box->font());
    box->lineEdit()->installEventFilter(new OpensList(box));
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

namespace {

// What set_area_value loaded (less its final line break, as bytes) and the text the area held
// right after, kept on the area itself.
constexpr const char* kLoadedValue = "ims_loaded_value";
constexpr const char* kLoadedText = "ims_loaded_text";

}  // namespace

std::string area_value(const QPlainTextEdit* area) {
    // Not toPlainText(): it turns no-break spaces into spaces and line separators into line
    // breaks. The raw text has only the block breaks to turn back into line breaks.
    QString text = area->document()->toRawText();
    // The document cannot hold every stored text (a CR or a U+2029 becomes a block break): an
    // area still as it was loaded gives back what was loaded.
    const QVariant loaded = area->property(kLoadedValue);
    if (loaded.isValid() && text == area->property(kLoadedText).toString())
        return loaded.toByteArray().toStdString() + "\n";
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text.toStdString() + "\n";
}

void set_area_value(QPlainTextEdit* area, std::string_view value) {
    if (!value.empty() && value.back() == '\n') value.remove_suffix(1);
    area->setPlainText(to_q(value));
    area->setProperty(kLoadedValue, QByteArray(value.data(), static_cast<qsizetype>(value.size())));
    area->setProperty(kLoadedText, area->document()->toRawText());
}

}  // namespace ims::kit

#include "kit/form.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>

namespace ims::kit {

std::string TextVar::get() const {
    return field_->text().toStdString();
}
void TextVar::set(std::string_view text) const {
    field_->setText(to_q(text));
}

std::string ChoiceVar::get() const {
    return box_->currentText().toStdString();
}

void ChoiceVar::set(std::string_view text) const {
    const QString value = to_q(text);
    const int index = box_->findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) box_->setCurrentIndex(index);
    box_->setEditText(value);  // shows the text even when it is not one of the choices
}

void make_choice_box(QComboBox* box) {
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->lineEdit()->setReadOnly(true);
    box->lineEdit()->setAlignment(Qt::AlignCenter);
}

std::string area_value(const QPlainTextEdit* area) {
    // Not toPlainText(): it turns no-break spaces into spaces and line separators into line
    // breaks. The raw text has only the block breaks to turn back into line breaks.
    QString text = area->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text.toStdString() + "\n";
}

void set_area_value(QPlainTextEdit* area, std::string_view value) {
    if (!value.empty() && value.back() == '\n') value.remove_suffix(1);
    area->setPlainText(to_q(value));
}

}  // namespace ims::kit

#include "kit/access.h"

#include <QAccessibleWidget>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

namespace ims::kit {

namespace {

const char* const kNamedChoice = "ims_named_choice";

// On this platform Qt names a drop-down by the choice it shows, which tells a screen reader
// what is chosen but not what is asked. The kit's drop-downs are named by their label, like
// every other field, and show their choice as their value.
class NamedChoice : public QAccessibleWidget {
public:
    explicit NamedChoice(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        const QComboBox* box = static_cast<const QComboBox*>(widget());
        if (t == QAccessible::Name && !box->accessibleName().isEmpty())
            return box->accessibleName();
        if (t == QAccessible::Value) return box->currentText();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override {
        return QAccessibleWidget::actionNames() << showMenuAction();
    }

    void doAction(const QString& action) override {
        if (action == showMenuAction())
            static_cast<QComboBox*>(widget())->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface* named_choice_factory(const QString& class_name, QObject* object) {
    if (class_name != QLatin1String("QComboBox") || !object ||
        !object->property(kNamedChoice).toBool())
        return nullptr;
    return new NamedChoice(static_cast<QComboBox*>(object));
}

const char* const kRefusesEdits = "ims_refuses_edits";

// Qt's own interface for a line edit sets any text it is handed, read-only or not. This one is
// the same text to read, select and move through, with no way to change it while the field is
// read-only.
class ReadOnlyField : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ReadOnlyField(QLineEdit* field)
        : QAccessibleWidget(field, QAccessible::EditableText) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = field()->isReadOnly();
        s.editable = !s.readOnly;
        s.focusable = true;
        s.selectableText = true;
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return shown();
        return QAccessibleWidget::text(t);
    }
    void setText(QAccessible::Text t, const QString& text) override {
        if (t != QAccessible::Value) {
            QAccessibleWidget::setText(t, text);
            return;
        }
        if (!field()->isReadOnly()) field()->setText(text);
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index != 0 || !field()->hasSelectedText()) return;
        *start = field()->selectionStart();
        *end = *start + field()->selectionLength();
    }
    int selectionCount() const override { return field()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        if (index == 0) field()->deselect();
    }
    void setSelection(int index, int start, int end) override {
        if (index == 0) field()->setSelection(start, end - start);
    }
    int cursorPosition() const override { return field()->cursorPosition(); }
    void setCursorPosition(int position) override { field()->setCursorPosition(position); }
    QString text(int start, int end) const override { return shown().mid(start, end - start); }
    int characterCount() const override { return static_cast<int>(shown().size()); }
    QRect characterRect(int offset) const override {
        // Measured from the start of the text, as laid out unscrolled: near enough for a reader
        // that highlights where it reads.
        const QFontMetrics m = field()->fontMetrics();
        const QString text = shown();
        const QRect inside = field()->contentsRect();
        const int x = inside.left() + m.horizontalAdvance(text.left(offset));
        const QRect r(x, inside.top(), m.horizontalAdvance(text.mid(offset, 1)), inside.height());
        return QRect(field()->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        return field()->cursorPositionAt(field()->mapFromGlobal(point));
    }
    void scrollToSubstring(int start, int end) override {
        field()->setCursorPosition(end);
        field()->setCursorPosition(start);
    }
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }

private:
    QLineEdit* field() const { return static_cast<QLineEdit*>(widget()); }
    QString shown() const {
        return field()->echoMode() == QLineEdit::Normal ? field()->text() : field()->displayText();
    }
};

QAccessibleInterface* read_only_factory(const QString& class_name, QObject* object) {
    if (class_name != QLatin1String("QLineEdit") || !object ||
        !object->property(kRefusesEdits).toBool() || object->property(kOwnAccessible).toBool())
        return nullptr;
    return new ReadOnlyField(static_cast<QLineEdit*>(object));
}

}  // namespace

void name_picture(QLabel* label, const QString& name) {
    label->setAccessibleName(name);
}

void refuse_accessible_edits(QLineEdit* field) {
    static const bool installed = [] {
        QAccessible::installFactory(read_only_factory);
        return true;
    }();
    (void)installed;
    field->setProperty(kRefusesEdits, true);
    // An interface made for the field before (as it was named or set, even with no assistive
    // technology listening) is Qt's own: the next one asked for is this one.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(field);
        made && !dynamic_cast<ReadOnlyField*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void name_after(QWidget* field, const QLabel* label) {
    name_field(field, label->text());
}

void name_field(QWidget* field, const QString& name) {
    field->setAccessibleName(name);
}

QString search_name(const QString& label) {
    return QStringLiteral("Search ") + label;
}

void name_choice_by_label(QComboBox* box) {
    static const bool installed = [] {
        QAccessible::installFactory(named_choice_factory);
        return true;
    }();
    (void)installed;
    box->setProperty(kNamedChoice, true);
}

}  // namespace ims::kit

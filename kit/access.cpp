#include "kit/access.h"

#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>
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

}  // namespace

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

#include "kit/access.h"

#include <QLabel>
#include <QWidget>

namespace ims::kit {

void name_after(QWidget* field, const QLabel* label) {
    name_field(field, label->text());
}

void name_field(QWidget* field, const QString& name) {
    field->setAccessibleName(name);
}

QString search_name(const QString& label) {
    return QStringLiteral("Search ") + label;
}

}  // namespace ims::kit

#pragma once
// Accessible names, so that screen readers and desktop test tools find every field by what a
// person reads beside it on screen. Buttons, labels and dialogs are named by their own text
// (Qt does that by itself); fields, lists, tables and drop-downs have no text of their own and
// take the label's.
//
//   name_after(field, label)   the field is named by the label's text ("Employee ID")
//   name_field(field, name)    a field whose label is not a single QLabel, or none at all
//   search_name(label)         "Search {label}": a search field whose label reads like another
//                              label of the same window
//   kSearchText, kSearchBy     the names of an unlabelled search field and search drop-down
//   name_choice_by_label(box)  makes a drop-down's accessible name its name, not its choice
//                              (make_choice_box does it for every drop-down of the kit)

#include <QString>

class QComboBox;
class QLabel;
class QWidget;

namespace ims::kit {

inline const QString kSearchText = QStringLiteral("Search text");
inline const QString kSearchBy = QStringLiteral("Search by");

void name_after(QWidget* field, const QLabel* label);
void name_field(QWidget* field, const QString& name);
QString search_name(const QString& label);
void name_choice_by_label(QComboBox* box);

}  // namespace ims::kit

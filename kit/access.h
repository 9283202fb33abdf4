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
//   name_picture(label, name)  a picture, which has no text: named for what it shows
//   refuse_accessible_edits(f) a read-only field refuses a text set through assistive
//                              technology as it refuses typing (make_read_only does it)

#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;

namespace ims::kit {

inline const QString kSearchText = QStringLiteral("Search text");
inline const QString kSearchBy = QStringLiteral("Search by");

void name_after(QWidget* field, const QLabel* label);
void name_field(QWidget* field, const QString& name);
QString search_name(const QString& label);
void name_choice_by_label(QComboBox* box);
void name_picture(QLabel* label, const QString& name);
void refuse_accessible_edits(QLineEdit* field);

// Set on a field that has an accessible interface of its own (the calculator's display), which
// refuse_accessible_edits leaves to it.
inline constexpr const char* kOwnAccessible = "ims_own_accessible";

}  // namespace ims::kit

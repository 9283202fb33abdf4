#pragma once
// The bill area: the text area in which a bill is composed (the billing window) or read (the
// bill viewer), under its heading in a bordered panel.

class QLabel;
class QPlainTextEdit;
class QWidget;

namespace ims::kit {

// Stacks heading and a new bill area inside panel's border, the area taking what the heading
// leaves. The area reads like a bill: the default fixed-width font, tab stops every 8
// characters, lines wrapped between words (inside a word only when it alone is wider), and a
// vertical scroll bar only. It is named after its heading for screen readers.
QPlainTextEdit* bill_area(QWidget* panel, QLabel* heading);

}  // namespace ims::kit

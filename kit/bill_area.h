#pragma once
// The bill area: the text area in which a bill is composed (the billing window) or read (the
// bill viewer), under its heading in a bordered panel.

class QLabel;
class QPlainTextEdit;
class QString;
class QWidget;

namespace ims::kit {

// Stacks heading and a new bill area inside panel's border, the area taking what the heading
// leaves. The area reads like a bill: the default fixed-width font, tab stops every 8
// characters, lines wrapped between words (inside a word only when it alone is wider), never
// between "Rm." and its figure when the two fit on a line (only the view: the text keeps its
// bytes), and a vertical scroll bar only. It is named after its heading for screen readers.
QPlainTextEdit* bill_area(QWidget* panel, QLabel* heading);

// Shows a bill's whole text in the area, in time proportional to its length. Qt lays out a
// word wider than the line again for every line it fills when lines wrap between words, which
// takes the square of the word's length; a text with a run longer than kLongestWord that
// cannot be broken between words is therefore wrapped anywhere, as if it were all one word.
// A text of plain ASCII is drawn without OpenType shaping, which looks the same in a
// fixed-width font and lays out faster; any other text, shown or typed, is shaped.
inline constexpr int kLongestWord = 256;  // UTF-16 units
void show_bill_text(QPlainTextEdit* area, const QString& text);

}  // namespace ims::kit

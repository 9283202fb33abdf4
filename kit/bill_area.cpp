#include "kit/bill_area.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>
#include <QVBoxLayout>

#include <algorithm>

#include "kit/access.h"

namespace ims::kit {

namespace {

// Set while show_bill_text fills an area: the text it puts in is known already.
bool filling = false;

// Printable ASCII, tabs and line breaks (a document parts its paragraphs with U+2029). A
// fixed-width font draws such text the same with or without OpenType shaping: no kerning, no
// marks to place, and none of these characters needs another font. Laying a line out without
// shaping takes a fraction of the time. Anything else (accents, combining marks, other
// scripts, symbols from fallback fonts) is shaped as always.
bool plain_ascii(QStringView text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\n') || (u > 0x7e && u != QChar::ParagraphSeparator))
            return false;
    }
    return true;
}

bool shaped(const QPlainTextEdit* area) {
    return (area->font().styleStrategy() & QFont::PreferNoShaping) == 0;
}

void set_shaping(QPlainTextEdit* area, bool on) {
    if (shaped(area) == on) return;
    QFont font = area->font();
    const int strategy = font.styleStrategy();
    font.setStyleStrategy(QFont::StyleStrategy(on ? strategy & ~QFont::PreferNoShaping
                                                  : strategy | QFont::PreferNoShaping));
    area->setFont(font);
}

// What a change put in, as far as the document reaches (it counts the paragraph separator
// that ends it, where no cursor goes).
QString added_text(QTextDocument* document, int from, int added) {
    const int end = std::min(from + added, document->characterCount() - 1);
    if (end <= from) return {};
    QTextCursor cursor(document);
    cursor.setPosition(from);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    return cursor.selectedText();
}

}  // namespace

QPlainTextEdit* bill_area(QWidget* panel, QLabel* heading) {
    auto* area = new QPlainTextEdit(panel);
    area->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Whatever reaches the area other than through show_bill_text (typed, pasted) and holds
    // more than plain ASCII is shaped, whatever the area held before.
    QObject::connect(area->document(), &QTextDocument::contentsChange, area,
                     [area](int from, int /*removed*/, int added) {
                         if (filling || shaped(area)) return;
                         if (!plain_ascii(added_text(area->document(), from, added)))
                             set_shaping(area, true);
                     });
    // Tab stops every 8 characters, as a bill's columns expect of a fixed-width text.
    area->setTabStopDistance(8 * QFontMetricsF(area->font()).horizontalAdvance(QLatin1Char(' ')));
    area->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    area->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    name_after(area, heading);

    // The layout works inside the panel's border: heading on top, the area below it.
    auto* stack = new QVBoxLayout(panel);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(heading);
    stack->addWidget(area, 1);
    return area;
}

namespace {

// The longest stretch of text between two places where a line may break (before the start
// and after the end included), in UTF-16 units.
qsizetype longest_unbreakable_run(const QString& text) {
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    qsizetype longest = 0;
    qsizetype last = 0;
    for (qsizetype at = breaks.toNextBoundary(); at != -1; at = breaks.toNextBoundary()) {
        longest = std::max(longest, at - last);
        last = at;
    }
    return std::max(longest, text.size() - last);
}

// Whether a stretch of text between two places where a line may break is longer than
// kLongestWord. A line may always break after a line break, so a text whose lines, each with
// its line break, are all that short has none (the usual bill), and needs no finder.
bool has_long_unbreakable_run(const QString& text) {
    qsizetype start = 0;
    bool long_line = false;
    for (qsizetype at = text.indexOf(QLatin1Char('\n')); at != -1 && !long_line;
         at = text.indexOf(QLatin1Char('\n'), start)) {
        long_line = at + 1 - start > kLongestWord;
        start = at + 1;
    }
    if (!long_line && text.size() - start <= kLongestWord) return false;
    return longest_unbreakable_run(text) > kLongestWord;
}

}  // namespace

void show_bill_text(QPlainTextEdit* area, const QString& text) {
    area->setWordWrapMode(has_long_unbreakable_run(text)
                              ? QTextOption::WrapAnywhere
                              : QTextOption::WrapAtWordBoundaryOrAnywhere);
    const bool shape = !plain_ascii(text);
    if (shaped(area) != shape) {
        area->clear();  // else the change of font would lay the old text out again
        set_shaping(area, shape);
    }
    filling = true;
    const auto filled = qScopeGuard([] { filling = false; });
    area->setPlainText(text);
}

}  // namespace ims::kit

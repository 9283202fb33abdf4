#include "kit/bill_area.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLabel>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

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

// Lays a bill out as a plain text area does, but for one rule: a line does not end between
// "Rm." and the figure it is written against, when the two fit on a line together. Qt's line
// breaking may break after the full stop; the text itself stays as written, only the lines it
// is shown in change.
class BillLayout : public QPlainTextDocumentLayout {
public:
    using QPlainTextDocumentLayout::QPlainTextDocumentLayout;

    // Every block is laid out again here before it is drawn or measured.
    QRectF blockBoundingRect(const QTextBlock& block) const override {
        if (block.isValid()) {
            ensureBlockLayout(block);
            keep_figures(block);
        }
        return QPlainTextDocumentLayout::blockBoundingRect(block);
    }

private:
    // Whether a line ending at `end` would part "Rm." from its figure.
    static bool parts_figure(const QString& text, int end) {
        return end >= 3 && end < text.size() && QStringView(text).sliced(end - 3, 3) == kCurrency;
    }

    void keep_figures(const QTextBlock& block) const {
        QTextLayout* layout = block.layout();
        const QString text = block.text();
        bool parted = false;
        for (int i = 0; i + 1 < layout->lineCount() && !parted; ++i) {
            const QTextLine line = layout->lineAt(i);
            parted = parts_figure(text, line.textStart() + line.textLength());
        }
        if (!parted) return;
        // The block's lines again, as the base class lays them out, each that would part a figure
        // ending at the last place before "Rm." where a line may end instead.
        QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
        const qreal margin = document()->documentMargin();
        const qreal width = layout->lineAt(0).width();  // as the base class found it
        qreal height = 0;
        layout->beginLayout();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLeadingIncluded(true);
            line.setLineWidth(width);
            const int start = line.textStart();
            const int end = start + line.textLength();
            if (parts_figure(text, end)) {
                breaks.setPosition(end - 3);
                const qsizetype before =
                    breaks.isAtBoundary() ? end - 3 : breaks.toPreviousBoundary();
                // "Rm." and its figure alone are wider than a line: the line ends as it would.
                if (before > start) line.setNumColumns(static_cast<int>(before) - start, width);
            }
            line.setPosition(QPointF(margin, height));
            height += line.height();
            if (line.leading() < 0) height += std::ceil(line.leading());
        }
        layout->endLayout();
        const int lines_before = document()->lineCount();
        const_cast<QTextBlock&>(block).setLineCount(block.isVisible() ? layout->lineCount() : 0);
        if (document()->lineCount() != lines_before)
            emit const_cast<BillLayout*>(this)->documentSizeChanged(documentSize());
    }

    static constexpr QStringView kCurrency = u"Rm.";
};

}  // namespace

QPlainTextEdit* bill_area(QWidget* panel, QLabel* heading) {
    auto* area = new QPlainTextEdit(panel);
    auto* document = new QTextDocument(area);
    document->setDocumentLayout(new BillLayout(document));
    area->setDocument(document);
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

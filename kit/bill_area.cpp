#include "kit/bill_area.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBoundaryFinder>
#include <QTextOption>
#include <QVBoxLayout>

#include <algorithm>

#include "kit/access.h"

namespace ims::kit {

QPlainTextEdit* bill_area(QWidget* panel, QLabel* heading) {
    auto* area = new QPlainTextEdit(panel);
    area->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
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

}  // namespace

void show_bill_text(QPlainTextEdit* area, const QString& text) {
    area->setWordWrapMode(longest_unbreakable_run(text) > kLongestWord
                              ? QTextOption::WrapAnywhere
                              : QTextOption::WrapAtWordBoundaryOrAnywhere);
    area->setPlainText(text);
}

}  // namespace ims::kit

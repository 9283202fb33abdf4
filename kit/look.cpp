#include "kit/look.h"

#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTextOption>
#include <QToolTip>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <vector>

#include "kit/access.h"

namespace ims::kit {

namespace {

// The windows name display families that a Debian till does not have. Each gets one installed
// stand-in (scripts/deps.sh) chosen so that the windows' texts fit the boxes they were sized
// for; fontconfig's own choice (DejaVu Sans for most) is too wide. Each also draws lining
// figures, so that 1003 never reads "Ioo3": the bill numbers, IDs and prices an administrator
// reads and types back. A family that is installed is used as it is.
struct StandIn {
    const char* family;
    const char* substitute;
    bool heavy;  // the named family is a bold face in itself
};
constexpr StandIn kStandIns[] = {
    {"times new roman", "Liberation Serif", false},  // metric-compatible
    {"arial", "Liberation Sans", false},             // metric-compatible
    // A text serif, narrow (20 average characters at 15 points take 200 pixels) and short
    // (a line at 15 points is 20 pixels high: it fits inside a 25-pixel button's border).
    {"goudy old style", "Yrsa", false},
    {"Elephant", "DejaVu Serif", true},            // a heavy serif
    {"Andalus", "Linux Libertine O", false},       // a soft serif
    {"Arial Rounded MT Bold", "Comfortaa", true},  // a rounded sans
};

constexpr std::size_t kStandInCount = std::size(kStandIns);

// Whether each named family is drawn by its stand-in with a bold face added (a heavy family
// that is missing: one the font database does not list). On the first call, with the
// application's font database at hand, each missing family gets its stand-in as substitute,
// which Qt tries for a family it does not have.
const std::array<bool, kStandInCount>* stand_ins_bold() {
    static std::optional<std::array<bool, kStandInCount>> bold;
    if (!bold && qGuiApp) {
        bold.emplace();
        const QStringList families = QFontDatabase::families();
        for (std::size_t i = 0; i < kStandInCount; ++i) {
            const StandIn& s = kStandIns[i];
            const QString name = QString::fromLatin1(s.family);
            if (families.contains(name, Qt::CaseInsensitive)) continue;
            (*bold)[i] = s.heavy;
            QFont::insertSubstitution(name, QString::fromLatin1(s.substitute));
        }
    }
    return bold ? &*bold : nullptr;
}

}  // namespace

QFont font(const QString& family, int points, bool bold) {
    QFont f(family, points);
    // A bold face asked for by name stays bold when a regular family stands in for it.
    if (const auto* bold_stand_ins = stand_ins_bold(); bold_stand_ins && !bold) {
        for (std::size_t i = 0; i < kStandInCount; ++i)
            if (family.compare(QLatin1String(kStandIns[i].family), Qt::CaseInsensitive) == 0)
                bold = (*bold_stand_ins)[i];
    }
    f.setBold(bold);
    return f;
}

QFont goudy(int points, bool bold) {
    return font(QStringLiteral("goudy old style"), points, bold);
}

QFont times(int points, bool bold) {
    return font(QStringLiteral("times new roman"), points, bold);
}

void colours(QWidget* w, const QString& bg, const QString& fg) {
    QPalette p = w->palette();
    if (!bg.isEmpty()) {
        p.setColor(QPalette::Window, QColor(bg));
        p.setColor(QPalette::Button, QColor(bg));
        p.setColor(QPalette::Base, QColor(bg));
        w->setAutoFillBackground(true);
    }
    if (!fg.isEmpty()) {
        p.setColor(QPalette::WindowText, QColor(fg));
        p.setColor(QPalette::ButtonText, QColor(fg));
        p.setColor(QPalette::Text, QColor(fg));
    }
    w->setPalette(p);
}

namespace {

void place(QWidget* w, int x, int y, int width, int height) {
    QSize natural = w->sizeHint();
    if (width < 0 && qobject_cast<QLineEdit*>(w))
        natural.setWidth(20 * w->fontMetrics().averageCharWidth() + 8);
    w->setGeometry(x, y, width >= 0 ? width : natural.width(),
                   height >= 0 ? height : natural.height());
}

// Keeps one child's geometry in step with its parent's size.
class Follower : public QObject {
public:
    enum Mode { Width, Bottom, Inner };
    Follower(QWidget* child, Mode mode, int y, int height, int margin = 0)
        : QObject(child), child_(child), mode_(mode), y_(y), height_(height), margin_(margin) {
        child->parentWidget()->installEventFilter(this);
        apply();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) apply();
        return false;
    }

private:
    void apply() {
        QWidget* parent = child_->parentWidget();
        const int border = [&] {
            auto* frame = qobject_cast<QFrame*>(parent);
            return frame && !parent->isWindow() ? frame->frameWidth() : 0;
        }();
        const int inner_w = parent->width() - 2 * border;
        const int h = height_ >= 0 ? height_ : child_->sizeHint().height();
        switch (mode_) {
            case Width:
                child_->setGeometry(border + margin_, border + y_, inner_w - 2 * margin_, h);
                break;
            case Bottom:
                child_->setGeometry(border, parent->height() - border - h, inner_w, h);
                break;
            case Inner:
                child_->setGeometry(border, border, inner_w, parent->height() - 2 * border);
                break;
        }
    }
    QWidget* child_;
    Mode mode_;
    int y_;
    int height_;
    int margin_;
};

}  // namespace

void put(QWidget* child, Place at) {
    if (at.w == kFill) {
        fill_x(child, at.y, at.h);  // from the inner edge of a panel's border
        return;
    }
    QPoint origin;
    if (const auto* inset = dynamic_cast<const Inset*>(child->parentWidget()))
        origin = inset->origin();
    place(child, at.x + origin.x(), at.y + origin.y(), at.w, at.h);
}

void fill_x(QWidget* w, int y, int height, int margin) {
    new Follower(w, Follower::Width, y, height, margin);
}
void fill_bottom(QWidget* w) {
    new Follower(w, Follower::Bottom, 0, -1);
}
void fill(QWidget* w) {
    new Follower(w, Follower::Inner, 0, -1);
}

Panel::Panel(QWidget* parent, int border, const QString& bg) : QFrame(parent), border_(border) {
    // A box frame is 2 * lineWidth + midLineWidth wide; raised gives the ridge look.
    setFrameStyle(QFrame::Box | QFrame::Raised);
    setLineWidth(border / 2);
    setMidLineWidth(border % 2);
    if (!bg.isEmpty()) colours(this, bg);
}

Panel* panel(QWidget* parent, int border, int x, int y, int width, int height, const QString& bg) {
    auto* p = new Panel(parent, border, bg);
    p->setGeometry(x, y, width, height);
    return p;
}

namespace {

// Where Qt's line breaking may end a line inside a word too long for one: a zero-width space,
// which shows as nothing.
constexpr QChar kWrapPoint(0x200B);

}  // namespace

QString plain_tooltip(const QString& text, const QWidget* over) {
    QStringView rest(text);
    if (rest.endsWith(QLatin1Char('\n'))) rest.chop(1);
    if (rest.isEmpty()) return {};
    // A tooltip that wraps is 80 average characters wide; less its margins, within the screen.
    const QFont font = QToolTip::font();
    const QFontMetricsF metrics(font);
    qreal width = 80 * metrics.averageCharWidth() - 16;
    if (const QScreen* screen = over ? over->screen() : QGuiApplication::primaryScreen())
        width = std::min(width, qreal(screen->availableGeometry().width()) - 32);
    width = std::max(width, 8 * metrics.maxWidth());
    // The lines shown hold no more characters than this, however narrow: the rest is not laid out.
    const qsizetype most =
        kTooltipLines * qsizetype(width / std::max(1.0, metrics.averageCharWidth() / 4));
    const bool cut = rest.size() > most;
    if (cut) rest = rest.first(rest[most - 1].isHighSurrogate() ? most - 1 : most);
    bool more = false;  // lines left out
    QString shown;
    int lines = 0;
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (qsizetype from = 0; from <= rest.size() && !more;) {
        qsizetype to = rest.indexOf(QLatin1Char('\n'), from);
        if (to < 0) to = rest.size();
        const QString paragraph = rest.sliced(from, to - from).toString();
        if (lines == kTooltipLines) {
            more = true;
            break;
        }
        if (from > 0) shown += QStringLiteral("<br>");
        from = to + 1;
        if (paragraph.isEmpty()) {  // an empty line takes one all the same
            ++lines;
            continue;
        }
        QTextLayout layout(paragraph, font);
        layout.setTextOption(wrap);
        QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, paragraph);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            if (lines == kTooltipLines) {
                more = true;
                break;
            }
            line.setLineWidth(width);
            const int start = line.textStart();
            const int end = start + line.textLength();
            shown += paragraph.mid(start, end - start).toHtmlEscaped();
            breaks.setPosition(end);
            if (end < paragraph.size() && !breaks.isAtBoundary()) shown += kWrapPoint;
            ++lines;
        }
        layout.endLayout();
    }
    if (more || cut) shown += QStringLiteral("<br>\u2026");
    // Spaces and tabs as they are, lines wrapped: the one way to wrap a rich text and keep them.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + shown + QStringLiteral("</p>");
}

namespace {

// Stored and typed texts show as they are: QLabel would take "<b>..." for rich text and an
// "<a href=...>" for a live link.
template <class Label>
Label* dressed(Label* l, const QString& text, const QFont& f, const QString& bg,
               const QString& fg) {
    l->setTextFormat(Qt::PlainText);
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    l->setText(text);
    l->setFont(f);
    colours(l, bg, fg);
    return l;
}

}  // namespace

QLabel* label(QWidget* parent, const QString& text, const QFont& f, const QString& bg,
              const QString& fg) {
    return dressed(new QLabel(parent), text, f, bg, fg);
}

namespace {

// The room a label's text has: inside its frame and margin.
int text_room(const QLabel* label) {
    return label->contentsRect().width() - 2 * label->margin();
}

int line_width(const QFontMetrics& metrics, const QString& line) {
    return metrics.size(Qt::TextExpandTabs, line).width();
}

}  // namespace

FigureLabel::FigureLabel(QWidget* parent) : QLabel(parent) {}

FigureLabel::Shown FigureLabel::shown() const {
    Shown shown{font(), text().split(QLatin1Char('\n')), false};
    const int room = text_room(this);
    const QFontMetrics own(font());
    // The lines too wide for the label at its own size; the others keep it.
    std::vector<QString*> wide;
    for (QString& line : shown.lines)
        if (line_width(own, line) > room) wide.push_back(&line);
    if (wide.empty()) return shown;
    const auto fits = [&](const QFont& f) {
        const QFontMetrics metrics(f);
        return std::all_of(wide.cbegin(), wide.cend(),
                           [&](const QString* line) { return line_width(metrics, *line) <= room; });
    };
    // A point smaller at a time: the figure stays whole as long as it can.
    const qreal size = shown.font.pointSizeF();
    for (qreal points = std::floor(size - 0.5); points >= kFigureFloor && size > 0; points -= 1) {
        shown.font.setPointSizeF(points);
        if (fits(shown.font)) return shown;
    }
    if (size > kFigureFloor) shown.font.setPointSizeF(kFigureFloor);
    const QFontMetrics metrics(shown.font);
    for (QString* line : wide) {
        if (line_width(metrics, *line) <= room) continue;
        *line = metrics.elidedText(*line, Qt::ElideRight, room, Qt::TextExpandTabs);
        shown.cut = true;
    }
    return shown;
}

void FigureLabel::paintEvent(QPaintEvent* event) {
    const Shown drawn = shown();
    if (drawn.font == font()) {
        QLabel::paintEvent(event);  // every line fits: drawn as any label
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const int within = text_room(this);
    const QFontMetrics own(font());
    const QFontMetrics smaller(drawn.font);
    // Each line at its size: the label's own where it fits, else the smaller one (cut, if need
    // be), so that every line fits the room and, centred or not, shows from its start.
    std::vector<bool> small;
    int height = 0;
    const QStringList whole = text().split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < drawn.lines.size(); ++i) {
        small.push_back(line_width(own, whole.value(i)) > within);
        height += (small.back() ? smaller : own).lineSpacing();
    }
    int y = room.top();
    if (alignment() & Qt::AlignVCenter) y += (room.height() - height) / 2;
    if (alignment() & Qt::AlignBottom) y = room.bottom() + 1 - height;
    const int across = int(alignment() & Qt::AlignHorizontal_Mask);
    for (qsizetype i = 0; i < drawn.lines.size(); ++i) {
        const QFontMetrics& metrics = small[std::size_t(i)] ? smaller : own;
        painter.setFont(small[std::size_t(i)] ? drawn.font : font());
        const QRect line(room.left(), y, room.width(), metrics.lineSpacing());
        style()->drawItemText(&painter, line, across | Qt::AlignVCenter | Qt::TextExpandTabs,
                              palette(), isEnabled(), drawn.lines[i], foregroundRole());
        y += metrics.lineSpacing();
    }
}

bool FigureLabel::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QLabel::event(event);
    if (shown().cut)
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                           plain_tooltip(text(), this), this, rect());
    else
        QToolTip::hideText();
    return true;
}

FigureLabel* figure_label(QWidget* parent, const QString& text, const QFont& f, const QString& bg,
                          const QString& fg) {
    return dressed(new FigureLabel(parent), text, f, bg, fg);
}

QPushButton* button(QWidget* parent, const QString& text, const QFont& f, const QString& bg,
                    const QString& fg) {
    auto* b = new QPushButton(text, parent);
    b->setFont(f);
    b->setCursor(Qt::PointingHandCursor);
    // Tab reaches a button, a click leaves the focus where it was: the cashier keeps typing in
    // the field they were in, and Space cannot press the button again by accident.
    b->setFocusPolicy(Qt::TabFocus);
    if (!bg.isEmpty() || !fg.isEmpty()) {
        // A style sheet is the one way to colour a push button under every Qt style.
        QString sheet;
        if (!bg.isEmpty()) sheet += QStringLiteral("background-color: %1;").arg(bg);
        if (!fg.isEmpty()) sheet += QStringLiteral("color: %1;").arg(fg);
        sheet += QStringLiteral("border: 2px outset %1;").arg(bg.isEmpty() ? "gray" : bg);
        b->setStyleSheet(QStringLiteral("QPushButton{%1}").arg(sheet));
    }
    return b;
}

void raised_bevel(QPushButton* b, int width) {
    // The shades of the panels' raised frames: the palette's light along the top and left, its
    // dark along the bottom and right, swapped while pressed. The colours come from the style's
    // own palette, not the white a panel hands down, which has no lighter shade.
    const QPalette p = b->style()->standardPalette();
    const QString light = p.color(QPalette::Light).name();
    const QString dark = p.color(QPalette::Dark).name();
    const QString edges = QStringLiteral(
        "border-top-color: %1; border-left-color: %1; border-bottom-color: %2;"
        "border-right-color: %2;");
    b->setStyleSheet(QStringLiteral("QPushButton{background-color: %1; border: %2px solid; %3}"
                                    "QPushButton:pressed{%4}")
                         .arg(p.color(QPalette::Button).name())
                         .arg(width)
                         .arg(edges.arg(light, dark), edges.arg(dark, light)));
}

QLineEdit* text_field(QWidget* parent, const QFont& f, const QString& bg) {
    auto* e = new QLineEdit(parent);
    e->setMaxLength(std::numeric_limits<int>::max());  // Qt would cut a value at 32767 characters
    e->setFont(f);
    if (!bg.isEmpty()) colours(e, bg);
    return e;
}

void make_masked(QLineEdit* field) {
    field->setEchoMode(QLineEdit::Password);
    // Styles pick their own mask (Fusion draws a dot); a style sheet is the one portable way to
    // ask for "*". It names nothing else, so the palette's colours still apply.
    field->setStyleSheet(QStringLiteral("QLineEdit{lineedit-password-character: 42;}"));
}

void make_read_only(QLineEdit* field) {
    field->setReadOnly(true);
    refuse_accessible_edits(field);
    QPalette p = field->palette();
    p.setColor(QPalette::Base, QColor(QStringLiteral("#d9d9d9")));
    field->setPalette(p);
}

}  // namespace ims::kit

#pragma once
// Fonts, colours, absolute placement and bordered panels.

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPoint>
#include <QString>

class QPushButton;
class QLineEdit;
class QWidget;

namespace ims::kit {

// ("times new roman", 15, "bold") and the like. The font keeps the family's name; a named
// family that is not installed is drawn with the kit's stand-in for it (see look.cpp).
QFont font(const QString& family, int points, bool bold = false);
// font("goudy old style", points), the face of most of the windows' texts, and
// font("times new roman", points).
QFont goudy(int points, bool bold = false);
QFont times(int points, bool bold = false);

// Background and text colour of one widget; an empty text leaves that colour as it is.
void colours(QWidget* w, const QString& bg, const QString& fg = {});

inline constexpr int kFill = -2;

struct Place {
    int x = 0;
    int y = 0;
    int w = -1;  // -1: natural width (a text field: 20 average characters); kFill: span
    int h = -1;  // -1: natural height
};

// The one way to place a widget: puts child at its place in its parent's inner coordinates
// (from the inner edge of a Panel's border, below a search panel's title: see Inset; the
// parent's own coordinates otherwise). A width or height of -1 keeps the natural (size hint)
// value for that side, and a text field without a width is 20 average characters of its font
// wide; a width of kFill spans the parent's inner width and follows its resizes.
void put(QWidget* child, Place at);

// A parent whose children are placed from an inner origin of its own.
class Inset {
public:
    virtual ~Inset() = default;
    virtual QPoint origin() const = 0;  // where (0, 0) of a child lies
};

// Keeps a widget at (x, y) spanning its parent's whole width, less margin at each side,
// following resizes. A height below 0 keeps the natural height.
void fill_x(QWidget* w, int y, int height = -1, int margin = 0);
// Keeps a widget along the bottom edge of its parent, spanning its width, natural height.
void fill_bottom(QWidget* w);
// Keeps a widget filling its parent's inner area (inside the parent's frame, if any).
void fill(QWidget* w);

// A bordered panel with a ridge border of the given width (2, 3, 4, 9). Children put() into it
// are placed from the inner edge of the border.
class Panel : public QFrame, public Inset {
public:
    Panel(QWidget* parent, int border, const QString& bg = {});
    int border() const { return border_; }
    QPoint origin() const override { return QPoint(frameWidth(), frameWidth()); }

private:
    int border_;
};

// A panel placed at once: (x, y, width x height) in its parent.
Panel* panel(QWidget* parent, int border, int x, int y, int width, int height,
             const QString& bg = {});

// A tooltip's text that shows `text` as plain text, whatever it holds (Qt takes a tooltip that
// looks like markup for rich text): its lines as lines, one final line break left out, wrapped
// between words within the width of a tooltip on the screen of `over` (inside a word only where
// it alone is wider), and no more than kTooltipLines lines of it, then a line "…" when there is
// more. Empty for a text that shows nothing.
inline constexpr int kTooltipLines = 20;
QString plain_tooltip(const QString& text, const QWidget* over);

// Small builders: created as children of parent, not yet placed. A label shows its text as
// plain text, whatever it holds, and has no links.
QLabel* label(QWidget* parent, const QString& text, const QFont& f, const QString& bg = {},
              const QString& fg = {});
// A label that shows figures (an amount, a count), each line under its heading: every line shows
// from its start. The lines too wide for the label are drawn smaller, all at one size, down to
// kFigureFloor points, and past that cut at their end with a mark ("…"); a label so cut has its
// whole text as its tooltip. The other lines keep the label's size. The label's text, and with it
// its accessible name, stay whole, and its place and size stay the caller's.
inline constexpr qreal kFigureFloor = 10;
class FigureLabel : public QLabel {
public:
    explicit FigureLabel(QWidget* parent);
    // What the label draws: its lines, the font of those too wide for its own (its own when
    // none is), and whether a line is cut.
    struct Shown {
        QFont font;
        QStringList lines;
        bool cut = false;
    };
    Shown shown() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};
// A FigureLabel, built as label() builds one.
FigureLabel* figure_label(QWidget* parent, const QString& text, const QFont& f,
                          const QString& bg = {}, const QString& fg = {});
// A button with the hand pointer.
QPushButton* button(QWidget* parent, const QString& text, const QFont& f, const QString& bg = {},
                    const QString& fg = {});
// Draws a button with a raised bevel of the given width (light top and left, dark bottom and
// right, in its own button colour), sunken while it is pressed; the size stays the caller's.
void raised_bevel(QPushButton* b, int width);
QLineEdit* text_field(QWidget* parent, const QFont& f, const QString& bg = {});
// Makes a text field masked: every character shows as "*", whatever the style would draw.
void make_masked(QLineEdit* field);
// Makes a text field read-only, drawn in the neutral grey of read-only fields whatever
// background it was given.
void make_read_only(QLineEdit* field);

}  // namespace ims::kit

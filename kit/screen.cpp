#include "kit/screen.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>

#include "kit/access.h"

namespace ims::kit {

namespace {

const QString kWhite = QStringLiteral("white");

// A label's ridge border of width 3: a raised box of one line with a middle line of one.
void ridge3(QFrame* frame) {
    frame->setFrameStyle(QFrame::Box | QFrame::Raised);
    frame->setLineWidth(1);
    frame->setMidLineWidth(1);
}

// How far below a widget's top a one-line text in `font` centred in `height` stands on its
// baseline: the way a label, a line edit and a drop-down's text all draw it.
int centred_baseline(int height, const QFont& font) {
    const QFontMetrics m(font);
    return (height - m.height() + 1) / 2 + m.ascent();
}

// A label placed on the same line as its field stands its text on the field's text's
// baseline: at the same top, a label's text would read a few pixels above the field's, which
// stands inside the field's frame. `first_line` is how far below the field's top its (first)
// line of text stands on its baseline.
void onto_baseline(QLabel* label, const QWidget* field, int first_line) {
    if (label->y() != field->y()) return;  // a label above its field keeps its place
    const int own = centred_baseline(label->height(), label->font());
    label->move(label->x(), field->y() + first_line - own);
}

int line_baseline(const QWidget* field) {
    return centred_baseline(field->height(), field->font());
}

}  // namespace

QLabel* screen_banner(QWidget* window, const QString& text) {
    QLabel* banner = label(window, text, goudy(30), QStringLiteral("#184a45"), kWhite);
    ridge3(banner);
    banner->setAlignment(Qt::AlignCenter);
    fill_x(banner, 20, -1, 10);
    return banner;
}

QLabel* section_title(QWidget* parent, const QString& text, const QFont& f, Place at) {
    QLabel* title = label(parent, text, f, QStringLiteral("#0f4d7d"), kWhite);
    title->setAlignment(Qt::AlignCenter);
    put(title, at);
    return title;
}

SearchPanel::SearchPanel(QWidget* parent, const QString& title) : QGroupBox(title, parent) {
    setFont(goudy(12, true));
    const int h = QFontMetrics(font()).height();
    // The title sits in the top border, the way a titled frame draws it.
    setStyleSheet(QStringLiteral("QGroupBox{background-color: white; border: 2px ridge #a0a0a0;"
                                 " margin-top: %1px;}"
                                 "QGroupBox::title{subcontrol-origin: margin; left: 8px;"
                                 " padding: 0 2px; background-color: white;}")
                      .arg(h / 2));
    colours(this, kWhite);
}

QPoint SearchPanel::origin() const {
    return QPoint(2, QFontMetrics(font()).height());
}

SearchPanel* search_panel(QWidget* parent, const QString& title, Place at) {
    auto* panel = new SearchPanel(parent, title);
    put(panel, at);
    return panel;
}

QLabel* field_label(QWidget* parent, const QString& text, QPoint at, const RowLook& look) {
    QLabel* l = label(parent, text, look.label_font, kWhite, look.label_fg);
    put(l, {at.x(), at.y()});
    return l;
}

QLineEdit* text_box(QWidget* parent, TextVar& var, const QString& accessible_name, Place at,
                    const QFont& f, const QString& bg) {
    QLineEdit* field = text_field(parent, f, bg);
    name_field(field, accessible_name);
    put(field, at);
    var.bind(field);
    return field;
}

QLineEdit* text_row(QWidget* parent, TextVar& var, const QString& label, QPoint label_at,
                    Place field_at, const RowLook& look) {
    QLabel* l = field_label(parent, label, label_at, look);
    QLineEdit* field = text_box(parent, var, label, field_at, look.field_font, look.field_bg);
    onto_baseline(l, field, line_baseline(field));
    return field;
}

QComboBox* choice_box(QWidget* parent, ChoiceVar& var, const QString& accessible_name, Place at,
                      const QStringList& choices, const QFont& f) {
    auto* box = new QComboBox(parent);
    box->setFont(f);
    make_choice_box(box);
    box->addItems(choices);
    box->setCurrentIndex(0);
    name_field(box, accessible_name);
    put(box, at);
    var.bind(box);
    return box;
}

QComboBox* choice_row(QWidget* parent, ChoiceVar& var, const QString& label, QPoint label_at,
                      Place box_at, const QStringList& choices, const RowLook& look) {
    QLabel* l = field_label(parent, label, label_at, look);
    QComboBox* box = choice_box(parent, var, label, box_at, choices, look.field_font);
    onto_baseline(l, box, line_baseline(box));
    return box;
}

QPlainTextEdit* area_row(QWidget* parent, const QString& label, QPoint label_at, Place area_at,
                         const RowLook& look) {
    QLabel* l = field_label(parent, label, label_at, look);
    auto* area = new QPlainTextEdit(parent);
    area->setFont(look.field_font);
    if (!look.field_bg.isEmpty()) colours(area, look.field_bg);
    area->setTabChangesFocus(false);  // Tab types a tab inside the area
    name_field(area, label);
    put(area, area_at);
    // The first line stands inside the frame and the document's margin.
    const int first_line = area->frameWidth() +
                           static_cast<int>(area->document()->documentMargin()) +
                           QFontMetrics(area->font()).ascent();
    onto_baseline(l, area, first_line);
    return area;
}

namespace {

struct ActionLook {
    const char* text;
    const char* colour;
};

// In the order of the Action enumerators.
constexpr ActionLook kActions[] = {{"Save", "#2196f3"},
                                   {"Update", "#4caf50"},
                                   {"Delete", "#f44336"},
                                   {"Clear", "#607d8b"},
                                   {"Search", "#4caf50"}};

const ActionLook& look_of(Action a) {
    return kActions[static_cast<std::size_t>(a)];
}

}  // namespace

QPushButton* search_controls(SearchPanel* panel, ChoiceVar& by, const QStringList& choices,
                             TextVar& text, std::function<void()> run) {
    choice_box(panel, by, kSearchBy, {10, 10, 180}, choices);
    // No label of its own stands beside it, and "Search" is the button's name.
    text_box(panel, text, kSearchText, {200, 10});
    return action_button(panel, Action::Search, {410, 10, 150, 30}, std::move(run));
}

QPushButton* key_search(QWidget* window, const QString& label, TextVar& text,
                        std::function<void()> run) {
    // The form below has a label that reads alike ("Store ID", "Invoice No."): the search
    // field's name tells the two fields apart.
    QLabel* l = field_label(window, label, {650, 80});
    QLineEdit* field = text_box(window, text, search_name(label), {750, 80, 160});
    onto_baseline(l, field, line_baseline(field));
    return action_button(window, Action::Search, {920, 79, 100, 30}, std::move(run));
}

QString action_text(Action a) {
    return QString::fromLatin1(look_of(a).text);
}

QString action_colour(Action a) {
    return QString::fromLatin1(look_of(a).colour);
}

QPushButton* action_button(QWidget* parent, Action a, Place at, std::function<void()> run,
                           const QFont& f) {
    QPushButton* b = button(parent, action_text(a), f, action_colour(a), kWhite);
    put(b, at);
    QObject::connect(b, &QPushButton::clicked, b, [run = std::move(run)] {
        if (run) run();
    });
    return b;
}

std::vector<QPushButton*> button_row(QWidget* parent, QPoint first, QSize size, int step,
                                     std::initializer_list<RowButton> buttons) {
    std::vector<QPushButton*> made;
    int x = first.x();
    for (const RowButton& b : buttons) {
        made.push_back(
            action_button(parent, b.action, {x, first.y(), size.width(), size.height()}, b.run));
        x += step;
    }
    return made;
}

QLabel* picture_label(QWidget* parent, const QPixmap& picture, const QString& name, QPoint at,
                      int raised_border) {
    auto* l = new QLabel(parent);
    name_picture(l, name);
    if (raised_border > 0) {
        l->setFrameStyle(QFrame::Panel | QFrame::Raised);
        l->setLineWidth(raised_border);
    }
    l->setPixmap(picture);
    put(l, {at.x(), at.y()});
    return l;
}

RecordTable* record_panel(QWidget* parent, Place at, std::vector<Column> columns,
                          RecordTable::ClickHandler on_click) {
    auto* frame = new Panel(parent, 3);
    put(frame, at);
    return new RecordTable(frame, std::move(columns), std::move(on_click));
}

}  // namespace ims::kit

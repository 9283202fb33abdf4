#pragma once
// The pieces the back-office screens are built from: the screen banner, the section title,
// the titled search panel, form rows (label + text field / drop-down / multi-line area), the
// Save / Update / Delete / Clear buttons and the record-table panel. A screen is then mostly a
// table of places and texts:
//
//   supplierClass::supplierClass(QWidget* root_, const Shop& shop_)
//       : QObject(root_), root(root_), shop(shop_) {
//       kit::RevealBuilt reveal(root, this);           // shows what was built, also half-way
//       kit::build_screen("supplier screen", [this] {  // a failure stops the building here,
//           kit::section_title(root, "Supplier Details", kit::goudy(20, true), {50, 10, 980, 40});
//           kit::text_row(root, var_name, "Name", {50, 120}, {180, 120, 180});
//           txt_desc = kit::area_row(root, "Description", {50, 200}, {180, 200, 460, 120});
//           kit::button_row(root, {180, 370}, {110, 35}, 120,
//                           {{kit::Action::Save, [this] { add(); }}, ...});
//           SupplierTable = kit::record_panel(root, {660, 120, 360, 350},
//                                             {{"invoice", "Invoice No.", 90}, ...},
//                                             [this](const Row& row) { get_data(row); });
//           show();                                    // silently; the object lives on and
//       });                                            // what was built keeps working
//   }
//
// Places are in the parent's inner coordinates: inside the border of a kit::Panel or the title
// and border of a SearchPanel, the window's own coordinates otherwise. A width or height of -1
// keeps the natural size; a width of kFill spans the parent's inner width and follows resizes.
//
// Every form field gets its label's text as accessible name, so tests and screen readers find
// it by the name the user reads.

#include <QFont>
#include <QGroupBox>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include "kit/form.h"
#include "kit/guard.h"
#include "kit/look.h"
#include "kit/record_table.h"

class QComboBox;
class QPixmap;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace ims::kit {

// Builds a screen in its constructor: a failure inside build stops the building where it is by
// the silent-abandon rule (one line "ims: {screen}: {reason}" on standard error). The screen
// object lives on, so the controls made before the failure keep working; a refill due at the
// end of building does not happen.
template <class F>
void build_screen(const char* screen, F&& build) {
    unguarded(screen, std::forward<F>(build));
}

// The screen banner: across the top of window, 10 pixels from each side, 20 above and below,
// ridge border 3, ("goudy old style", 30), white on "#184a45", text centred.
QLabel* screen_banner(QWidget* window, const QString& text);

// A section title: text centred, white on "#0f4d7d", in the given font (goudy(15), or
// goudy(20, true) in the store information and supplier screens). {0, 0, kFill} fills the top
// of a panel.
QLabel* section_title(QWidget* parent, const QString& text, const QFont& f, Place at);

// A titled bordered panel (ridge border 2, white, title in ("goudy old style", 12, "bold")
// inside its top border) for a screen's search controls. Children are put() below the title.
class SearchPanel : public QGroupBox, public Inset {
public:
    SearchPanel(QWidget* parent, const QString& title);
    QPoint origin() const override;
};
SearchPanel* search_panel(QWidget* parent, const QString& title, Place at);

// The search controls shared by the employee and product screens, inside their search panel:
// the search-by drop-down (choices, starting at the first) at (10, 10), width 180, the search
// text at (200, 10) at its natural width (named "Search text"), and the Search button at
// (410, 10, 150 x 30) running `run`. Returns the button.
QPushButton* search_controls(SearchPanel* panel, ChoiceVar& by, const QStringList& choices,
                             TextVar& text, std::function<void()> run);

// The search by exact key at the top right of the supplier and store information screens:
// label at (650, 80), search text at (750, 80), width 160, named "Search {label}" (the form
// has a field of the same label), and the Search button at (920, 79, 100 x 30) running `run`.
// Returns the button.
QPushButton* key_search(QWidget* window, const QString& label, TextVar& text,
                        std::function<void()> run);

// How a form row looks: the label's font and text colour, the field's font and background. The
// default is the back-office look: ("goudy old style", 15) for both, labels on white in the
// text colour of the style, fields on "lightyellow".
struct RowLook {
    QFont label_font = goudy(15);
    QFont field_font = goudy(15);
    QString field_bg = QStringLiteral("lightyellow");
    QString label_fg = {};
};

// A field label at its natural size, on white.
QLabel* field_label(QWidget* parent, const QString& text, QPoint at, const RowLook& look = {});

// Label + text field bound to var. Make the field masked or read-only afterwards with
// make_masked() / make_read_only() (look.h).
QLineEdit* text_row(QWidget* parent, TextVar& var, const QString& label, QPoint label_at,
                    Place field_at, const RowLook& look = {});
// Label + drop-down list bound to var: read-only, text centred, in the field font, starting at
// its first choice. The program may still set any text (ChoiceVar::set).
QComboBox* choice_row(QWidget* parent, ChoiceVar& var, const QString& label, QPoint label_at,
                      Place box_at, const QStringList& choices, const RowLook& look = {});
// A drop-down without a label (the search-by list); accessible_name names it.
QComboBox* choice_box(QWidget* parent, ChoiceVar& var, const QString& accessible_name, Place at,
                      const QStringList& choices, const QFont& f = goudy(15));
// A text field without a label (a search text); accessible_name names it.
QLineEdit* text_box(QWidget* parent, TextVar& var, const QString& accessible_name, Place at,
                    const QFont& f = goudy(15), const QString& bg = QStringLiteral("lightyellow"));
// Label + multi-line text area; read and set it with area_value() / set_area_value() (form.h).
// Tab inside it types a tab.
QPlainTextEdit* area_row(QWidget* parent, const QString& label, QPoint label_at, Place area_at,
                         const RowLook& look = {});

// The action buttons: white text on the colour of their kind, ("goudy old style", 15) unless
// given, the hand pointer; a click runs `run` (which applies the failure rules itself).
enum class Action { Save, Update, Delete, Clear, Search };
QString action_text(Action a);    // "Save", "Update", "Delete", "Clear", "Search"
QString action_colour(Action a);  // "#2196f3", "#4caf50", "#f44336", "#607d8b", "#4caf50"
QPushButton* action_button(QWidget* parent, Action a, Place at, std::function<void()> run,
                           const QFont& f = goudy(15));

// A row of action buttons of one size: the first at `first`, each next one `step` pixels to the
// right. Returns them in order.
struct RowButton {
    Action action;
    std::function<void()> run;
};
std::vector<QPushButton*> button_row(QWidget* parent, QPoint first, QSize size, int step,
                                     std::initializer_list<RowButton> buttons);

// The Save, Update, Delete and Clear buttons of a screen that keeps records: side by side from
// `first`, each of `size`, 10 pixels apart, running the screen's add, update, delete_ and clear,
// and kept in its btn_add, btn_update, btn_delete and btn_clear.
template <class Screen>
void edit_buttons(Screen* screen, QWidget* parent, QPoint first, QSize size) {
    const std::vector<QPushButton*> made =
        button_row(parent, first, size, size.width() + 10,
                   {{Action::Save, [screen] { screen->add(); }},
                    {Action::Update, [screen] { screen->update(); }},
                    {Action::Delete, [screen] { screen->delete_(); }},
                    {Action::Clear, [screen] { screen->clear(); }}});
    screen->btn_add = made[0];
    screen->btn_update = made[1];
    screen->btn_delete = made[2];
    screen->btn_clear = made[3];
}

// A picture label at `at` (natural size: the picture plus its border), with a raised border of
// the given width, or none, named for assistive technology. The caller keeps the QPixmap for
// the window's lifetime.
QLabel* picture_label(QWidget* parent, const QPixmap& picture, const QString& name, QPoint at,
                      int raised_border = 0);

// The record-table panel: a bordered panel with ridge border 3 at `at`, filled by a record
// table with both scroll bars; on_click gets the focused row's texts (the row-click rule).
RecordTable* record_panel(QWidget* parent, Place at, std::vector<Column> columns,
                          RecordTable::ClickHandler on_click);

}  // namespace ims::kit

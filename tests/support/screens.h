#pragma once
// Helpers for the back-office window tests: a dashboard on a login-like owner, a screen opened
// by itself in a child-size window, and the clicks a person makes in a screen.
//
//   ShopFolder shop;                        // shop.h: folder, dialog recorder, fixed clock
//   Desk desk;                              // owner window + dashboard, deleted at the end
//   auto* s = desk.press<storeClass>(desk.dashboard->btn_store);
//   ScreenWindow<categoryClass> w;          // the screen alone, as the dashboard builds it
//   click_row(w.screen->category_table, 0);
//   press(w.screen->btn_add);

#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <source_location>
#include <string>

#include "admin/dashboard.h"
#include "kit/record_table.h"
#include "kit/windows.h"
#include "support/shop.h"

class QComboBox;
class QPlainTextEdit;

namespace ims::test {

// A window standing in for the login window, and a dashboard opened from it the way an
// administrator's login opens it, on the given shop or the current ShopFolder's. Deleting the
// owner at the end closes everything.
struct Desk {
    Desk();
    explicit Desk(const Shop& shop);
    ~Desk();
    Desk(const Desk&) = delete;
    Desk& operator=(const Desk&) = delete;

    QPointer<QWidget> owner;
    QPointer<QWidget> root;  // the dashboard's window
    IMS* dashboard;

    // Presses a menu button and returns the screen it built (nullptr when none was made).
    template <class Screen>
    Screen* press(QPushButton* menu_button) {
        QTest::mouseClick(menu_button, Qt::LeftButton);
        return dynamic_cast<Screen*>(dashboard->new_obj.data());
    }
    // The child windows the dashboard has open.
    QList<QWidget*> screens() const;
};

// A screen built the way a menu button builds it, in a child-size window of its own, on the
// given shop or the current ShopFolder's; deleted at the end of the test unless it closed itself.
template <class Screen>
struct ScreenWindow {
    ScreenWindow() : ScreenWindow(ShopFolder::current_shop()) {}
    explicit ScreenWindow(const Shop& shop)
        : root(kit::child_window(nullptr, QStringLiteral("Inventory Management System"))) {
        kit::unguarded("test screen", [&] { screen = new Screen(root, shop); });
    }
    ~ScreenWindow() { delete root.data(); }
    ScreenWindow(const ScreenWindow&) = delete;
    ScreenWindow& operator=(const ScreenWindow&) = delete;

    QPointer<QWidget> root;
    Screen* screen = nullptr;
};

// Clicks a button with the mouse.
void press(QPushButton* button);
// Clicks the row at index (scrolled into view) of a record table; fails when there is none.
void click_row(kit::RecordTable* table, int index);
// The index of the first row whose cell in column holds text, or -1.
int row_index(const kit::RecordTable* table, int column, const std::string& text);
// Presses and releases the mouse over the table's headings (a row click on the focused row).
void release_on_header(kit::RecordTable* table);
// Drags the right edge of a column's heading dx pixels sideways, as a person resizes a column
// (the release is a row click too).
void drag_column_edge(kit::RecordTable* table, int column, int dx);
// A drop-down's choices, in order.
QStringList choices(const QComboBox* box);
// Replaces a multi-line area's text by keyboard; '\n' presses Return.
void type_into(QPlainTextEdit* area, const QString& text);
// The one dialog an action showed: the window it was shown over (modal to), its kind, title and
// text. A failure names every dialog shown and is reported at the caller's line.
void expect_one_dialog(const DialogRecorder& dialogs, const QWidget* owner, DialogCall::Kind kind,
                       const QString& title, const QString& text,
                       std::source_location where = std::source_location::current());
// The last of the dialogs shown so far, checked the same way; the ones before it are the
// caller's to check.
void expect_last_dialog(const DialogRecorder& dialogs, const QWidget* owner, DialogCall::Kind kind,
                        const QString& title, const QString& text,
                        std::source_location where = std::source_location::current());
// Picks one of a drop-down's choices as a person does: opens its list, moves to the choice and
// presses Return; fails when it is none.
void choose(QComboBox* box, const QString& choice);
// What the Tab key reaches in a window, in its order: each field, list, table or button by its
// accessible name, a button without one by its text, anything else by its class name.
QStringList tab_order(QWidget* window);
// Logs in through a login window of its own with "Log In as Employee": true when the login
// opened a window (no dialog). The window and what it opened are gone afterwards.
bool logs_in(const QString& id, const QString& password);

}  // namespace ims::test

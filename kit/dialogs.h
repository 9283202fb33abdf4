#pragma once
// The three dialogs of the system, reached through one seam so that tests can answer them.
// Every dialog is modal and owned by the window of the action that raised it. Texts and
// titles show exactly as given: never as rich text, never with links.
//
// When the owner is deleted while its dialog waits (Logout pressed over the accessibility bus,
// its own owner closing), the dialog closes and, inside the runners of kit/guard.h, throws
// WindowGone so that the action touches nothing of the deleted window afterwards.

#include <QString>

class QWidget;

namespace ims::kit {

class DialogSeam {
public:
    virtual ~DialogSeam() = default;
    virtual void error(QWidget* owner, const QString& title, const QString& text) = 0;
    virtual void info(QWidget* owner, const QString& title, const QString& text) = 0;
    // Yes only when Yes was pressed; any other way of closing counts as No.
    virtual bool confirm(QWidget* owner, const QString& text) = 0;
};

// Installs another seam (tests); nullptr restores the modal message boxes.
void set_dialog_seam(DialogSeam* seam);

void error(QWidget* owner, const QString& title, const QString& text);
void info(QWidget* owner, const QString& title, const QString& text);
bool confirm(QWidget* owner, const QString& text);  // titled "Confirm"

// The database error report: "Error" / "Error due to : {reason}".
void db_error(QWidget* owner, const QString& reason);

}  // namespace ims::kit

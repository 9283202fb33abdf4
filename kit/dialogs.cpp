#include "kit/dialogs.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <utility>

#include "kit/guard.h"

namespace ims::kit {

namespace {

// Closes a box whose owner is being deleted and takes it out of the owner's children, so that
// it is not deleted under its own exec(); the caller deletes it once exec() has returned.
void release(QMessageBox* box) {
    box->reject();  // ends its event loop
    box->setParent(nullptr, box->windowFlags());
}

// Runs one modal box over owner and answers the button pressed (NoButton when it was closed
// otherwise).
QMessageBox::StandardButton run_box(QWidget* owner, QMessageBox::Icon icon, const QString& title,
                                    const QString& text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton default_button) {
    const QPointer<QWidget> alive(owner);
    QPointer<QMessageBox> box = new QMessageBox(icon, title, text, buttons, owner);
    box->setTextFormat(Qt::PlainText);
    box->setTextInteractionFlags(Qt::NoTextInteraction);
    if (default_button != QMessageBox::NoButton) box->setDefaultButton(default_button);
    // A widget tells of its end before it deletes its children.
    if (owner) {
        QObject::connect(owner, &QObject::destroyed, box, [raw = box.data()] { release(raw); });
    }

    QMessageBox::StandardButton answer = QMessageBox::NoButton;
    {
        // Whatever runs inside the box's event loop is an action of its own.
        const int outer_depth = std::exchange(runner_depth(), 0);
        box->exec();
        runner_depth() = outer_depth;
    }
    if (box) {
        if (QAbstractButton* pressed = box->clickedButton()) answer = box->standardButton(pressed);
        delete box.data();
    }
    // The action's window is gone: stop before anything of it is touched. Outside the runners
    // nothing could catch the stop, so there the dialog just answers as if closed.
    if (owner && !alive && runner_depth() > 0) throw WindowGone{};
    return answer;
}

class MessageBoxes : public DialogSeam {
public:
    void error(QWidget* owner, const QString& title, const QString& text) override {
        run_box(owner, QMessageBox::Critical, title, text, QMessageBox::Ok, QMessageBox::NoButton);
    }
    void info(QWidget* owner, const QString& title, const QString& text) override {
        run_box(owner, QMessageBox::Information, title, text, QMessageBox::Ok,
                QMessageBox::NoButton);
    }
    bool confirm(QWidget* owner, const QString& text) override {
        return run_box(owner, QMessageBox::Question, QStringLiteral("Confirm"), text,
                       QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    }
};

MessageBoxes production;
DialogSeam* current = &production;

}  // namespace

void set_dialog_seam(DialogSeam* seam) {
    current = seam ? seam : &production;
}

void error(QWidget* owner, const QString& title, const QString& text) {
    current->error(owner, title, text);
}

void info(QWidget* owner, const QString& title, const QString& text) {
    current->info(owner, title, text);
}

bool confirm(QWidget* owner, const QString& text) {
    return current->confirm(owner, text);
}

void db_error(QWidget* owner, const QString& reason) {
    error(owner, QStringLiteral("Error"), QStringLiteral("Error due to : ") + reason);
}

}  // namespace ims::kit

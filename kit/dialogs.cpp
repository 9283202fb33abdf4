#include "kit/dialogs.h"

#include <QMessageBox>
#include <QWidget>

namespace ims::kit {

namespace {

class MessageBoxes : public DialogSeam {
public:
    void error(QWidget* owner, const QString& title, const QString& text) override {
        QMessageBox::critical(owner, title, text);
    }
    void info(QWidget* owner, const QString& title, const QString& text) override {
        QMessageBox::information(owner, title, text);
    }
    bool confirm(QWidget* owner, const QString& text) override {
        return QMessageBox::question(owner, QStringLiteral("Confirm"), text,
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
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

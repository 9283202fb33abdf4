// Loaded into the real program (LD_PRELOAD) by a test of its start-up: once the New Shop window
// is up, it types the password of IMS_TEST_NEW_SHOP_PASSWORD into both fields and presses "Make
// New Shop", and it answers every message box with its default button, as a person would.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace {

void watch() {
    auto* timer = new QTimer(QCoreApplication::instance());
    auto pressed = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, [pressed] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) continue;
            if (auto* box = qobject_cast<QMessageBox*>(top)) {
                // Queued: the answer's own loop keeps this timer's slot from running meanwhile.
                if (QPushButton* answer = box->defaultButton())
                    QTimer::singleShot(0, answer, &QPushButton::click);
                else
                    QTimer::singleShot(0, box, &QMessageBox::accept);
                continue;
            }
            if (*pressed || top->windowTitle() != QStringLiteral("New Shop")) continue;
            const QString password = qEnvironmentVariable("IMS_TEST_NEW_SHOP_PASSWORD");
            for (QLineEdit* field : top->findChildren<QLineEdit*>())
                if (field->echoMode() == QLineEdit::Password) field->setText(password);
            for (QPushButton* button : top->findChildren<QPushButton*>()) {
                if (button->text() == QStringLiteral("Make New Shop")) {
                    *pressed = true;
                    QTimer::singleShot(0, button, &QPushButton::click);
                    return;
                }
            }
        }
    });
    timer->start(50);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(watch)

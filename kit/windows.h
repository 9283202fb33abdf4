#pragma once
// The two window kinds, the title bar with its Logout button, and the clock bar.
// A window is a top-level QWidget owned by its opener; deleting an owner deletes what it owns,
// so a window closes with its owner.

#include <QPixmap>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;
class QTimer;
class QWidget;

namespace ims::kit {

// 1350 x 700 at (0, 0). owner may be nullptr (the login window). Shown at once.
QWidget* main_window(QWidget* owner, const QString& title, const QString& bg);
// 1040 x 500 at (220, 130), white, takes the keyboard focus. Shown at once.
QWidget* child_window(QWidget* owner, const QString& title);

struct TitleBar {
    QPixmap icon;  // images/brelvane.png as shown, for a window that keeps its picture
    QLabel* title = nullptr;
    QPushButton* logout = nullptr;
    QLabel* clock = nullptr;
};

// The title bar (images/brelvane.png left of the title text), the Logout button that closes
// the window, and the empty clock bar. Throws when the picture cannot be read; the window then
// stays as built so far.
TitleBar title_bar(QWidget* window, const QString& title);

// The clock text: pattern with {date} as %d-%m-%Y and {time} as %H:%M:%S, from ims::now().
QString clock_text(const QString& pattern);

// A window is on screen while it is built, and Qt keeps a child added to a visible window
// hidden until it is shown. A window's constructor holds one of these: when building ends,
// also by a failure, every child made so far is shown, so a half-built window shows what was
// made.
//
// `built` is the object whose constructor builds the window (`this`, a QObject owned by the
// window); every window passes it, and only code that builds widgets into a window with no
// such object (a test) passes nullptr. It is kept out of the window's children until the
// building ends: a window that closes under a dialog of its building (a database error
// report, say) then deletes its widgets but not an object whose constructor is still running.
// The object joins the window when the building ends; if the window has gone by then, the
// stopped action (kit::WindowGone, see guard.h) unwinds through the constructor, which frees
// the object, or, when nothing stopped it, it is deleted later.
class RevealBuilt {
public:
    RevealBuilt(QWidget* window, QObject* built);
    RevealBuilt(const RevealBuilt&) = delete;
    RevealBuilt& operator=(const RevealBuilt&) = delete;
    ~RevealBuilt();

private:
    QPointer<QWidget> window_;
    QObject* built_;
    int unwinding_;  // exceptions in flight when the building began
};

// Runs tick every 200 ms while window lives (the timer dies with it). A tick that fails is
// abandoned silently ("ims: clock: ..."); the next one runs as usual.
QTimer* every_200ms(QWidget* window, std::function<void()> tick);

}  // namespace ims::kit

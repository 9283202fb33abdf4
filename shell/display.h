#pragma once
// What ims checks before it starts Qt's windowing: Qt's own options, which may stand among the
// program's; whether there is a display to open the windows on at all; and, while the
// application object is made, a display that cannot be opened after all. Without a display the
// program ends with status 1 and one line, never with Qt's abort.

#include <QString>
#include <QStringList>

#include <optional>
#include <string>

namespace ims {

// The arguments without the options of the Qt toolkit (-platform NAME, -style NAME, -reverse
// and the others its application object and platform plugins take, with one dash or two), so
// that the program's own can be checked before there is an application object to take them.
QStringList without_toolkit_options(const QStringList& args);

// The line to end the program with when it is certain that no display can be opened: no
// platform is asked for (-platform, QT_QPA_PLATFORM) and there is neither an X display
// (DISPLAY, -display) nor a Wayland one. Nothing when there may be one.
std::optional<std::string> no_display(const QStringList& args);

// Held while QApplication is made: when its platform cannot be opened (a DISPLAY nobody
// answers on, a platform plugin that will not load), the program ends with status 1 and one
// line instead of Qt's messages and its abort. Qt's other messages meanwhile are told once the
// application object is made, as they would have been.
class DisplayOpening {
public:
    explicit DisplayOpening(const QStringList& args);
    ~DisplayOpening();
    DisplayOpening(const DisplayOpening&) = delete;
    DisplayOpening& operator=(const DisplayOpening&) = delete;
};

}  // namespace ims

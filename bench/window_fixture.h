#pragma once
// What the benchmarks of windows share: the dialog seam that answers every dialog at once, the
// pictures a shop folder needs, and running an action with the paint that follows it.

#include <QCoreApplication>
#include <QString>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "kit/dialogs.h"

namespace ims::bench {

// A dialog would wait for a click that never comes: count the errors and answer No.
class DialogLog : public kit::DialogSeam {
public:
    int errors = 0;
    std::string last;

    void error(QWidget*, const QString& title, const QString& text) override {
        ++errors;
        last = (title + QStringLiteral(": ") + text).toStdString();
    }
    void info(QWidget*, const QString&, const QString&) override {}
    bool confirm(QWidget*, const QString&) override { return false; }
};

// The one seam of a benchmark program, installed on first use.
inline DialogLog& dialogs() {
    static DialogLog log;
    static const bool installed = (kit::set_dialog_seam(&log), true);
    (void)installed;
    return log;
}

inline void copy_pictures(const std::filesystem::path& shop) {
    std::filesystem::create_directory(shop / "images");
    for (const auto& entry : std::filesystem::directory_iterator(IMS_ASSETS))
        std::filesystem::copy_file(entry.path(), shop / "images" / entry.path().filename());
}

// Runs one action of a window, then lets the views lay themselves out and paint once, as the
// event loop does right after a button's action. Throws when the action raised an error
// dialog: the figure would time something else.
template <typename Action>
void act_and_paint(Action&& action) {
    const int before = dialogs().errors;
    action();
    QCoreApplication::processEvents();
    if (dialogs().errors != before)
        throw std::runtime_error("a dialog was raised: " + dialogs().last);
}

}  // namespace ims::bench

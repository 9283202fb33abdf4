#pragma once
// What the benchmarks of windows share: the dialog seam that answers every dialog at once, the
// pictures a shop folder needs, and running an action with the paint that follows it.

#include <QCoreApplication>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QString>
#include <QTextOption>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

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

// The bill area figures: a bill whose one product name is a word of `bytes` letters without a
// blank, the hardest text to wrap, at 10 KB, 1 MB and 10 MB.
inline const std::vector<std::pair<std::string, int>>& bill_area_sizes() {
    static const std::vector<std::pair<std::string, int>> sizes = {
        {"10 KB", 10 << 10}, {"1 MB", 1 << 20}, {"10 MB", 10 << 20}};
    return sizes;
}

inline std::string bill_with_word(int bytes) {
    return "\nBrelvane Mart\n12 Market Street\n======\nCustomer Name: Ada\nPh No. : 0123\n"
           "Bill No. 5172733\t\tDate: 05/03/2024\n======\nProduct Name\t\tQty\tPrice\n"
           "======\n        \n" +
           std::string(static_cast<std::size_t>(bytes), 'L') +
           "\t\t1\tRm.2.0\n======\nBill Amount\t\t\tRm.2.0\n======\n";
}

// The floor of a bill area fill: the same text in a bare text area of the same size and font,
// wrapped anywhere (the layout Qt does in one pass), and its paint.
class BareArea {
public:
    explicit BareArea(QSize size) {
        area_.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        area_.setWordWrapMode(QTextOption::WrapAnywhere);
        area_.resize(size);
        area_.show();
        QCoreApplication::processEvents();
    }
    void fill(const QString& text) {
        area_.setPlainText(text);
        QCoreApplication::processEvents();
    }

private:
    QPlainTextEdit area_;
};

}  // namespace ims::bench

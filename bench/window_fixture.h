#pragma once
// What the benchmarks of windows share: the dialog seam that answers every dialog at once, the
// pictures a shop folder needs, running an action with the paint that follows it, and running
// the window probe in a process of its own.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <QString>
#include <QTextOption>
#include <QWidget>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/clock.h"
#include "bench/fixture.h"
#include "kit/record_table.h"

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
// wrapped anywhere (the layout Qt does in one pass), and its paint. The texts are plain ASCII,
// which the font draws without shaping as the bill area does.
class BareArea {
public:
    explicit BareArea(QSize size) {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
        area_.setFont(font);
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

// The least painting that shows the rows a record table shows: each visible cell's text drawn
// once at its place, one line of the table's font a row, into an image the size of the table's
// viewport (kept from call to call, as a window keeps its backing store). Paired with a floor
// read, it is the least any program showing those rows must do.
inline void paint_floor(const CopiedTexts& rows, const kit::RecordTable& table) {
    static QImage image;
    const QSize size = table.viewport()->size();
    if (image.size() != size) image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(table.font());
    const QFontMetrics metrics(table.font());
    const int columns = table.header()->count();
    std::vector<int> left(static_cast<std::size_t>(columns) + 1, 0);
    for (int c = 0; c < columns; ++c)
        left[static_cast<std::size_t>(c) + 1] =
            left[static_cast<std::size_t>(c)] + table.header()->sectionSize(c);
    const int line = metrics.height() + 2;
    std::size_t at = 0;
    std::size_t cell = 0;
    std::size_t next_long = 0;
    for (std::size_t r = 0; r < rows.rows && static_cast<int>(r) * line < size.height(); ++r) {
        for (std::size_t c = 0; c < rows.columns; ++c, ++cell) {
            std::size_t length = rows.lengths[cell];
            if (next_long < rows.long_cells.size() && rows.long_cells[next_long].first == cell)
                length = rows.long_cells[next_long++].second;
            if (static_cast<int>(c) < columns && left[c] < size.width())
                painter.drawText(
                    QPointF(left[c] + 3, static_cast<int>(r) * line + metrics.ascent() + 1),
                    QString::fromUtf8(rows.bytes.data() + at, static_cast<qsizetype>(length)));
            at += length;
        }
    }
}

// The least painting that shows the entries a list box shows: each visible name drawn once, one
// line of the list's font an entry, into an image the size of the list's viewport.
inline void paint_list_floor(const ListedNames& listed, const QWidget& list) {
    static QImage image;
    const QWidget* viewport = list.findChild<QWidget*>(QStringLiteral("qt_scrollarea_viewport"));
    const QSize size = viewport != nullptr ? viewport->size() : list.size();
    if (image.size() != size) image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(list.font());
    const QFontMetrics metrics(list.font());
    const int line = metrics.height() + 2;
    std::size_t at = 0;
    for (std::size_t i = 0; i < listed.lengths.size() && static_cast<int>(i) * line < size.height();
         ++i) {
        const std::size_t length = listed.lengths[i];
        painter.drawText(
            QPointF(3, static_cast<int>(i) * line + metrics.ascent() + 1),
            QString::fromUtf8(listed.names.data() + at, static_cast<qsizetype>(length)));
        at += length;
    }
}

// What a run of the window probe (ims-window-probe) printed, and when it was started, on the
// monotonic clock in nanoseconds.
struct ProbeRun {
    std::string output;
    long long started = 0;
};

// Runs the probe with `args` in `dir`, with the environment less QT_QPA_PLATFORM and DISPLAY
// and plus `env` ("NAME=value" each), and waits for it to end. Throws when it fails.
inline ProbeRun run_probe(const std::vector<std::string>& args, const std::filesystem::path& dir,
                          const std::vector<std::string>& env = {"QT_QPA_PLATFORM=offscreen"}) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("QT_QPA_PLATFORM=", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0)
            environment.push_back(entry);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = IMS_WINDOW_PROBE;
    std::vector<std::string> argv_text = {program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = 0;
    ProbeRun run;
    run.started = monotonic_ns();
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot start " + program);
    }
    char buf[256];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        run.output.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || run.output.empty())
        throw std::runtime_error("the probe " + args.front() + " failed");
    return run;
}

}  // namespace ims::bench

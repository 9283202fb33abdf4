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
#include <QListView>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPlainTextEdit>
#include <QString>
#include <QTextOption>
#include <QTransform>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/clock.h"
#include "bench/fixture.h"
#include "data/shop.h"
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

// The shop the benchmarks' windows work in: the working directory, with the default settings.
// Each benchmark makes its own shop's folder the working directory, where the windows' actions
// then open ims.db.
inline const Shop& working_shop() {
    static const Shop shop(std::filesystem::path(), ShopSettings{});
    return shop;
}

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

// Counts the paints one widget receives; a child of the widget, so it goes with it.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* widget) : QObject(widget), widget_(widget) {
        widget->installEventFilter(this);
    }
    int paints() const { return paints_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && event->type() == QEvent::Paint) ++paints_;
        return false;
    }

private:
    QWidget* widget_;
    int paints_ = 0;
};

// The paint count of a widget, installed on first use (untimed, if the figure's preparation
// asks for it first).
inline PaintCount& paints_of(QWidget& widget) {
    if (auto* known = widget.findChild<PaintCount*>(QString(), Qt::FindDirectChildrenOnly))
        return *known;
    return *new PaintCount(&widget);
}

// Runs one action of a window, then processes the events until `shown` has painted: a view
// lays out its new rows in a later pass of the event loop than the action's, and paints them
// only then. Bounded: a view that has not painted within two seconds throws, as does an action
// that raised an error dialog. Kept out of line, so that a profile (callgrind's
// --toggle-collect='*act_until_painted*') can take the window's side of a figure alone.
template <typename Action>
[[gnu::noinline]] void act_until_painted(QWidget& shown, Action&& action) {
    PaintCount& count = paints_of(shown);
    const int painted = count.paints();
    const int before = dialogs().errors;
    action();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    do {
        QCoreApplication::processEvents();
    } while (count.paints() == painted && std::chrono::steady_clock::now() < until);
    if (dialogs().errors != before)
        throw std::runtime_error("a dialog was raised: " + dialogs().last);
    if (count.paints() == painted) throw std::runtime_error("the view was not painted");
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

// The least painting that shows the rows a record table shows: the rows its viewport shows,
// from the first, each the table's own row height (its rows' header's section), and in each
// of them every cell with a text in a column the viewport shows, drawn with one drawText in
// the table's font, its line centred in the row and a few pixels into its column; into the
// device given, or an image the size of the viewport kept from call to call (as a window keeps
// its backing store). Paired with a floor read, it is the least any program showing those
// rows must do.
inline void paint_floor_on(QPaintDevice& device, const CopiedTexts& rows,
                           const kit::RecordTable& table) {
    const QSize size = table.viewport()->size();
    QPainter painter(&device);
    painter.setFont(table.font());
    const QFontMetrics metrics(table.font());
    const QHeaderView& header = *table.header();
    const int columns = header.count();
    std::vector<int> left(static_cast<std::size_t>(columns) + 1, 0);
    for (int c = 0; c < columns; ++c)
        left[static_cast<std::size_t>(c) + 1] =
            left[static_cast<std::size_t>(c)] + header.sectionSize(c);
    const int line = table.verticalHeader()->defaultSectionSize();
    if (line <= 0) return;
    const int baseline = (line - metrics.height()) / 2 + metrics.ascent();
    std::size_t at = 0;
    std::size_t cell = 0;
    std::size_t next_long = 0;
    for (std::size_t r = 0; r < rows.rows && static_cast<int>(r) * line < size.height(); ++r) {
        const int top = static_cast<int>(r) * line;
        for (std::size_t c = 0; c < rows.columns; ++c, ++cell) {
            std::size_t length = rows.lengths[cell];
            if (next_long < rows.long_cells.size() && rows.long_cells[next_long].first == cell)
                length = rows.long_cells[next_long++].second;
            if (length > 0 && static_cast<int>(c) < columns && left[c] < size.width() &&
                left[c + 1] > left[c])
                painter.drawText(
                    QPointF(left[c] + 3, top + baseline),
                    QString::fromUtf8(rows.bytes.data() + at, static_cast<qsizetype>(length)));
            at += length;
        }
    }
}

inline void paint_floor(const CopiedTexts& rows, const kit::RecordTable& table) {
    static QImage image;
    const QSize size = table.viewport()->size();
    if (image.size() != size) image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    paint_floor_on(image, rows, table);
}

// The least painting that shows the entries a list box shows: the entries its viewport shows,
// from the first, each the list's own item height, each name drawn once in the list's font;
// into the device given, or an image the size of the list's viewport kept from call to call.
inline void paint_list_floor_on(QPaintDevice& device, const ListedNames& listed,
                                const QListView& list) {
    const QSize size = list.viewport()->size();
    // The list's items are all one size, the first's (its entries are all one line high).
    const int line = list.visualRect(list.model()->index(0, 0)).height();
    if (line <= 0) return;
    QPainter painter(&device);
    painter.setFont(list.font());
    const QFontMetrics metrics(list.font());
    const int baseline = (line - metrics.height()) / 2 + metrics.ascent();
    std::size_t at = 0;
    for (std::size_t i = 0; i < listed.lengths.size() && static_cast<int>(i) * line < size.height();
         ++i) {
        const std::size_t length = listed.lengths[i];
        painter.drawText(
            QPointF(3, static_cast<int>(i) * line + baseline),
            QString::fromUtf8(listed.names.data() + at, static_cast<qsizetype>(length)));
        at += length;
    }
}

inline void paint_list_floor(const ListedNames& listed, const QListView& list) {
    static QImage image;
    const QSize size = list.viewport()->size();
    if (image.size() != size) image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    paint_list_floor_on(image, listed, list);
}

// The texts a paint draws and the lines they stand on, counted by a paint device of the
// viewport's size that draws nothing: the check that a floor paint draws the cells its widget
// shows, no fewer and no more.
struct DrawnTexts {
    int texts = 0;
    int lines = 0;
};

class TextCounter : public QPaintDevice {
public:
    explicit TextCounter(QSize size) : size_(size) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    DrawnTexts drawn() const { return {engine_.texts, static_cast<int>(engine_.baselines.size())}; }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
            case PdmWidth:
                return size_.width();
            case PdmHeight:
                return size_.height();
            case PdmWidthMM:
                return size_.width() * 254 / 960;
            case PdmHeightMM:
                return size_.height() * 254 / 960;
            case PdmNumColors:
                return 0;
            case PdmDepth:
                return 32;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return 96;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return static_cast<int>(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    class Engine : public QPaintEngine {
    public:
        int texts = 0;
        std::set<int> baselines;
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& state) override {
            if (state.state() & DirtyTransform) transform_ = state.transform();
        }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        // Qt's own forms of these call each other.
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath&) override {}
        void drawTextItem(const QPointF& p, const QTextItem&) override {
            ++texts;
            baselines.insert(qRound(transform_.map(p).y()));
        }
        Type type() const override { return User; }

    private:
        QTransform transform_;
    };
    QSize size_;
    mutable Engine engine_;
};

// What `viewport` draws in one paint of it whole, and what `paint` draws on a device of its size.
inline DrawnTexts drawn_by(QWidget& viewport) {
    TextCounter counter(viewport.size());
    viewport.render(&counter);
    return counter.drawn();
}
template <typename Paint>
DrawnTexts drawn_by(QSize size, Paint&& paint) {
    TextCounter counter(size);
    paint(counter);
    return counter.drawn();
}

// Reports the two counts on standard error; throws when they differ: the floor would show
// something else than the widget.
inline void check_floor_draws(const std::string& what, DrawnTexts widget, DrawnTexts floor) {
    std::fprintf(stderr, "%s: the widget draws %d texts on %d lines, its floor %d on %d\n",
                 what.c_str(), widget.texts, widget.lines, floor.texts, floor.lines);
    if (widget.texts != floor.texts || widget.lines != floor.lines)
        throw std::runtime_error(what + ": the floor paint draws other cells than the widget");
}

// The same check for a record table and the floor paint of the rows its floor read gave.
inline void check_table_floor(const std::string& what, const kit::RecordTable& table,
                              const CopiedTexts& rows) {
    check_floor_draws(
        what, drawn_by(*table.viewport()),
        drawn_by(table.viewport()->size(), [&](auto& d) { paint_floor_on(d, rows, table); }));
}

// A call that runs `f` on its first call only.
inline std::function<void()> first_time(std::function<void()> f) {
    auto done = std::make_shared<bool>(false);
    return [done, f = std::move(f)] {
        if (*done) return;
        *done = true;
        f();
    };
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

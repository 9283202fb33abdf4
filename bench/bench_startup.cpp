// Start-up: a fresh process that builds and paints the login window, against a fresh process
// that paints a bare main-size window (both offscreen, both ending once painted). Most of the
// difference is the login picture: catlogin.jpg read and scaled to 400 x 600 with the bicubic
// filter, measured apart too, in this process.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "bench/fixture.h"
#include "kit/picture.h"
#include "kit/windows.h"
#include "shell/login.h"
#include "tests/core/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// A shop folder with the pictures (no database: building the login window reads none).
struct Folder {
    ims::test::TempFolder folder{"bench-startup"};
    fs::path previous = fs::current_path();
    Folder() {
        fs::create_directory(folder.path / "images");
        for (const char* name : {"catlogin.jpg", "brelvane.png", "menu_im.png", "cat.jpg",
                                 "kitten.jpg", "kitten2.jpg"})
            fs::copy_file(fs::path(IMS_ASSETS) / name, folder.path / "images" / name);
        fs::current_path(folder.path);
    }
    ~Folder() {
        std::error_code ec;
        fs::current_path(previous, ec);
    }
};

// Painting the whole window once, as its first show does.
void paint(QWidget* window) {
    benchmark::DoNotOptimize(window->grab());
}

// This program, started again with one argument: it builds one window, paints it and ends.
std::string self;

void start(benchmark::State& state, const char* what) {
    for (auto _ : state) {
        const pid_t pid = fork();
        if (pid == 0) {
            execl(self.c_str(), self.c_str(), what, static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the child process failed");
            break;
        }
    }
}

void BM_StartBareWindow(benchmark::State& state) {
    Folder f;
    start(state, "--bare-window");
}

void BM_StartLoginWindow(benchmark::State& state) {
    Folder f;
    start(state, "--login-window");
}

// The child's part: start-up as shell/main.cpp does it, up to the first paint.
int child(const char* what) {
    int argc = 1;
    char name[] = "ims";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QWidget* root = nullptr;
    if (std::strcmp(what, "--bare-window") == 0)
        root = ims::kit::main_window(nullptr, QStringLiteral("Login System"),
                                     QStringLiteral("#fafafa"));
    else
        root = start_login_window()->root;
    paint(root);
    delete root;
    return 0;
}

void BM_ScaleLoginPicture(benchmark::State& state) {
    const QImage source(QString::fromUtf8(IMS_ASSETS) + QStringLiteral("/catlogin.jpg"));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ims::kit::scale_exact(source, QSize(400, 600), ims::kit::Filter::Bicubic));
}

void BM_ReadLoginPicture(benchmark::State& state) {
    const QString path = QString::fromUtf8(IMS_ASSETS) + QStringLiteral("/catlogin.jpg");
    for (auto _ : state) benchmark::DoNotOptimize(QImage(path));
}

BENCHMARK(BM_StartBareWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartLoginWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScaleLoginPicture)->Unit(benchmark::kMillisecond);
void BM_ScaleLoginPicture_Pixman(benchmark::State& state) {
    const QImage source(QString::fromUtf8(IMS_ASSETS) + QStringLiteral("/catlogin.jpg"));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ims::kit::scale_exact_by_pixman(source, QSize(400, 600), ims::kit::Filter::Bicubic));
}

BENCHMARK(BM_ScaleLoginPicture_Pixman)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLoginPicture)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 2 && std::strncmp(argv[1], "--", 2) == 0 &&
        (std::strcmp(argv[1], "--bare-window") == 0 || std::strcmp(argv[1], "--login-window") == 0))
        return child(argv[1]);
    self = fs::canonical("/proc/self/exe").string();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ims::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.print_ratios(
        "Ratio to the floor (1.00 = as fast as a bare window; at most 1.5 for start-up):",
        {
            {"start-up to a painted login", "BM_StartLoginWindow", "BM_StartBareWindow"},
            {"two-pass scale / pixman", "BM_ScaleLoginPicture", "BM_ScaleLoginPicture_Pixman"},
        });
    return 0;
}

// Start-up and the opening of each window, measured from outside: every sample starts a fresh
// process (ims-window-probe) in a shop folder of 1,000 products and ends when the window's
// first paint is over. The floor is a bare Qt window of the same size, started the same way;
// start-up is also set against a bare window painting the login window's texts and picture.
// Start-up is measured offscreen and, when Xvfb is installed, on an X server of its own.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixture.h"
#include "window_fixture.h"

namespace fs = std::filesystem;
using namespace ims::bench;

namespace {

// The display of an X server of our own (Xvfb), started on first use when Xvfb is installed;
// empty when it is not. The server ends with this program.
std::string x_display() {
    static const std::string display = [] {
        if (::access("/usr/bin/Xvfb", X_OK) != 0) return std::string();
        int fds[2];
        if (::pipe(fds) != 0) return std::string();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0",
                    "1400x800x24", "-nolisten", "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) return std::string();
        static const pid_t server = pid;
        std::atexit([] {
            ::kill(server, SIGTERM);
            ::waitpid(server, nullptr, 0);
        });
        return ":" + number;
    }();
    return display;
}

// The seconds from the start of a probe for one window in `dir` until it was painted.
double open_in_new_process(const std::string& window, const fs::path& dir,
                           const std::vector<std::string>& env) {
    const ProbeRun run = run_probe({window}, dir, env);
    return static_cast<double>(std::stoll(run.output) - run.started) / 1e9;
}

void add_window(const std::string& what, const std::shared_ptr<ShopData>& shop,
                const std::string& window, const std::string& bare, Target target = {},
                const std::string& display = {}) {
    const std::vector<std::string> env =
        display.empty() ? std::vector<std::string>{"QT_QPA_PLATFORM=offscreen"}
                        : std::vector<std::string>{"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display};
    add_pair(
        what, "1", [shop, window, env] { return open_in_new_process(window, shop->dir(), env); },
        [shop, bare, env] { return open_in_new_process(bare, shop->dir(), env); }, target, {}, 8);
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    auto shop = std::make_shared<ShopData>("windows", 1000);
    fs::create_directory(shop->dir() / "images");
    for (const auto& entry : fs::directory_iterator(IMS_ASSETS))
        fs::copy_file(entry.path(), shop->dir() / "images" / entry.path().filename());

    add_window("a bare window with one label (the fonts' first use)", shop, "bare-text",
               "bare-main");
    add_window("start-up until the login window is painted (offscreen)", shop, "login", "bare-main",
               ratio_target(1.5));
    // The same start-up against a window that loads the fonts as any window with a text must:
    // what the login window costs beyond its fonts' first use.
    add_window(
        "start-up until the login window is painted, against the bare window with one label "
        "(offscreen)",
        shop, "login", "bare-text");
    // Against the least any window showing the login window's texts and picture must do.
    add_window(
        "start-up until the login window is painted, against a bare window showing the same "
        "texts and picture (offscreen)",
        shop, "login", "bare-login", ratio_target(1.5));
    if (const std::string display = x_display(); !display.empty()) {
        add_window("start-up until the login window is painted (on Xvfb)", shop, "login",
                   "bare-main", ratio_target(1.5), display);
        add_window(
            "start-up until the login window is painted, against a bare window showing the "
            "same texts and picture (on Xvfb)",
            shop, "login", "bare-login", ratio_target(1.5), display);
    } else
        std::fprintf(stderr, "bench_windows: no Xvfb, so no start-up figure on an X server\n");
    add_window("billing window open (1,000 products)", shop, "billing", "bare-main");
    add_window("dashboard open", shop, "dashboard", "bare-main");
    return run_all(argc, argv);
}

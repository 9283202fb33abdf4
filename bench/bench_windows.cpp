// Start-up and the opening of each window, measured from outside: every sample starts a fresh
// process (ims-window-probe) in a shop folder of 1,000 products and ends when the window's
// first paint is over. The floor is a bare Qt window of the same size, started the same way.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "clock.h"
#include "fixture.h"

namespace fs = std::filesystem;
using namespace ims::bench;

extern char** environ;

namespace {

// Starts the probe for one window in `dir` and returns the seconds until it was painted.
double open_in_new_process(const std::string& window, const fs::path& dir) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::string program = IMS_WINDOW_PROBE;
    std::string arg = window;
    char* argv[] = {program.data(), arg.data(), nullptr};
    pid_t pid = 0;
    const long long start = monotonic_ns();
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot start " + program);
    }
    std::string text;
    char buf[64];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty())
        throw std::runtime_error("the probe for " + window + " failed");
    return static_cast<double>(std::stoll(text) - start) / 1e9;
}

void add_window(const std::string& what, const std::shared_ptr<ShopData>& shop,
                const std::string& window, const std::string& bare) {
    add_pair(
        what, "1", [shop, window] { return open_in_new_process(window, shop->dir()); },
        [shop, bare] { return open_in_new_process(bare, shop->dir()); }, {}, 8);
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
    add_window("start-up until the login window is painted", shop, "login", "bare-main");
    add_window("billing window open (1,000 products)", shop, "billing", "bare-main");
    add_window("dashboard open", shop, "dashboard", "bare-main");
    return run_all(argc, argv);
}

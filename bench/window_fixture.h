#pragma once
// What the benchmarks of windows share: the dialog seam that answers every dialog at once, the
// pictures a shop folder needs, running an action with the paint that follows it, and running
// the window probe in a process of its own.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QString>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/clock.h"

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

#pragma once
// Runs a program as a child process, as a person would from a shell without a terminal:
// standard input from a file, both outputs collected. For the tests of the setup tool.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace ims::test {

struct ToolResult {
    int status = -1;  // exit status, or -1 when the child did not exit normally
    std::string out, err;
};

// Runs exe with args in cwd (the caller's when empty), stdin holding `input`, the extra
// environment settings given and IMS_ASSETS only when they name it. `scratch` holds the three
// stream files. Standard output goes to the descriptor `out_fd` instead when one is given (a
// full disk, a pipe nobody reads); `out` is then empty.
inline ToolResult run_tool(const std::filesystem::path& exe, const std::vector<std::string>& args,
                           const std::string& input, const std::filesystem::path& scratch,
                           const std::map<std::string, std::string>& env = {},
                           const std::filesystem::path& cwd = {}, int out_fd = -1) {
    const std::filesystem::path in = scratch / "stdin", out = scratch / "stdout",
                                err = scratch / "stderr";
    std::ofstream(in, std::ios::binary) << input;
    const pid_t pid = fork();
    if (pid == 0) {
        const int i = open(in.c_str(), O_RDONLY);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (i < 0 || o < 0 || e < 0) _exit(127);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        dup2(i, 0);
        dup2(out_fd >= 0 ? out_fd : o, 1);
        dup2(e, 2);
        unsetenv("IMS_ASSETS");
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    ToolResult r;
    int ws = 0;
    waitpid(pid, &ws, 0);
    if (WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

}  // namespace ims::test

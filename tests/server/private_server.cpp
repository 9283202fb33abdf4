#include "server/private_server.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "data/server.h"

extern char** environ;

namespace ims::test {

namespace {

// The keeper: makes the cluster, runs the server in the background, answers "stop" and
// "start" on its input, and when its input closes (this process is gone) stops the server and
// removes the folder. setpriv --pdeathsig makes the server quit if the keeper itself is killed.
// As root, initdb and the server run as the postgres account, which owns the folder.
constexpr const char* kKeeper = R"sh(
set -u
dir=$1
bin=$2
exec 2>>"$dir/keeper.log"
as=""
if [ "$(id -u)" -eq 0 ]; then as="--reuid=postgres --regid=postgres --init-groups"; fi
start() {
    setpriv $as --pdeathsig QUIT -- "$bin/postgres" -D "$dir/data" -k "$dir" \
        -c listen_addresses= -c fsync=off -c synchronous_commit=off -c full_page_writes=off \
        >>"$dir/server.log" 2>&1 &
    server=$!
    n=0
    until "$bin/pg_isready" -q -h "$dir" -U postgres -d postgres; do
        kill -0 "$server" 2>/dev/null || return 1
        n=$((n + 1))
        [ "$n" -lt 600 ] || return 1
        sleep 0.1
    done
}
stop() {
    kill -INT "$server" 2>/dev/null
    wait "$server" 2>/dev/null
}
fail() {
    echo failed
    cat "$dir/initdb.log" "$dir/server.log" 2>/dev/null | tail -n 20
    echo .
}
server=""
if setpriv $as -- "$bin/initdb" -D "$dir/data" -A trust -E UTF8 --locale=C.UTF-8 -N \
        -U postgres >"$dir/initdb.log" 2>&1 && start; then
    echo ready
else
    fail
fi
while read -r line; do
    case $line in
        stop) stop; echo stopped ;;
        start) if start; then echo started; else fail; fi ;;
    esac
done
[ -n "$server" ] && stop
rm -rf "$dir"
)sh";

std::string read_line(std::FILE* in) {
    std::string line;
    for (int c = std::fgetc(in); c != EOF && c != '\n'; c = std::fgetc(in))
        line += static_cast<char>(c);
    return line;
}

// The keeper's report of a failure: the lines up to ".".
std::string failure_report(std::FILE* in) {
    std::string report;
    for (std::string line = read_line(in); line != "." && !std::feof(in); line = read_line(in))
        report += "\n  " + line;
    return report;
}

}  // namespace

PrivateServer::PrivateServer() {
    if (std::string(IMS_PG_BINDIR).empty())
        throw std::runtime_error(
            "no PostgreSQL server programs were found when the tests were configured "
            "(package postgresql)");
    std::string pattern = "/tmp/ims-pg-XXXXXX";  // short: a socket path has a limit
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a folder for the test server");
    folder_ = pattern;
    if (::geteuid() == 0) {
        const passwd* account = ::getpwnam("postgres");
        if (account == nullptr || ::chown(folder_.c_str(), account->pw_uid, account->pw_gid) != 0)
            throw std::runtime_error("cannot give " + folder_ + " to the postgres account");
    }

    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make pipes for the test server");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string bindir = IMS_PG_BINDIR;
    const char* argv[] = {"sh", "-c", kKeeper, "keeper", folder_.c_str(), bindir.c_str(), nullptr};
    const int spawned =
        posix_spawn(&keeper_, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(in[1]);
        ::close(out[0]);
        throw std::runtime_error(std::string("cannot start the test server: ") +
                                 std::strerror(spawned));
    }
    to_keeper_ = ::fdopen(in[1], "w");
    from_keeper_ = ::fdopen(out[0], "r");
    const std::string answer = read_line(from_keeper_);
    if (answer != "ready") {
        const std::string report = answer == "failed" ? failure_report(from_keeper_) : "";
        throw std::runtime_error("the test server did not start in " + folder_ + report);
    }
}

PrivateServer::~PrivateServer() {
    if (frozen_) {
        try {
            thaw();
        } catch (const std::exception&) {
        }
    }
    // Closing its input tells the keeper to stop the server and remove the folder.
    if (to_keeper_ != nullptr) std::fclose(to_keeper_);
    if (from_keeper_ != nullptr) std::fclose(from_keeper_);
    if (keeper_ > 0) {
        int status = 0;
        while (::waitpid(keeper_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

PrivateServer& PrivateServer::shared() {
    static PrivateServer server;
    return server;
}

std::string PrivateServer::conninfo(const std::string& dbname) const {
    return "host=" + folder_ + " dbname=" + dbname + " user=postgres";
}

std::string PrivateServer::fresh_database() {
    const std::string name = "shop_" + std::to_string(++databases_);
    Connection admin = server_connection(conninfo());
    admin.run("CREATE DATABASE " + name + " TEMPLATE template0 ENCODING 'UTF8' STRATEGY FILE_COPY");
    return conninfo(name);
}

std::string PrivateServer::command(const char* line) {
    std::fprintf(to_keeper_, "%s\n", line);
    std::fflush(to_keeper_);
    const std::string answer = read_line(from_keeper_);
    if (answer == "failed") return answer + failure_report(from_keeper_);
    return answer;
}

namespace {

// The postmaster, from the first line of its pid file, and every process whose parent it is.
std::vector<pid_t> server_processes(const std::string& folder) {
    std::ifstream pid_file(folder + "/data/postmaster.pid");
    long postmaster = 0;
    if (!(pid_file >> postmaster) || postmaster <= 0)
        throw std::runtime_error("the test server in " + folder + " has no postmaster.pid");
    std::vector<pid_t> processes{static_cast<pid_t>(postmaster)};
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...: the name may hold spaces and parentheses, the last ')'
        // ends it.
        const std::size_t end = line.rfind(')');
        if (end == std::string::npos) continue;
        std::istringstream rest(line.substr(end + 1));
        std::string state;
        long parent = 0;
        if (rest >> state >> parent && parent == postmaster)
            processes.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return processes;
}

void signal_all(const std::vector<pid_t>& processes, int signal) {
    for (const pid_t pid : processes)
        if (::kill(pid, signal) != 0 && errno != ESRCH)
            throw std::runtime_error("cannot signal the test server's process " +
                                     std::to_string(pid) + ": " + std::strerror(errno));
}

}  // namespace

void PrivateServer::freeze() {
    // The postmaster first, so that it starts no process meanwhile.
    const std::vector<pid_t> processes = server_processes(folder_);
    signal_all({processes.front()}, SIGSTOP);
    frozen_ = true;
    signal_all(server_processes(folder_), SIGSTOP);
}

void PrivateServer::thaw() {
    signal_all(server_processes(folder_), SIGCONT);
    frozen_ = false;
}

void PrivateServer::stop() {
    if (const std::string answer = command("stop"); answer != "stopped")
        throw std::runtime_error("the test server did not stop: " + answer);
}

void PrivateServer::start() {
    if (const std::string answer = command("start"); answer != "started")
        throw std::runtime_error("the test server did not start again: " + answer);
}

}  // namespace ims::test

#pragma once
// A private PostgreSQL server for the tests and benchmarks: a fresh cluster in a temporary
// folder, listening only on a socket in that folder (no TCP port), run as the postgres account
// when the tests run as root. It is stopped and its folder removed when this process ends,
// however it ends: a keeper process (a small shell script) runs the server and waits for its
// input to close, which happens when this process exits, crashes or is killed; the server is
// also told to quit when the keeper dies.
//
//   ims::test::PrivateServer& server = ims::test::PrivateServer::shared();
//   std::string conninfo = server.fresh_database();   // "host=/tmp/ims-pg-... dbname=shop_3 ..."

#include <sys/types.h>

#include <cstdio>
#include <string>

namespace ims::test {

class PrivateServer {
public:
    // Starts a server; throws std::runtime_error (with the server's log) when it cannot.
    PrivateServer();
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    // One server per process, started on first use.
    static PrivateServer& shared();

    // The connection string of one of its databases, as the superuser postgres.
    std::string conninfo(const std::string& dbname = "postgres") const;
    // Makes a new empty database (UTF-8) and returns its connection string.
    std::string fresh_database();

    // The folder that holds the server's socket.
    const std::string& folder() const { return folder_; }

    // Stops the server (fast shutdown: open connections are dropped) and starts it again, on
    // the same socket and data.
    void stop();
    void start();
    // Stops the server's processes where they are (SIGSTOP to the postmaster and each of its
    // children), as a machine that froze: connections stay open and nothing answers; and lets
    // them go on. Only for a server of a test's own: every other test's server would freeze.
    void freeze();
    void thaw();

private:
    std::string command(const char* line);

    std::string folder_;
    pid_t keeper_ = -1;
    std::FILE* to_keeper_ = nullptr;
    std::FILE* from_keeper_ = nullptr;
    int databases_ = 0;
    bool frozen_ = false;  // thawed before it is stopped
};

}  // namespace ims::test

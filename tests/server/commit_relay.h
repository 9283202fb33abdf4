#pragma once
// A relay between a till and the private test server that loses one COMMIT on the way, as a
// network that drops a connection at the worst moment does. It listens on a socket of its own
// (in a temporary folder, under the server's socket name) and copies bytes both ways; once
// armed, the next COMMIT a client sends as a simple query ends that connection:
//   - Lose::answer: the COMMIT goes on to the server, which commits; as soon as its answer
//     starts to come back, both sides are closed and the answer is dropped;
//   - Lose::commit: both sides are closed before the COMMIT leaves, so the server never sees
//     it and rolls the transaction back.
// One COMMIT only: the relay disarms itself after it, and every later connection passes
// whole.
//
//   ims::test::CommitRelay relay(server.folder());
//   std::string conninfo = relay.conninfo(server.fresh_database());
//   relay.arm(ims::test::CommitRelay::Lose::answer);

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ims::test {

class CommitRelay {
public:
    enum class Lose { answer, commit };

    // Relays to the server whose socket is in server_folder (the default port's socket).
    // Throws std::runtime_error when it cannot listen.
    explicit CommitRelay(const std::string& server_folder);
    ~CommitRelay();
    CommitRelay(const CommitRelay&) = delete;
    CommitRelay& operator=(const CommitRelay&) = delete;

    // The connection string through the relay: the given one with its host= replaced.
    std::string conninfo(const std::string& server_conninfo) const;
    void arm(Lose lose);
    // How many COMMITs were lost so far.
    int lost() const { return lost_; }

private:
    void accept_loop();
    void relay(int client);

    std::string server_socket_;
    std::string folder_;
    int listener_ = -1;
    int stop_[2] = {-1, -1};  // written once at the end: every thread stops
    std::atomic<int> armed_{-1};
    std::atomic<int> lost_{0};
    std::mutex mutex_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace ims::test

#include "server/commit_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace ims::test {

namespace {

constexpr const char* kSocketName = "/.s.PGSQL.5432";

sockaddr_un address_of(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        throw std::runtime_error("socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

bool send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::uint32_t big_endian(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
           std::uint32_t{b[3]};
}

}  // namespace

CommitRelay::CommitRelay(const std::string& server_folder)
    : server_socket_(server_folder + kSocketName) {
    std::string pattern = "/tmp/ims-relay-XXXXXX";  // short: a socket path has a limit
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a folder for the relay");
    folder_ = pattern;
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = address_of(folder_ + kSocketName);
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::pipe2(stop_, O_CLOEXEC) != 0)
        throw std::runtime_error("the relay cannot listen: " + std::string(std::strerror(errno)));
    acceptor_ = std::thread([this] { accept_loop(); });
}

CommitRelay::~CommitRelay() {
    if (stop_[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t n = ::write(stop_[1], &byte, 1);
    }
    if (acceptor_.joinable()) acceptor_.join();
    for (std::thread& t : threads_) t.join();
    for (const int fd : {listener_, stop_[0], stop_[1]})
        if (fd >= 0) ::close(fd);
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

std::string CommitRelay::conninfo(const std::string& server_conninfo) const {
    std::string out;
    std::string_view rest = server_conninfo;
    while (!rest.empty()) {
        const std::size_t end = rest.find(' ');
        const std::string_view word = rest.substr(0, end);
        if (!out.empty()) out += ' ';
        out += word.starts_with("host=") ? "host=" + folder_ : std::string(word);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return out;
}

void CommitRelay::arm(Lose lose) {
    armed_ = static_cast<int>(lose);
}

void CommitRelay::accept_loop() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        const std::lock_guard<std::mutex> lock(mutex_);
        threads_.emplace_back([this, client] { relay(client); });
    }
}

// Copies both ways until either side closes; the client's messages are read whole, so that a
// COMMIT is seen before it is passed on.
void CommitRelay::relay(int client) {
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = address_of(server_socket_);
    if (server < 0 ||
        ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(client);
        if (server >= 0) ::close(server);
        return;
    }
    std::string from_client;
    bool started = false;  // the startup message, which has no type byte, went on
    char buffer[65536];
    for (bool open = true; open;) {
        pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[2].revents != 0) break;
        if (fds[1].revents != 0) {
            const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
            if (n <= 0 || !send_all(client, buffer, static_cast<std::size_t>(n))) break;
        }
        if (fds[0].revents == 0) continue;
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        from_client.append(buffer, static_cast<std::size_t>(n));
        // Every whole message goes on, one at a time.
        for (;;) {
            const std::size_t head = started ? 5 : 4;
            if (from_client.size() < head) break;
            const std::size_t size = (started ? 1 : 0) + big_endian(from_client.data() + head - 4);
            if (from_client.size() < size) break;
            const std::string_view message(from_client.data(), size);
            const bool commit = started && message[0] == 'Q' &&
                                message.substr(5) == std::string_view("COMMIT\0", 7);
            const int lose = commit ? armed_.exchange(-1) : -1;
            if (lose == static_cast<int>(Lose::commit)) {
                ++lost_;
                open = false;
                break;
            }
            if (!send_all(server, message.data(), message.size())) {
                open = false;
                break;
            }
            // A request for TLS or GSS comes before the startup message, untyped too.
            const bool request = !started && size == 8 &&
                                 (big_endian(message.data() + 4) == 80877103 ||
                                  big_endian(message.data() + 4) == 80877104);
            if (!request) started = true;
            from_client.erase(0, size);
            if (lose == static_cast<int>(Lose::answer)) {
                // The server has the COMMIT; once it answers, the commit is made.
                pollfd answer = {server, POLLIN, 0};
                ::poll(&answer, 1, 5000);
                ++lost_;
                open = false;
                break;
            }
        }
    }
    ::shutdown(client, SHUT_RDWR);
    ::close(client);
    ::close(server);
}

}  // namespace ims::test

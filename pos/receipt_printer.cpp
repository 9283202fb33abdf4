#include "pos/receipt_printer.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace ims {

namespace {

using Clock = std::chrono::steady_clock;

std::string error_text(int error) {
    return std::error_code(error, std::generic_category()).message();
}

std::string duration_text(std::chrono::milliseconds d) {
    if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
    return std::to_string(d.count()) + " ms";
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// What is left of the deadline for poll, at least 0 ms.
int remaining_ms(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// SIGPIPE held back on this thread while a pipe or device is written: a reader that went away
// is an EPIPE to report, not the end of the program.
class NoSigpipe {
public:
    NoSigpipe() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe, &old_);
    }
    ~NoSigpipe() {
        if (!was_pending_) {
            // A SIGPIPE raised meanwhile is taken here, before the old mask would deliver it.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            const timespec now{0, 0};
            while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    NoSigpipe(const NoSigpipe&) = delete;
    NoSigpipe& operator=(const NoSigpipe&) = delete;

private:
    sigset_t old_;
    bool was_pending_ = false;
};

// Writes everything to a non-blocking descriptor by the deadline.
std::optional<std::string> write_all(int fd, std::string_view bytes, bool socket,
                                     const std::string& name, std::chrono::milliseconds deadline,
                                     Clock::time_point end) {
    while (!bytes.empty()) {
        const ssize_t n = socket ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                                 : ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return "The receipt printer " + name + " failed: " + error_text(errno);
        pollfd p{fd, POLLOUT, 0};
        const int ms = remaining_ms(end);
        const int ready = ms > 0 ? ::poll(&p, 1, ms) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return "The receipt printer " + name + " failed: " + error_text(errno);
        if (ready == 0)
            return "The receipt printer " + name + " did not take the receipt within " +
                   duration_text(deadline);
        // POLLERR or POLLHUP: the next write says what happened.
    }
    return std::nullopt;
}

std::optional<std::string> send_to_path(const std::string& path, std::string_view bytes,
                                        std::chrono::milliseconds deadline, Clock::time_point end) {
    // No O_CREAT: a printer that is not plugged in must not become a file of that name.
    const Descriptor fd(
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        const int error = errno;
        if (error == ENOENT) return "The receipt printer " + path + " is missing";
        if (error == ENXIO || error == ENODEV)
            return "The receipt printer " + path + " is not connected";
        return "The receipt printer " + path + " cannot be opened: " + error_text(error);
    }
    const NoSigpipe held;
    return write_all(fd.get(), bytes, false, path, deadline, end);
}

// The name lookup runs on a thread of its own, so a name server that does not answer holds
// the caller no longer than the deadline; the thread finishes by itself later.
struct Lookup {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    int status = 0;
    addrinfo* result = nullptr;
    bool abandoned = false;
};

// The addresses of a host, or why there are none: `timed_out`, or the lookup's `status`.
struct Found {
    addrinfo* first = nullptr;
    int status = 0;
    bool timed_out = false;
};

Found look_up(const PrinterAddress& a, Clock::time_point end) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // An address given as digits needs no name server, nor a thread.
    hints.ai_flags = AI_NUMERICHOST;
    Found found;
    found.status = ::getaddrinfo(a.host.c_str(), a.port.c_str(), &hints, &found.first);
    if (found.status != EAI_NONAME) return found;
    hints.ai_flags = 0;

    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, a, hints] {
        addrinfo* result = nullptr;
        const int status = ::getaddrinfo(a.host.c_str(), a.port.c_str(), &hints, &result);
        const std::lock_guard lock(lookup->mutex);
        if (lookup->abandoned) {
            if (status == 0) ::freeaddrinfo(result);
            return;
        }
        lookup->status = status;
        lookup->result = result;
        lookup->done = true;
        lookup->done_cv.notify_one();
    }).detach();
    std::unique_lock lock(lookup->mutex);
    if (!lookup->done_cv.wait_until(lock, end, [&] { return lookup->done; })) {
        lookup->abandoned = true;
        return {nullptr, 0, true};
    }
    return {lookup->result, lookup->status, false};
}

std::optional<std::string> send_to_network(const std::string& printer, std::string_view bytes,
                                           std::chrono::milliseconds deadline,
                                           Clock::time_point end) {
    const PrinterAddress a = printer_address(printer);
    if (a.host.empty() || a.port.empty())
        return "The receipt printer " + printer + " is not a HOST:PORT address";
    const Found found = look_up(a, end);
    if (found.timed_out)
        return "The receipt printer " + printer + " was not found within " +
               duration_text(deadline);
    if (found.status != 0)
        return "The receipt printer " + printer +
               " cannot be found: " + ::gai_strerror(found.status);
    const std::unique_ptr<addrinfo, void (*)(addrinfo*)> owned(found.first, ::freeaddrinfo);

    std::string last = "The receipt printer " + printer + " cannot be reached";
    for (const addrinfo* ai = found.first; ai != nullptr; ai = ai->ai_next) {
        const Descriptor fd(::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                     ai->ai_protocol));
        if (fd.get() < 0) {
            last = "The receipt printer " + printer + " cannot be reached: " + error_text(errno);
            continue;
        }
        int error = 0;
        if (::connect(fd.get(), ai->ai_addr, ai->ai_addrlen) != 0) {
            error = errno;
            if (error == EINPROGRESS || error == EINTR) {
                pollfd p{fd.get(), POLLOUT, 0};
                int ready = 0;
                do {
                    const int ms = remaining_ms(end);
                    ready = ms > 0 ? ::poll(&p, 1, ms) : 0;
                } while (ready < 0 && errno == EINTR);
                if (ready == 0)
                    return "The receipt printer " + printer + " did not answer within " +
                           duration_text(deadline);
                socklen_t size = sizeof error;
                if (ready < 0 || ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                    error = errno;
            }
        }
        if (error != 0) {
            last =
                error == ECONNREFUSED
                    ? "The receipt printer " + printer + " refused the connection"
                    : "The receipt printer " + printer + " cannot be reached: " + error_text(error);
            continue;
        }
        if (auto failed = write_all(fd.get(), bytes, true, printer, deadline, end)) return failed;
        // The end of the bytes; the kernel delivers what is still queued after the close.
        ::shutdown(fd.get(), SHUT_WR);
        return std::nullopt;
    }
    return last;
}

}  // namespace

PrinterAddress printer_address(const std::string& printer) {
    if (!printer.empty() && printer.front() == '[') {
        const auto close = printer.find(']');
        if (close != std::string::npos) {
            PrinterAddress a{printer.substr(1, close - 1), "9100"};
            if (close + 1 < printer.size() && printer[close + 1] == ':')
                a.port = printer.substr(close + 2);
            return a;
        }
    }
    const auto colon = printer.rfind(':');
    // More than one colon without brackets: a bare IPv6 address.
    if (colon == std::string::npos || printer.find(':') != colon) return {printer, "9100"};
    return {printer.substr(0, colon), printer.substr(colon + 1)};
}

std::optional<std::string> send_to_printer(const std::string& printer, std::string_view bytes,
                                           std::chrono::milliseconds deadline) {
    const Clock::time_point end = Clock::now() + deadline;
    if (printer.find('/') != std::string::npos) return send_to_path(printer, bytes, deadline, end);
    return send_to_network(printer, bytes, deadline, end);
}

}  // namespace ims

#include "data/bills.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace ims {

namespace {

std::string reason(int error) {
    return std::strerror(error);
}

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int error) {
    throw std::runtime_error(std::string(what) + " " + path.string() + ": " + reason(error));
}

bool name_taken(const std::filesystem::path& path) {
    // A dangling link still takes the name: an exclusive create would refuse it.
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(path, ec);
    return !ec && std::filesystem::exists(status);
}

// Writes all of the bytes, whatever the kernel takes per call.
bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The folder's entry list on the disk: what a power cut must not undo, a hidden bill's name
// before its stock is written and a bill's own name after.
int sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    // Some file systems cannot sync a folder; the entry is then as safe as they make it.
    return error == EINVAL || error == EROFS ? 0 : error;
}

bool same_file(int fd, const std::filesystem::path& path) {
    struct stat mine {
    }, there{};
    return ::fstat(fd, &mine) == 0 && ::lstat(path.c_str(), &there) == 0 &&
           mine.st_dev == there.st_dev && mine.st_ino == there.st_ino;
}

// A file by its descriptor, from its start: all of it, or its first max_bytes.
std::string read_all(int fd, const std::filesystem::path& path, std::uint64_t max_bytes) {
    std::string text;
    char buffer[65536];
    for (off_t at = 0; text.size() < max_bytes;) {
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>(sizeof buffer, max_bytes - text.size()));
        const ssize_t n = ::pread(fd, buffer, want, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot read", path, errno);
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    return text;
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

std::int64_t bill_number(const LocalTime& t) {
    // The same as reading "%H%M%S" and "%d%m%Y" as integers, for four-digit years.
    const std::int64_t time_of_day = t.hour * 10000 + t.minute * 100 + t.second;
    const std::int64_t date = std::int64_t{t.day} * 1000000 + t.month * 10000 + t.year;
    return time_of_day + date;
}

std::string bill_file_name(std::int64_t number) {
    return std::to_string(number) + ".txt";
}

std::int64_t free_bill_number(const std::filesystem::path& folder, std::int64_t number) {
    while (name_taken(folder / bill_file_name(number))) {
        if (number == std::numeric_limits<std::int64_t>::max())
            throw std::runtime_error("no free bill number in " + folder.string());
        ++number;
    }
    return number;
}

bool bill_file_exists(const std::filesystem::path& folder, std::int64_t number) {
    return name_taken(folder / bill_file_name(number));
}

std::optional<std::int64_t> hidden_bill_number(std::string_view name) {
    // ".{digits}.txt." and six more characters: what HiddenBill::write names its files.
    if (name.size() < 1 + 1 + 5 + 6 || name[0] != '.') return std::nullopt;
    const std::string_view tail = name.substr(name.size() - 6 - 5);
    if (tail.substr(0, 5) != ".txt.") return std::nullopt;
    const std::string_view digits = name.substr(1, name.size() - 1 - 11);
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size() || number < 0 ||
        bill_file_name(number) != std::string(digits) + ".txt")
        return std::nullopt;
    return number;
}

HiddenBill::HiddenBill(std::filesystem::path folder, std::string name, std::int64_t number, int fd)
    : folder_(std::move(folder)), name_(std::move(name)), number_(number), fd_(fd) {}

HiddenBill::HiddenBill(HiddenBill&& other) noexcept
    : folder_(std::move(other.folder_)),
      name_(std::move(other.name_)),
      number_(other.number_),
      fd_(std::exchange(other.fd_, -1)) {}

HiddenBill::~HiddenBill() {
    if (fd_ >= 0) ::close(fd_);  // the lock goes with it; the file stays
}

HiddenBill HiddenBill::write(const std::filesystem::path& folder, std::int64_t number,
                             std::string_view text) {
    return written(folder, number, text, "\n", Sync::now);
}

HiddenBill HiddenBill::write_file(const std::filesystem::path& folder, std::int64_t number,
                                  std::string_view bytes, Sync sync) {
    return written(folder, number, bytes, {}, sync);
}

HiddenBill HiddenBill::written(const std::filesystem::path& folder, std::int64_t number,
                               std::string_view text, std::string_view end, Sync sync) {
    const std::filesystem::path own = folder / bill_file_name(number);
    for (;;) {
        // Appended, not "." + name: g++ 12 takes that for an overlapping copy (-Wrestrict).
        std::string hidden = ".";
        hidden += bill_file_name(number);
        hidden += ".XXXXXX";
        std::string path = (folder / hidden).string();
        const int fd = ::mkostemp(path.data(), O_CLOEXEC);  // created 0600
        if (fd < 0) fail("cannot create", own, errno);
        HiddenBill bill(folder, std::filesystem::path(path).filename().string(), number, fd);
        int locked = 0;
        while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        // Unlocked, a starting till would take the bill for a stopped till's and remove it
        // while its stock commits: the sale stops here, before any stock is written.
        if (locked != 0) {
            const int error = errno;
            bill.remove();
            fail("cannot lock", own, error);
        }
        // A till settling what stopped tills left may have taken the file for one of theirs
        // in the moment before the lock: then it is gone, and a new one is made.
        if (!same_file(fd, path)) continue;
        int error = 0;
        if (!write_all(fd, text.data(), text.size()) || !write_all(fd, end.data(), end.size()))
            error = errno;
        else if (sync == Sync::later)
            error = 0;
        else if (::fsync(fd) != 0)
            error = errno;
        else
            error = sync_folder(folder);
        if (error != 0) {
            bill.remove();
            fail("cannot write", own, error);
        }
        return bill;
    }
}

std::optional<HiddenBill> HiddenBill::hold(const std::filesystem::path& folder,
                                           const std::string& name) {
    const std::optional<std::int64_t> number = hidden_bill_number(name);
    if (!number) return std::nullopt;
    const std::filesystem::path path = folder / name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    HiddenBill bill(folder, name, *number, fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    // Held by a till that is still saving it, or placed and gone meanwhile: not ours to settle.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !same_file(fd, path)) return std::nullopt;
    return bill;
}

Placed HiddenBill::place(Sync sync) {
    const std::filesystem::path hidden = folder_ / name_;
    const std::filesystem::path own = folder_ / bill_file_name(number_);
    if (::link(hidden.c_str(), own.c_str()) != 0) {
        const int error = errno;
        if (error == EEXIST) {
            // Linked already by a till that stopped before it removed the hidden name.
            if (!same_file(fd_, own)) return Placed::Taken;
        } else if (error == EPERM || error == EOPNOTSUPP || error == ENOSYS) {
            // A file system without hard links: the bill is copied in under its own name,
            // created exclusively, and removed again when it cannot be written whole.
            const std::string text = read_all(fd_, hidden, UINT64_MAX);
            const int fd = ::open(own.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) {
                if (errno == EEXIST) return Placed::Taken;
                fail("cannot create", own, errno);
            }
            int copy_error = 0;
            if (!write_all(fd, text.data(), text.size()))
                copy_error = errno;
            else if (::fsync(fd) != 0)
                copy_error = errno;
            if (::close(fd) != 0 && copy_error == 0) copy_error = errno;
            if (copy_error != 0) {
                ::unlink(own.c_str());
                fail("cannot write", own, copy_error);
            }
        } else {
            fail("cannot create", own, error);
        }
    }
    remove(sync);
    return Placed::Done;
}

void HiddenBill::remove(Sync sync) {
    ::unlink((folder_ / name_).c_str());
    if (sync == Sync::now) sync_folder(folder_);
}

void sync_bill_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail("cannot read", folder, errno);
    const int error = ::syncfs(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (error != 0) fail("cannot write", folder, error);
}

void sync_bill_names(const std::filesystem::path& folder) {
    if (const int error = sync_folder(folder); error != 0) fail("cannot write", folder, error);
}

std::string HiddenBill::text(std::uint64_t max_bytes) const {
    return read_all(fd_, folder_ / name_, max_bytes);
}

std::vector<std::string> list_hidden_bills(const std::filesystem::path& folder) {
    std::vector<std::string> names = list_folder(folder);
    std::erase_if(names, [](const std::string& name) { return !hidden_bill_number(name); });
    return names;
}

std::int64_t save_bill(const std::filesystem::path& folder, std::int64_t number,
                       const std::function<std::string(std::int64_t)>& text_for) {
    for (;;) {
        number = free_bill_number(folder, number);
        HiddenBill bill = HiddenBill::write(folder, number, text_for(number));
        if (bill.place() == Placed::Done) return number;
        bill.remove();
        // Another bill took the name since we looked: the next number, and a text naming it.
        if (number == std::numeric_limits<std::int64_t>::max())
            throw std::runtime_error("no free bill number in " + folder.string());
        ++number;
    }
}

std::int64_t save_bill(const std::filesystem::path& folder, std::int64_t number,
                       std::string_view text) {
    return save_bill(folder, number, [text](std::int64_t) { return std::string(text); });
}

std::vector<std::string> list_folder(const std::filesystem::path& folder) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) fail("cannot read", folder, errno);
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) fail("cannot read", folder, errno);
            break;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        names.emplace_back(name);
    }
    return names;
}

bool is_bill_entry(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return name == "txt";
    return name.substr(dot + 1) == "txt";
}

std::string bill_number_text(std::string_view name) {
    return std::string(bill_number_view(name));
}

std::string read_text_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
    // Without O_NONBLOCK a pipe put in place of a bill would hang the reader at the opening.
    // A link is never followed: a name that passed the listing's test could otherwise show any
    // file the program may read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) fail("cannot open", path, errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const bool folder = S_ISDIR(info.st_mode);
        ::close(fd);
        if (folder) fail("cannot read", path, EISDIR);
        throw std::runtime_error("cannot read " + path.string() + ": not a regular file");
    }
    const auto too_large = [&](std::uint64_t size) {
        ::close(fd);
        throw std::runtime_error("cannot read " + path.string() + ": " + std::to_string(size) +
                                 " bytes, more than " + std::to_string(max_bytes));
    };
    if (static_cast<std::uint64_t>(info.st_size) > max_bytes) too_large(info.st_size);
    std::string text;
    text.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            fail("cannot read", path, error);
        }
        if (n == 0) break;
        // A file that grows while it is read is held to the same limit.
        const std::uint64_t size = text.size() + static_cast<std::uint64_t>(n);
        if (size > max_bytes) too_large(size);
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

}  // namespace ims

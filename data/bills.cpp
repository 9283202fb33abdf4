#include "data/bills.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <system_error>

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

// Writes all of content, puts it on the disk and closes fd (closed whatever happens).
// Returns 0, or the error of the first step that failed.
int write_and_close(int fd, const std::string& content) {
    int error = 0;
    if (!write_all(fd, content.data(), content.size()))
        error = errno;
    else if (::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

enum class Placed { Done, Taken };

// For file systems without hard links: the file is created exclusively under its own name and
// removed again when it cannot be written whole.
Placed place_directly(const std::filesystem::path& path, const std::string& content) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return Placed::Taken;
        fail("cannot create", path, errno);
    }
    if (const int error = write_and_close(fd, content); error != 0) {
        ::unlink(path.c_str());
        fail("cannot write", path, error);
    }
    return Placed::Done;
}

// Puts content under path, owner-only, never replacing what is there: written whole under a
// hidden temporary name beside it (which the bill folder's readers never take for a bill),
// then linked in. Taken when the name was taken meanwhile; throws when it cannot be written.
Placed place_whole(const std::filesystem::path& folder, const std::filesystem::path& path,
                   const std::string& content) {
    std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // created 0600
    if (fd < 0) fail("cannot create", path, errno);
    if (const int error = write_and_close(fd, content); error != 0) {
        ::unlink(temp.c_str());
        fail("cannot write", path, error);
    }
    const int linked = ::link(temp.c_str(), path.c_str());
    const int error = linked == 0 ? 0 : errno;
    ::unlink(temp.c_str());
    if (linked == 0) return Placed::Done;
    if (error == EEXIST) return Placed::Taken;
    if (error == EPERM || error == EOPNOTSUPP || error == ENOSYS)
        return place_directly(path, content);
    fail("cannot create", path, error);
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

std::int64_t save_bill(const std::filesystem::path& folder, std::int64_t number,
                       const std::function<std::string(std::int64_t)>& text_for) {
    for (;;) {
        number = free_bill_number(folder, number);
        const std::filesystem::path path = folder / bill_file_name(number);
        std::string content = text_for(number);
        content += '\n';
        if (place_whole(folder, path, content) == Placed::Done) return number;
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

std::string read_text_file(const std::filesystem::path& path) {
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
    std::string text;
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
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

}  // namespace ims

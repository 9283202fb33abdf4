#include "data/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace ims {

namespace {

constexpr std::size_t kBlock = 512;
constexpr std::uint64_t kMaxSize = (std::uint64_t{1} << 33) - 1;  // 11 octal digits
constexpr std::size_t kChunk = 1 << 16;

std::string reason() {
    return std::strerror(errno);
}

// An octal field: digits, then a NUL, right-aligned with leading zeros.
void put_octal(char* field, std::size_t width, std::uint64_t value) {
    std::string digits(width - 1, '0');
    for (std::size_t i = width - 1; i-- > 0 && value > 0; value >>= 3)
        digits[i] = static_cast<char>('0' + (value & 7));
    std::memcpy(field, digits.data(), width - 1);
    field[width - 1] = '\0';
}

// Octal digits, possibly after blanks and followed by NULs or blanks; nothing else.
std::optional<std::uint64_t> get_octal(const char* field, std::size_t width) {
    std::size_t i = 0;
    while (i < width && field[i] == ' ') ++i;
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i, ++digits) {
        if (value > (kMaxSize >> 3) * 8) return std::nullopt;
        value = value * 8 + static_cast<std::uint64_t>(field[i] - '0');
    }
    if (digits == 0) return std::nullopt;
    for (; i < width; ++i)
        if (field[i] != '\0' && field[i] != ' ') return std::nullopt;
    return value;
}

std::uint64_t checksum(const unsigned char* block) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < kBlock; ++i)
        sum += (i >= 148 && i < 156) ? static_cast<unsigned char>(' ') : block[i];
    return sum;
}

std::string field_text(const char* field, std::size_t width) {
    return std::string(field, strnlen(field, width));
}

struct Header {
    char name[100];
    char mode[8];
    char uid[8];
    char gid[8];
    char size[12];
    char mtime[12];
    char chksum[8];
    char typeflag;
    char linkname[100];
    char magic[6];
    char version[2];
    char uname[32];
    char gname[32];
    char devmajor[8];
    char devminor[8];
    char prefix[155];
    char pad[12];
};
static_assert(sizeof(Header) == kBlock);

// Opens a regular file for reading. Without O_NONBLOCK a pipe put in its place would hang the
// opening; anything but a regular file is refused.
std::FILE* open_regular(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw ArchiveError("cannot read " + file.string() + ": " + reason());
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw ArchiveError("not a regular file: " + file.string());
    }
    std::FILE* in = ::fdopen(fd, "rb");
    if (in == nullptr) {
        ::close(fd);
        throw ArchiveError("cannot read " + file.string() + ": " + reason());
    }
    return in;
}

}  // namespace

// ---- SHA-256 ------------------------------------------------------------------------------

Sha256::Sha256() {
    crypto_hash_sha256_init(&state_);
}

void Sha256::add(const void* data, std::size_t size) {
    crypto_hash_sha256_update(&state_, static_cast<const unsigned char*>(data), size);
}

std::string Sha256::hex() {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state_, digest);
    char text[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(text, sizeof text, digest, sizeof digest);
    return text;
}

std::string sha256_of_file(const std::filesystem::path& file) {
    std::FILE* in = open_regular(file);
    Sha256 sum;
    std::vector<char> buf(kChunk);
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), in)) > 0) sum.add(buf.data(), n);
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed) throw ArchiveError("cannot read " + file.string());
    return sum.hex();
}

// ---- writing ------------------------------------------------------------------------------

TarWriter::TarWriter(const std::filesystem::path& file) : path_(file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw ArchiveError("cannot create " + file.string() + ": " + reason());
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
        ::close(fd);
        throw ArchiveError("cannot create " + file.string() + ": " + reason());
    }
}

TarWriter::~TarWriter() {
    if (file_ != nullptr) std::fclose(file_);
}

void TarWriter::write(const void* data, std::size_t size) {
    if (std::fwrite(data, 1, size, file_) != size)
        throw ArchiveError("cannot write " + path_.string() + ": " + reason());
}

void TarWriter::pad(std::uint64_t size) {
    static const std::array<char, kBlock> zeros{};
    if (const std::size_t rest = size % kBlock; rest != 0) write(zeros.data(), kBlock - rest);
}

void TarWriter::header(const TarMember& m) {
    Header h{};
    std::string name = m.name + (m.folder ? "/" : "");
    std::string prefix;
    if (name.size() > sizeof h.name) {
        // The folder goes into the prefix; the member's own name must fit the name field.
        const std::size_t slash = name.rfind('/', name.size() - (m.folder ? 2 : 1));
        if (slash == std::string::npos || name.size() - slash - 1 > sizeof h.name ||
            slash > sizeof h.prefix)
            throw ArchiveError("a name too long for the archive: " + m.name);
        prefix = name.substr(0, slash);
        name = name.substr(slash + 1);
    }
    if (m.size > kMaxSize) throw ArchiveError("a file too large for the archive: " + m.name);
    std::memcpy(h.name, name.data(), name.size());
    std::memcpy(h.prefix, prefix.data(), prefix.size());
    put_octal(h.mode, sizeof h.mode, m.mode & 07777);
    put_octal(h.uid, sizeof h.uid, 0);
    put_octal(h.gid, sizeof h.gid, 0);
    put_octal(h.size, sizeof h.size, m.size);
    put_octal(h.mtime, sizeof h.mtime,
              static_cast<std::uint64_t>(std::max<std::int64_t>(0, m.mtime)));
    h.typeflag = m.folder ? '5' : '0';
    std::memcpy(h.magic, "ustar", 6);
    std::memcpy(h.version, "00", 2);
    put_octal(h.devmajor, sizeof h.devmajor, 0);
    put_octal(h.devminor, sizeof h.devminor, 0);
    const std::uint64_t sum = checksum(reinterpret_cast<const unsigned char*>(&h));
    put_octal(h.chksum, 7, sum);  // six digits and a NUL, then a blank
    h.chksum[7] = ' ';
    write(&h, sizeof h);
}

void TarWriter::add_folder(std::string_view name, unsigned mode, std::int64_t mtime) {
    header({std::string(name), true, 0, mode, mtime});
}

TarWriter::Written TarWriter::add_file(std::string_view name, const std::filesystem::path& from,
                                       unsigned mode, std::int64_t mtime) {
    std::FILE* in = open_regular(from);
    struct stat st {};
    if (::fstat(::fileno(in), &st) != 0) {
        std::fclose(in);
        throw ArchiveError("cannot read " + from.string() + ": " + reason());
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    Sha256 sum;
    try {
        header({std::string(name), false, size, mode, mtime});
        std::vector<char> buf(kChunk);
        std::uint64_t copied = 0;
        std::size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), in)) > 0) {
            if (copied + n > size) throw ArchiveError(from.string() + " grew while it was read");
            write(buf.data(), n);
            sum.add(buf.data(), n);
            copied += n;
        }
        if (std::ferror(in) != 0) throw ArchiveError("cannot read " + from.string());
        if (copied != size) throw ArchiveError(from.string() + " shrank while it was read");
        pad(size);
    } catch (...) {
        std::fclose(in);
        throw;
    }
    std::fclose(in);
    return {sum.hex(), size};
}

std::string TarWriter::add_bytes(std::string_view name, std::string_view bytes, unsigned mode,
                                 std::int64_t mtime) {
    header({std::string(name), false, bytes.size(), mode, mtime});
    write(bytes.data(), bytes.size());
    pad(bytes.size());
    Sha256 sum;
    sum.add(bytes.data(), bytes.size());
    return sum.hex();
}

void TarWriter::finish() {
    static const std::array<char, 2 * kBlock> zeros{};
    write(zeros.data(), zeros.size());
    std::FILE* f = std::exchange(file_, nullptr);
    const bool flushed = std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0;
    const int error = errno;
    const bool closed = std::fclose(f) == 0;
    if (!flushed || !closed)
        throw ArchiveError("cannot write " + path_.string() + ": " +
                           std::strerror(flushed ? errno : error));
}

// ---- reading ------------------------------------------------------------------------------

TarReader::TarReader(const std::filesystem::path& file) : shown_(file.string()) {
    file_ = std::fopen(file.c_str(), "rbe");
    if (file_ == nullptr) throw ArchiveError("cannot read " + shown_ + ": " + reason());
}

TarReader::~TarReader() {
    if (file_ != nullptr) std::fclose(file_);
}

void TarReader::read_exactly(void* data, std::size_t size, const std::string& what) {
    if (std::fread(data, 1, size, file_) != size) {
        if (std::ferror(file_) != 0) throw ArchiveError("cannot read " + shown_ + ": " + reason());
        throw ArchiveError(shown_ + " ends inside " + what + ": it is cut short");
    }
}

void TarReader::skip_rest() {
    if (!current_) return;
    if (left_ > 0) read_data([](const char*, std::size_t) {});
    if (!padded_) {
        char buf[kBlock];
        if (const std::size_t rest = current_->size % kBlock; rest != 0)
            read_exactly(buf, kBlock - rest, current_->name);
        padded_ = true;
    }
}

std::optional<TarMember> TarReader::next() {
    if (ended_) return std::nullopt;
    skip_rest();
    current_.reset();
    unsigned char block[kBlock];
    if (std::fread(block, 1, kBlock, file_) != kBlock) {
        if (std::ferror(file_) != 0) throw ArchiveError("cannot read " + shown_ + ": " + reason());
        throw ArchiveError(shown_ + " has no end: it is cut short");
    }
    if (std::all_of(std::begin(block), std::end(block), [](unsigned char c) { return c == 0; })) {
        // The end: a second zero block, then nothing but zeros.
        int c;
        std::size_t zeros = 0;
        while ((c = std::fgetc(file_)) != EOF) {
            if (c != 0) throw ArchiveError(shown_ + " holds bytes after its end");
            ++zeros;
        }
        if (zeros < kBlock) throw ArchiveError(shown_ + " has no end: it is cut short");
        ended_ = true;
        return std::nullopt;
    }
    Header h;
    std::memcpy(&h, block, kBlock);
    const auto sum = get_octal(h.chksum, sizeof h.chksum);
    if (!sum || *sum != checksum(block))
        throw ArchiveError(shown_ + " is damaged: a header does not match its checksum");
    if (std::memcmp(h.magic, "ustar", 6) != 0 || std::memcmp(h.version, "00", 2) != 0)
        throw ArchiveError(shown_ + " is not an archive of this kind (POSIX tar)");
    const auto size = get_octal(h.size, sizeof h.size);
    const auto mode = get_octal(h.mode, sizeof h.mode);
    const auto mtime = get_octal(h.mtime, sizeof h.mtime);
    if (!size || !mode || !mtime)
        throw ArchiveError(shown_ + " is damaged: a header is unreadable");
    TarMember m;
    const std::string prefix = field_text(h.prefix, sizeof h.prefix);
    m.name = (prefix.empty() ? "" : prefix + "/") + field_text(h.name, sizeof h.name);
    if (h.typeflag == '5') {
        m.folder = true;
        if (*size != 0) throw ArchiveError(shown_ + " is damaged: a folder with data");
    } else if (h.typeflag != '0' && h.typeflag != '\0') {
        throw ArchiveError(shown_ +
                           " holds an entry that is neither a file nor a folder: " + m.name);
    }
    while (!m.name.empty() && m.name.back() == '/') m.name.pop_back();
    m.size = *size;
    m.mode = static_cast<unsigned>(*mode & 07777);
    m.mtime = static_cast<std::int64_t>(*mtime);
    current_ = m;
    left_ = m.size;
    padded_ = m.size % kBlock == 0;
    return m;
}

void TarReader::read_data(const std::function<void(const char*, std::size_t)>& sink) {
    if (!current_) return;
    std::vector<char> buf(kChunk);
    while (left_ > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, buf.size()));
        read_exactly(buf.data(), n, current_->name);
        left_ -= n;
        sink(buf.data(), n);
    }
}

}  // namespace ims

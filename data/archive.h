#pragma once
// A small POSIX tar (ustar) writer and reader for the shop's backups, so that a backup can be
// listed and unpacked with tar(1) as well. Only what a backup holds: regular files and folders,
// a member's own name at most 100 bytes after its folder, a size below 8 GiB. The reader trusts
// nothing: every header's checksum and fields are checked, and a member that ends early, a
// stray byte or an unknown kind of entry is an error.

#include <sodium.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ims {

// Thrown for an archive that cannot be written, read or trusted; what() says why.
struct ArchiveError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A running SHA-256, written as 64 lower-case hex digits.
class Sha256 {
public:
    Sha256();
    void add(const void* data, std::size_t size);
    std::string hex();  // once, at the end

private:
    crypto_hash_sha256_state state_;
};

// The SHA-256 of a whole file; throws ArchiveError when it cannot be read.
std::string sha256_of_file(const std::filesystem::path& file);

struct TarMember {
    std::string name;  // the full path inside the archive, folders without their final '/'
    bool folder = false;
    std::uint64_t size = 0;
    unsigned mode = 0;  // permission bits
    std::int64_t mtime = 0;
};

class TarWriter {
public:
    // Creates the file exclusively (owner-only); throws ArchiveError when it cannot.
    explicit TarWriter(const std::filesystem::path& file);
    ~TarWriter();
    TarWriter(const TarWriter&) = delete;
    TarWriter& operator=(const TarWriter&) = delete;

    void add_folder(std::string_view name, unsigned mode, std::int64_t mtime);
    struct Written {
        std::string sha256;
        std::uint64_t size = 0;
    };
    // Copies the file in. The size is the one found when it is opened; a file that changes size
    // meanwhile is an error.
    Written add_file(std::string_view name, const std::filesystem::path& from, unsigned mode,
                     std::int64_t mtime);
    std::string add_bytes(std::string_view name, std::string_view bytes, unsigned mode,
                          std::int64_t mtime);
    // The end blocks, then the file is flushed to the disk and closed.
    void finish();

private:
    void header(const TarMember& m);
    void write(const void* data, std::size_t size);
    void pad(std::uint64_t size);

    std::FILE* file_ = nullptr;
    std::filesystem::path path_;
};

class TarReader {
public:
    explicit TarReader(const std::filesystem::path& file);
    ~TarReader();
    TarReader(const TarReader&) = delete;
    TarReader& operator=(const TarReader&) = delete;

    // The next member's header, or nothing at the end of the archive. The data of the member
    // before it is skipped when it was not read.
    std::optional<TarMember> next();
    // Hands the current member's data to sink in pieces; reads it only once.
    void read_data(const std::function<void(const char*, std::size_t)>& sink);

private:
    void read_exactly(void* data, std::size_t size, const std::string& what);
    void skip_rest();

    std::FILE* file_ = nullptr;
    std::string shown_;
    std::optional<TarMember> current_;
    std::uint64_t left_ = 0;  // data bytes of the current member not yet read
    bool padded_ = true;      // the current member's padding has been read
    bool ended_ = false;
};

}  // namespace ims

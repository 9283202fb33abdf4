#include "data/shop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "data/ini.h"
#include "data/server.h"

namespace ims {

namespace {

std::string joined(const IniValue& value, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < value.parts.size(); ++i) {
        if (i > 0) out += separator;
        out += value.parts[i];
    }
    return out;
}

// The settings file's bytes, or none: only a regular file (a link to one is fine) under 1 MiB is
// read. It is opened without blocking, so a FIFO or a device put in its place cannot hang the
// program, and what it is is asked of the opened file, not of the name.
std::string file_bytes(const std::filesystem::path& file) {
    constexpr off_t kLimit = 1 << 20;
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return {};
    std::string bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < kLimit) {
        char buffer[16384];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) bytes.clear();
            if (got <= 0) break;
            bytes.append(buffer, static_cast<std::size_t>(got));
            // A file that grew past the limit while being read is too big as well.
            if (bytes.size() >= static_cast<std::size_t>(kLimit)) {
                bytes.clear();
                break;
            }
        }
    }
    ::close(fd);
    return bytes;
}

DatabasePlace place_of(const Shop& shop, const ShopSettings& settings) {
    if (!settings.database_server.empty()) return database_server(settings.database_server);
    return database_file(shop.database_file().string());
}

}  // namespace

ShopSettings read_settings(std::string_view bytes) {
    ShopSettings s;
    // A value with unquoted commas reads as a list; the settings are single texts.
    const auto text = [&](const char* section, const char* key, std::string& into) {
        if (const auto v = ini_value(bytes, section, key)) into = joined(*v, ", ");
    };
    text("login", "notice", s.login_notice);
    text("footer", "web", s.web_address);
    text("footer", "email", s.support_email);
    text("print", "command", s.print_command);
    text("print", "receipt", s.receipt_printer);
    std::string width;
    text("print", "receipt_width", width);
    for (const int w : {32, 42, 48})
        if (width == std::to_string(w)) s.receipt_width = w;
    std::string drawer;
    text("print", "drawer", drawer);
    for (char& c : drawer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    s.drawer = drawer == "yes";
    // Commas belong to a connection string (host=a,b), so an unquoted one keeps them as typed.
    if (const auto v = ini_value(bytes, "database", "server")) s.database_server = joined(*v, ",");
    s.database_section = ini_has_section(bytes, "database");
    return s;
}

Shop::Shop(std::filesystem::path folder)
    : Shop(folder, read_settings(file_bytes(std::filesystem::path(folder) / kSettingsFile))) {}

Shop::Shop(std::filesystem::path folder, ShopSettings settings)
    : folder_(std::move(folder)), settings_(std::move(settings)) {
    place_ = place_of(*this, settings_);
    if (!place_.server.empty()) keeper_ = std::make_shared<ServerKeeper>(place_.server);
}

Connection Shop::open() const {
    return keeper_ ? keeper_->lend() : open_database(place_);
}

bool Shop::server_answers() const noexcept {
    return keeper_ ? keeper_->answers() : true;
}

long long Shop::server_connections_opened() const {
    return keeper_ ? keeper_->connections_opened() : 0;
}

std::filesystem::path Shop::path(std::string_view name) const {
    return folder_.empty() ? std::filesystem::path(name) : folder_ / name;
}

std::filesystem::path default_shop_folder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::filesystem::path data;
    if (xdg && std::filesystem::path(xdg).is_absolute()) {
        data = xdg;
    } else {
        // Qt takes an empty HOME as the root folder; so does this, to name the same folder.
        const char* home = std::getenv("HOME");
        data = std::filesystem::path(home && *home ? home : "/") / ".local/share";
    }
    return (data / "ims/shop").lexically_normal();
}

}  // namespace ims

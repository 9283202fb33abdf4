#include "data/shop.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>

#include "data/ini.h"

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

std::string file_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
    return s;
}

Shop::Shop(std::filesystem::path folder)
    : Shop(folder, read_settings(file_bytes(std::filesystem::path(folder) / kSettingsFile))) {}

Shop::Shop(std::filesystem::path folder, ShopSettings settings)
    : folder_(std::move(folder)), settings_(std::move(settings)) {
    place_ = place_of(*this, settings_);
}

std::filesystem::path Shop::path(std::string_view name) const {
    return folder_.empty() ? std::filesystem::path(name) : folder_ / name;
}

// The rule of Qt's GenericDataLocation, which the menu's `ims --shop` takes its folder from.
std::filesystem::path default_shop_folder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') return std::filesystem::path(data) / "ims" / "shop";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr && home[0] != '\0' ? home : "/") / ".local" /
           "share" / "ims" / "shop";
}

}  // namespace ims

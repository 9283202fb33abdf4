#include "data/connection.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "data/db.h"
#include "data/numbers.h"

namespace ims {

namespace {

std::string& configured_server() {
    static std::string conninfo;
    return conninfo;
}

// The white space SQLite skips around a number it reads from a text.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// SQLite's number texts: a sign, digits with at most one point (digits on at least one
// side), an exponent with a sign and at least one digit.
bool reads_as_real(std::string_view t) {
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && is_digit(t[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t exponent = 0;
        while (i < t.size() && is_digit(t[i])) ++i, ++exponent;
        if (exponent == 0) return false;
    }
    return i == t.size();
}

}  // namespace

void use_server(std::string conninfo) {
    configured_server() = std::move(conninfo);
}

const std::string& server_conninfo() {
    return configured_server();
}

Connection::Connection() {
    if (server_conninfo().empty()) file_.emplace(open_db());
}

Db Connection::db() {
    if (file_) return *file_;
    if (!server_) server_.emplace(server_conninfo());
    return *server_;
}

std::optional<std::int64_t> integer_key(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    if (!reads_as_real(text)) return std::nullopt;
    if (const auto whole = read_integer_text(text)) return whole;
    // A real, or digits too long for 64 bits: it finds a key only when it is a whole number
    // that fits.
    // from_chars, not strtod: the program runs in the user's locale, whose decimal point may
    // not be '.'.
    if (text.front() == '+') text.remove_prefix(1);
    double value = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc())
        return std::nullopt;                          // beyond a double: no key is that large
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (!std::isfinite(value) || value != std::floor(value) || value < -kLimit || value >= kLimit)
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

}  // namespace ims

#include "data/ini.h"

namespace ims {

namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

IniValue unescaped(std::string_view raw) {
    IniValue value;
    std::string part;
    bool quoted = false;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (c == '\\' && i + 1 < raw.size()) {
            const char e = raw[++i];
            part += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
        } else if (c == ',' && !quoted) {
            value.parts.push_back(std::string(trimmed(part)));
            part.clear();
            value.list = true;
        } else {
            part += c;
        }
    }
    value.parts.push_back(value.list ? std::string(trimmed(part)) : part);
    return value;
}

}  // namespace

std::optional<IniValue> ini_value(std::string_view bytes, std::string_view section,
                                  std::string_view key) {
    std::optional<IniValue> found;
    std::string current = "General";
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        std::string_view line = trimmed(bytes.substr(0, end));
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            current = std::string(line.substr(1, line.find(']') - 1));
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        if (current == section && trimmed(line.substr(0, eq)) == key)
            found = unescaped(trimmed(line.substr(eq + 1)));
    }
    return found;
}

std::string ini_text(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

}  // namespace ims

#include "data/ini.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

// The reading follows QSettings (Qt 6) step by step, quirks included, because ims.ini was always
// read by it and a file must keep meaning what it meant:
//   - the file is cut into lines first, then each section's lines are read when a key of it is
//     asked for; a section name comes back as "name/", and a key is asked for in the greatest
//     section name not after it, so a section sorting between "login/" and "login/notice"
//     hides [login] from that key, and keys before any section are never seen by a key with a
//     slash;
//   - texts are UTF-16 inside (names sort by UTF-16 units), and come out as UTF-8 with a lone
//     surrogate as '?', as QString::toUtf8 gives them;
//   - a value's UTF-8 is decoded piece by piece (between escapes, quotes and commas) by one
//     decoder that keeps an unfinished sequence for the next piece, as QStringDecoder does;
//   - a value starting with '@' may be another type, and the text is what QVariant::toString()
//     gives for it.

namespace ims {

namespace {

using Text = std::u16string;

constexpr char16_t kReplacement = 0xFFFD;
constexpr char16_t kByteOrderMark = 0xFEFF;

// The line reader's two classes of bytes.
bool line_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool line_special(char c) {
    return c == '\n' || c == '\r' || c == '"' || c == ';' || c == '=' || c == '\\';
}
// What QByteArrayView::trimmed() takes off.
bool ascii_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string_view ascii_trimmed(std::string_view s) {
    while (!s.empty() && ascii_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && ascii_space(s.back())) s.remove_suffix(1);
    return s;
}

void append_code_point(Text& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

bool continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

constexpr int kError = -1;
constexpr int kEndOfString = -2;

// One UTF-8 sequence whose lead byte is `lead` and whose following bytes are `rest`: the number
// of bytes it takes, kError, or kEndOfString when `rest` ends inside it. Qt's rules: overlong
// forms, surrogates and anything past U+10FFFF are errors, non-characters are not.
int decode_sequence(unsigned char lead, const unsigned char* rest, std::size_t available,
                    char32_t& cp) {
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    int needed = 0;
    char32_t least = 0;
    if (lead <= 0xC1) return kError;
    if (lead < 0xE0) {
        needed = 2;
        least = 0x80;
        cp = lead & 0x1F;
    } else if (lead < 0xF0) {
        needed = 3;
        least = 0x800;
        cp = lead & 0x0F;
    } else if (lead < 0xF5) {
        needed = 4;
        least = 0x10000;
        cp = lead & 0x07;
    } else {
        return kError;
    }
    if (available < static_cast<std::size_t>(needed - 1)) {
        if (available > 0 && !continuation(rest[0])) return kError;
        if (available > 1 && !continuation(rest[1])) return kError;
        return kEndOfString;
    }
    for (int k = 0; k < needed - 1; ++k) {
        if (!continuation(rest[k])) return kError;
        cp = (cp << 6) | (rest[k] & 0x3F);
    }
    if (cp < least || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return kError;
    return needed;
}

const unsigned char* bytes_of(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// QString::fromUtf8: a leading byte order mark goes (unless kept), each bad byte is one U+FFFD,
// and so is each byte of a sequence cut off by the end.
Text from_utf8(std::string_view s, bool keep_mark = false) {
    Text out;
    const unsigned char* p = bytes_of(s);
    std::size_t n = s.size();
    std::size_t i = 0;
    if (!keep_mark && n > 2 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) i = 3;
    while (i < n) {
        const unsigned char lead = p[i++];
        char32_t cp = 0;
        const int used = decode_sequence(lead, p + i, n - i, cp);
        if (used == kError) {
            out += kReplacement;
        } else if (used == kEndOfString) {
            out.append(n - i + 1, kReplacement);
            break;
        } else {
            append_code_point(out, cp);
            i += static_cast<std::size_t>(used - 1);
        }
    }
    return out;
}

// QStringDecoder(Utf8) fed piece by piece: an unfinished sequence waits for the next piece
// (and is lost if none comes), a byte order mark is dropped only as the first character, and a
// waiting sequence that the next piece does not finish is one U+FFFD that also swallows that
// piece's first byte.
class Utf8Stream {
public:
    void feed(std::string_view piece, Text& out) {
        const unsigned char* p = bytes_of(piece);
        const std::size_t n = piece.size();
        std::size_t i = 0;
        if (waiting_ > 0) {
            std::array<unsigned char, 4> joined{};
            const std::size_t held = waiting_;
            const std::size_t copied = std::min<std::size_t>(4 - held, n);
            for (std::size_t k = 0; k < held; ++k) joined[k] = waiting_bytes_[k];
            for (std::size_t k = 0; k < copied; ++k) joined[held + k] = p[k];
            char32_t cp = 0;
            const int used = decode_sequence(joined[0], joined.data() + 1, held + copied - 1, cp);
            if (used == kEndOfString) {
                waiting_ = held + copied;
                waiting_bytes_ = joined;
                return;
            }
            waiting_ = 0;
            if (used == kError) {
                put(out, kReplacement);
                i = 1;
            } else {
                put_code_point(out, cp);
                i = static_cast<std::size_t>(used) - held;
            }
        }
        while (i < n) {
            const unsigned char lead = p[i++];
            char32_t cp = 0;
            const int used = decode_sequence(lead, p + i, n - i, cp);
            if (used == kError) {
                put(out, kReplacement);
            } else if (used == kEndOfString) {
                waiting_ = n - i + 1;
                for (std::size_t k = 0; k < waiting_; ++k) waiting_bytes_[k] = p[i - 1 + k];
                return;
            } else {
                put_code_point(out, cp);
                i += static_cast<std::size_t>(used - 1);
            }
        }
    }

private:
    void put(Text& out, char16_t c) {
        started_ = true;
        out += c;
    }
    void put_code_point(Text& out, char32_t cp) {
        if (!started_ && cp == kByteOrderMark) {
            started_ = true;
            return;
        }
        started_ = true;
        append_code_point(out, cp);
    }

    std::array<unsigned char, 4> waiting_bytes_{};
    std::size_t waiting_ = 0;
    bool started_ = false;
};

// QString::toUtf8: a lone surrogate is '?'.
std::string to_utf8(const Text& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            out += '?';
            continue;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

Text latin1(std::string_view s) {
    Text out;
    for (const char c : s) out += static_cast<char16_t>(static_cast<unsigned char>(c));
    return out;
}

bool starts_with(const Text& s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (s[i] != static_cast<char16_t>(prefix[i])) return false;
    return true;
}

bool equals_ascii(const Text& s, std::string_view ascii) {
    return s.size() == ascii.size() && starts_with(s, ascii);
}

int hex_digit(char16_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// QString::toUShort(&ok, 16): blanks around, an optional '+', an optional 0x, hex digits.
std::optional<char16_t> hex_number(Text s) {
    const auto blank = [](char16_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!s.empty() && blank(s.front())) s.erase(0, 1);
    while (!s.empty() && blank(s.back())) s.pop_back();
    if (!s.empty() && s.front() == '+') s.erase(0, 1);
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.erase(0, 2);
    if (s.empty()) return std::nullopt;
    unsigned value = 0;
    for (const char16_t c : s) {
        const int d = hex_digit(c);
        if (d < 0) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(d);
    }
    return static_cast<char16_t>(value);
}

// A key or section name: UTF-8, then %XX and %UXXXX, and a backslash for a slash.
Text unescaped_key(std::string_view bytes) {
    const Text decoded = from_utf8(bytes);
    Text out;
    std::size_t i = 0;
    const std::size_t n = decoded.size();
    while (i < n) {
        const char16_t c = decoded[i];
        if (c == '\\') {
            out += '/';
            ++i;
            continue;
        }
        if (c != '%' || i == n - 1) {
            out += c;
            ++i;
            continue;
        }
        std::size_t first = i + 1;
        std::size_t digits = 2;
        if (decoded[i + 1] == 'U') {
            ++first;
            digits = 4;
        }
        if (first + digits > n) {
            out += '%';
            ++i;
            continue;
        }
        const auto code = hex_number(decoded.substr(first, digits));
        if (!code) {
            out += '%';
            ++i;
            continue;
        }
        out += *code;
        i = first + digits;
    }
    return out;
}

struct Line {
    std::string_view text;
    std::ptrdiff_t equals = -1;  // within text
};

// QSettings' line reader: a line ends at CR or LF outside quotes, a ';' first on a line makes
// it a comment, a ';' later outside quotes starts a new line, and a backslash keeps the next
// byte (a line end, CR LF or LF CR too) in the line.
bool read_line(std::string_view data, std::size_t& pos, Line& line) {
    const std::size_t n = data.size();
    bool quoted = false;
    std::ptrdiff_t equals = -1;
    std::size_t start = pos;
    while (start < n && line_space(data[start])) ++start;
    std::size_t i = start;
    while (i < n) {
        char ch = data[i];
        while (!line_special(ch)) {
            if (++i == n) goto done;
            ch = data[i];
        }
        ++i;
        if (ch == '=') {
            if (!quoted && equals == -1) equals = static_cast<std::ptrdiff_t>(i - 1);
        } else if (ch == '\n' || ch == '\r') {
            if (i == start + 1) {
                ++start;
            } else if (!quoted) {
                --i;
                goto done;
            }
        } else if (ch == '\\') {
            if (i < n) {
                const char e = data[i++];
                if (i < n) {
                    const char e2 = data[i];
                    if ((e == '\n' && e2 == '\r') || (e == '\r' && e2 == '\n')) ++i;
                }
            }
        } else if (ch == '"') {
            quoted = !quoted;
        } else {  // ';'
            if (i == start + 1) {
                while (i < n && data[i] != '\n' && data[i] != '\r') ++i;
                while (i < n && line_space(data[i])) ++i;
                start = i;
            } else if (!quoted) {
                --i;
                goto done;
            }
        }
    }
done:
    pos = i;
    line.text = data.substr(start, i - start);
    line.equals = equals == -1 ? -1 : equals - static_cast<std::ptrdiff_t>(start);
    return !line.text.empty();
}

// A value as QSettings unescapes it: one text, or a list when a comma stood outside quotes.
struct RawValue {
    Text text;
    std::vector<Text> items;
    bool list = false;
};

// The escapes of one letter: C's.
std::optional<char> escaped_letter(char c) {
    switch (c) {
        case 'a':
            return '\a';
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        case 'v':
            return '\v';
        case '"':
        case '?':
        case '\'':
        case '\\':
            return c;
        default:
            return std::nullopt;
    }
}

void chop_blanks(Text& s, std::size_t limit) {
    while (s.size() > limit && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
}

RawValue unescaped_value(std::string_view s) {
    RawValue v;
    Text& cur = v.text;
    bool quoted = false;
    bool piece_quoted = false;
    char16_t escaped = 0;
    std::size_t i = 0;
    std::size_t chop_limit = 0;
    const std::size_t n = s.size();
    Utf8Stream utf8;
    char ch = 0;

skip_blanks:
    while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
normal:
    chop_limit = cur.size();
    while (i < n) {
        switch (s[i]) {
            case '\\': {
                ++i;
                if (i >= n) goto end;
                ch = s[i++];
                if (const auto letter = escaped_letter(ch)) {
                    cur += static_cast<char16_t>(*letter);
                    goto normal;
                }
                if (ch == 'x') {
                    escaped = 0;
                    if (i >= n) goto end;
                    if (hex_digit(static_cast<unsigned char>(s[i])) >= 0) goto hex;
                } else if (ch >= '0' && ch <= '7') {
                    escaped = static_cast<char16_t>(ch - '0');
                    goto octal;
                } else if (ch == '\n' || ch == '\r') {
                    if (i < n) {
                        const char next = s[i];
                        if ((next == '\n' || next == '\r') && next != ch) ++i;
                    }
                }
                // Any other escaped byte is dropped.
                chop_limit = cur.size();
                break;
            }
            case '"':
                ++i;
                piece_quoted = true;
                quoted = !quoted;
                if (!quoted) goto skip_blanks;
                break;
            case ',':
                if (!quoted) {
                    if (!piece_quoted) chop_blanks(cur, chop_limit);
                    if (!v.list) {
                        v.list = true;
                        v.items.clear();
                    }
                    v.items.push_back(cur);
                    cur.clear();
                    piece_quoted = false;
                    ++i;
                    goto skip_blanks;
                }
                [[fallthrough]];
            default: {
                std::size_t j = i + 1;
                while (j < n && s[j] != '\\' && s[j] != '"' && s[j] != ',') ++j;
                utf8.feed(s.substr(i, j - i), cur);
                i = j;
            }
        }
    }
    if (!piece_quoted) chop_blanks(cur, chop_limit);
    goto end;

hex:
    if (i >= n) {
        cur += escaped;
        goto end;
    }
    if (const int d = hex_digit(static_cast<unsigned char>(s[i])); d >= 0) {
        escaped = static_cast<char16_t>((escaped << 4) + d);
        ++i;
        goto hex;
    }
    cur += escaped;
    goto normal;

octal:
    if (i >= n) {
        cur += escaped;
        goto end;
    }
    if (s[i] >= '0' && s[i] <= '7') {
        escaped = static_cast<char16_t>((escaped << 3) + (s[i] - '0'));
        ++i;
        goto octal;
    }
    cur += escaped;
    goto normal;

end:
    if (v.list) {
        v.items.push_back(cur);
        cur.clear();
    }
    return v;
}

// QSettings' splitArgs for @Rect(...), @Size(...) and @Point(...): how many arguments.
std::size_t argument_count(const Text& s, std::size_t open) {
    std::size_t count = 0;
    for (std::size_t i = open + 1; i < s.size(); ++i)
        if (s[i] == ')' || s[i] == ' ') ++count;
    return count;
}

// A QVariant in a Qt data stream (big-endian; the Qt 4.0 format for @Variant, Qt 5.6 for
// @DateTime) as QVariant::toString() gives it, for the types whose text is plain: no type or
// an unknown one (no text), a number, a truth value, a character, a text or bytes. Nothing for
// the others (dates, lists, types named by a name...), which the program never stores, nor
// for a stream cut off inside a number, which Qt reads from memory it never set.
std::optional<std::string> stream_text(std::string_view bytes, bool qt4) {
    std::size_t at = 0;
    // A number that runs past the end is whatever was in Qt's memory: no telling what it reads.
    bool cut = false;
    const auto number = [&](std::size_t size) -> std::uint64_t {
        if (bytes.size() - at < size) {
            at = bytes.size();
            cut = true;
            return 0;
        }
        std::uint64_t n = 0;
        for (std::size_t k = 0; k < size; ++k)
            n = (n << 8) | static_cast<unsigned char>(bytes[at + k]);
        at += size;
        return n;
    };
    auto type = static_cast<std::uint32_t>(number(4));
    if (cut) return std::nullopt;
    if (qt4) {
        // Qt 4's type numbers as Qt 6 reads them.
        if (type == 127) return std::nullopt;  // a type named by its name
        if (type >= 128) {
            type -= 97;
        } else if (type == 75) {
            return std::nullopt;  // QSizePolicy
        } else if (type > 75 && type <= 86) {
            type -= 1;
        }
    } else {
        number(1);  // whether it is null: the value's text is the same
    }
    // No type, or a number that names none (past Qt's last core type, before its GUI types).
    if (type == 0 || (type >= 59 && type < 0x1000)) return std::string();
    const auto decimal = [&](auto n) -> std::optional<std::string> {
        if (cut) return std::nullopt;
        return std::to_string(n);
    };
    switch (type) {
        case 1: {  // bool
            const bool truth = number(1) != 0;
            if (cut) return std::nullopt;
            return std::string(truth ? "true" : "false");
        }
        case 2:  // int
            return decimal(static_cast<std::int32_t>(number(4)));
        case 3:  // uint
            return decimal(static_cast<std::uint32_t>(number(4)));
        case 4:  // qlonglong
            return decimal(static_cast<std::int64_t>(number(8)));
        case 5:  // qulonglong
            return decimal(number(8));
        case 33:  // short
            return decimal(static_cast<std::int16_t>(number(2)));
        case 36:  // ushort
            return decimal(static_cast<std::uint16_t>(number(2)));
        case 7: {  // QChar
            const Text c(1, static_cast<char16_t>(number(2)));
            if (cut) return std::nullopt;
            return to_utf8(c);
        }
        case 10: {  // QString: a byte count (all ones: none), then UTF-16
            const auto size = static_cast<std::uint32_t>(number(4));
            if (cut) return std::nullopt;
            if (size == 0xFFFFFFFF || size % 2 != 0 || bytes.size() - at < size)
                return std::string();
            Text text;
            for (std::uint32_t k = 0; k < size / 2; ++k) text += static_cast<char16_t>(number(2));
            return to_utf8(text);
        }
        case 12: {  // QByteArray: a byte count (all ones: none), then the bytes, read as UTF-8
            const auto size = static_cast<std::uint32_t>(number(4));
            if (cut) return std::nullopt;
            if (size == 0xFFFFFFFF || bytes.size() - at < size) return std::string();
            return to_utf8(from_utf8(bytes.substr(at, size)));
        }
        default:
            return std::nullopt;
    }
}

// What QVariant::toString() gives for a single text, after QSettings' '@' rules.
IniValue text_value(const Text& s) {
    IniValue value;
    if (!s.empty() && s.front() == '@') {
        if (s.back() == ')') {
            if (starts_with(s, "@ByteArray(")) {
                // Held as bytes (each unit as Latin-1, '?' past it), read back as UTF-8.
                std::string bytes;
                for (std::size_t i = 11; i + 1 < s.size(); ++i)
                    bytes += s[i] <= 0xFF ? static_cast<char>(s[i]) : '?';
                value.parts.push_back(to_utf8(from_utf8(bytes)));
                return value;
            }
            if (starts_with(s, "@String(")) {
                value.parts.push_back(to_utf8(s.substr(8, s.size() - 9)));
                return value;
            }
            if (starts_with(s, "@Variant(") || starts_with(s, "@DateTime(")) {
                const bool qt4 = s[1] == 'V';
                const std::size_t open = qt4 ? 9 : 10;
                // The stream runs to the end, the closing parenthesis included.
                std::string bytes;
                for (std::size_t i = open; i < s.size(); ++i)
                    bytes += s[i] <= 0xFF ? static_cast<char>(s[i]) : '?';
                if (const auto text = stream_text(bytes, qt4)) {
                    value.parts.push_back(*text);
                } else {
                    value.parts.emplace_back();
                    value.stream = true;
                }
                return value;
            }
            // A rectangle, size or point has no text; one with the wrong count of arguments is
            // just text.
            if ((starts_with(s, "@Rect(") && argument_count(s, 5) == 4) ||
                (starts_with(s, "@Size(") && argument_count(s, 5) == 2) ||
                (starts_with(s, "@Point(") && argument_count(s, 6) == 2) ||
                equals_ascii(s, "@Invalid()")) {
                value.parts.emplace_back();
                return value;
            }
        }
        if (starts_with(s, "@@")) {
            value.parts.push_back(to_utf8(s.substr(1)));
            return value;
        }
    }
    value.parts.push_back(to_utf8(s));
    return value;
}

IniValue resolved(const RawValue& raw) {
    if (!raw.list) return text_value(raw.text);
    IniValue value;
    for (const Text& item : raw.items) {
        if (!item.empty() && item.front() == '@') {
            // An item of another type makes the whole a variant list, which has no text.
            if (item.size() < 2 || item[1] != '@') return IniValue{{std::string()}, false};
            value.parts.push_back(to_utf8(item.substr(1)));
        } else {
            value.parts.push_back(to_utf8(item));
        }
    }
    value.list = true;
    return value;
}

// The file cut into sections: each name ("" for the keys before any section, "name/" for the
// others) with its lines, the lines of repeated sections joined.
std::map<Text, std::string> sections_of(std::string_view data) {
    if (data.size() >= 3 && data.substr(0, 3) == "\xEF\xBB\xBF") data.remove_prefix(3);
    std::map<Text, std::string> sections;
    Text current;
    std::size_t current_start = 0;
    std::size_t pos = 0;
    Line line;
    const auto flush = [&](std::size_t line_start) {
        std::string& lines = sections[current];
        if (!lines.empty()) lines += '\n';
        lines += data.substr(current_start, line_start - current_start);
    };
    for (;;) {
        if (!read_line(data, pos, line)) break;
        if (line.text.front() != '[') continue;
        const std::size_t line_start = static_cast<std::size_t>(line.text.data() - data.data());
        flush(line_start);
        std::size_t close = line.text.find(']');
        if (close == std::string_view::npos) close = line.text.size();
        const std::string_view name = ascii_trimmed(line.text.substr(1, close - 1));
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        const auto is = [&](std::string_view word) {
            if (name.size() != word.size()) return false;
            for (std::size_t i = 0; i < word.size(); ++i)
                if (lower(name[i]) != word[i]) return false;
            return true;
        };
        if (is("general")) {
            current.clear();
        } else {
            current = is("%general") ? latin1(name.substr(1)) : unescaped_key(name);
            current += '/';
        }
        current_start = pos;
    }
    flush(data.size());
    return sections;
}

}  // namespace

std::optional<IniValue> ini_value(std::string_view bytes, std::string_view section,
                                  std::string_view key) {
    Text wanted = from_utf8(section == "General" ? std::string_view() : section);
    if (!wanted.empty()) wanted += '/';
    wanted += from_utf8(key);

    // The one section QSettings reads for this key: the greatest name not after it, if the key
    // lies inside it. Keys before any section are read only for a key without a slash.
    const std::map<Text, std::string> sections = sections_of(bytes);
    auto it = sections.end();
    if (wanted.find(u'/') != Text::npos) {
        it = sections.upper_bound(wanted);
        if (it == sections.begin()) return std::nullopt;
        --it;
        if (it->first.empty() || wanted.compare(0, it->first.size(), it->first) != 0)
            return std::nullopt;
    } else {
        it = sections.begin();
        if (it == sections.end() || !it->first.empty()) return std::nullopt;
    }

    std::optional<IniValue> found;
    std::size_t pos = 0;
    Line line;
    while (read_line(it->second, pos, line)) {
        if (line.equals < 0) continue;
        const auto eq = static_cast<std::size_t>(line.equals);
        if (it->first + unescaped_key(ascii_trimmed(line.text.substr(0, eq))) != wanted) continue;
        found = resolved(unescaped_value(line.text.substr(eq + 1)));
    }
    return found;
}

bool ini_has_section(std::string_view bytes, std::string_view section) {
    Text name = from_utf8(section);
    name += '/';
    return sections_of(bytes).count(name) > 0;
}

std::string ini_text(std::string_view text) {
    // QSettings' writing of a QString: one with a NUL is @String(...), one starting with '@'
    // gets another; then the escapes, and quotes when a ';', ',' or '=' is in it or a blank
    // stands first or last. One thing differs, so that every text reads back as it was: the
    // reader drops a U+FEFF that is the first character it decodes, so one that QSettings would
    // write before any other unescaped character is written \xfeff here.
    Text s = from_utf8(text, true);
    if (s.find(u'\0') != Text::npos) {
        s = u"@String(" + s + u")";
    } else if (!s.empty() && s.front() == '@') {
        s.insert(s.begin(), u'@');
    }
    std::string out;
    bool quotes = false;
    bool escape_digit = false;
    bool decoded = false;  // whether a character went out as UTF-8 yet
    const auto hex = [](unsigned c) {
        static const char digits[] = "0123456789abcdef";
        std::string h;
        do {
            h.insert(h.begin(), digits[c % 16]);
            c /= 16;
        } while (c != 0);
        return "\\x" + h;
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        if (c == ';' || c == ',' || c == '=') quotes = true;
        if (escape_digit && hex_digit(c) >= 0) {
            out += hex(c);
            continue;
        }
        escape_digit = false;
        switch (c) {
            case u'\0':
                out += "\\0";
                escape_digit = true;
                break;
            case u'\a':
                out += "\\a";
                break;
            case u'\b':
                out += "\\b";
                break;
            case u'\f':
                out += "\\f";
                break;
            case u'\n':
                out += "\\n";
                break;
            case u'\r':
                out += "\\r";
                break;
            case u'\t':
                out += "\\t";
                break;
            case u'\v':
                out += "\\v";
                break;
            case u'"':
            case u'\\':
                out += '\\';
                out += static_cast<char>(c);
                break;
            default:
                if (c <= 0x1F || (c == kByteOrderMark && !decoded)) {
                    out += hex(c);
                    escape_digit = true;
                } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size()) {
                    out += to_utf8(s.substr(i, 2));
                    decoded = true;
                    ++i;
                } else {
                    out += to_utf8(Text(1, c));
                    decoded = true;
                }
        }
    }
    if (quotes || (!out.empty() && (out.front() == ' ' || out.back() == ' ')))
        out = '"' + out + '"';
    return out;
}

}  // namespace ims

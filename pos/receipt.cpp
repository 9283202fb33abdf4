#include "pos/receipt.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

namespace ims {

namespace {

constexpr char ESC = 0x1B;
constexpr char GS = 0x1D;
constexpr int kFeedLines = 4;  // the last line clears the cutter

// Bytes 0x80 to 0xFF of CP858.
constexpr char16_t kCodePage[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557,
    0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB,
    0x00C8, 0x20AC, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, 0x00DE, 0x00DA, 0x00DB, 0x00D9,
    0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

char code_page_byte(char32_t c) {
    if (c == '\t' || c == '\n') return static_cast<char>(c);
    if (c < 0x20 || c == 0x7F) return '?';
    if (c < 0x7F) return static_cast<char>(c);
    for (std::size_t i = 0; i < std::size(kCodePage); ++i)
        if (kCodePage[i] == c) return static_cast<char>(0x80 + i);
    return '?';
}

// The code point at `i` and its length in bytes; a length of 0 for an invalid sequence.
std::pair<char32_t, std::size_t> decode(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = byte(i);
    if (b < 0x80) return {b, 1};
    std::size_t len = 0;
    char32_t c = 0;
    char32_t least = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2, c = b & 0x1F, least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3, c = b & 0x0F, least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4, c = b & 0x07, least = 0x10000;
    } else {
        return {0, 0};
    }
    if (i + len > s.size()) return {0, 0};
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return {0, 0};
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0, 0};
    return {c, len};
}

std::string_view trimmed_right(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

std::string_view trimmed_left(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return s;
}

// The text in lines of at most `width` characters, broken after words where it can and inside
// a word longer than a line. Blanks at a break go. An empty text is one empty line.
std::vector<std::string> wrapped(std::string_view text, std::size_t width) {
    std::vector<std::string> out;
    text = trimmed_right(text);
    while (text.size() > width) {
        std::size_t cut = text.rfind(' ', width);
        std::string_view head;
        if (cut == std::string_view::npos || trimmed_right(text.substr(0, cut)).empty()) {
            head = text.substr(0, width);
            cut = width;
        } else {
            head = trimmed_right(text.substr(0, cut));
        }
        out.emplace_back(head);
        text = trimmed_left(text.substr(cut));
    }
    out.emplace_back(text);
    return out;
}

std::string padded_left(std::string_view text, std::size_t width) {
    std::string out(width > text.size() ? width - text.size() : 0, ' ');
    out.append(text);
    return out;
}

// A line of the bill split on its runs of tabs; fields left empty by leading or trailing tabs
// go. Blanks around a field go too.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start <= line.size()) {
        std::size_t end = line.find('\t', start);
        if (end == std::string_view::npos) end = line.size();
        const std::string_view field = trimmed_left(trimmed_right(line.substr(start, end - start)));
        if (!field.empty()) fields.push_back(field);
        start = end + 1;
    }
    return fields;
}

// The fields of a line with one blank between them: a tab never reaches the printer, which
// would take it as a move to its own tab stops.
std::string joined_fields(std::string_view line) {
    std::string joined;
    for (std::string_view f : fields_of(line)) joined.append(joined.empty() ? "" : " ").append(f);
    return joined;
}

bool is_rule(std::string_view line) {
    line = trimmed_right(line);
    return line.size() >= 3 && line.find_first_not_of('=') == std::string_view::npos;
}

// One line of the bill: plain text, a label and its value, or a name, a quantity and an
// amount (the heading of the item lines too).
struct Row {
    std::vector<std::string_view> fields;
    std::string name;  // the fields before the last two, or before the last one, joined
};

class Receipt {
public:
    Receipt(int width, std::size_t qty_column, std::size_t amount_column)
        : width_(static_cast<std::size_t>(width)), qty_(qty_column), amount_(amount_column) {}

    std::string bytes;

    void command(std::initializer_list<char> c) { bytes.append(c.begin(), c.end()); }
    void line(std::string_view text) { bytes.append(text).push_back('\n'); }
    void wrap(std::string_view text) {
        for (const std::string& l : wrapped(text, width_)) line(l);
    }
    void rule() { line(std::string(width_, '=')); }

    // A name and its figures: on one line when they fit, otherwise the name wrapped and the
    // figures right-aligned beside its last line or under it.
    void row(std::string_view name, const std::vector<std::string>& figures) {
        std::string right;
        for (const std::string& f : figures) right += (right.empty() ? "" : " ") + f;
        if (right.size() > width_) {
            // Too wide together: the name, then each figure on a line of its own.
            if (!name.empty()) wrap(name);
            for (const std::string& f : figures) right_aligned(f);
            return;
        }
        std::vector<std::string> names =
            name.empty() ? std::vector<std::string>{} : wrapped(name, width_);
        if (!names.empty() && names.back().size() + 1 + right.size() > width_) {
            for (const std::string& l : names) line(l);
            names.clear();
        }
        std::string last = names.empty() ? std::string() : names.back();
        if (!names.empty()) names.pop_back();
        for (const std::string& l : names) line(l);
        line(last + std::string(width_ - last.size() - right.size(), ' ') + right);
    }

    void item(std::string_view name, std::string_view qty, std::string_view amount) {
        if (qty_ + 1 + amount_ <= width_)
            row(name, {padded_left(qty, qty_) + " " + padded_left(amount, amount_)});
        else
            row(name, {std::string(qty), std::string(amount)});
    }

private:
    // A figure at the right edge; one longer than a line is cut into lines, its first piece
    // keeping the "Rm." before it.
    void right_aligned(std::string_view text) {
        while (text.size() > width_) {
            line(text.substr(0, width_));
            text.remove_prefix(width_);
        }
        line(padded_left(text, width_));
    }

    std::size_t width_;
    std::size_t qty_;
    std::size_t amount_;
};

}  // namespace

std::string to_receipt_code_page(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto [c, len] = decode(utf8, i);
        if (len == 0) {
            out.push_back('?');
            ++i;
        } else {
            out.push_back(code_page_byte(c));
            i += len;
        }
    }
    return out;
}

std::string drawer_pulse_bytes() {
    // Pin 2, on for 50 ms and off for 500 ms (units of 2 ms).
    return std::string{ESC, 'p', 0, 25, static_cast<char>(250)};
}

std::string receipt_bytes(std::string_view bill_text, int width, bool drawer) {
    width = std::max(width, 1);
    const std::string text = to_receipt_code_page(bill_text);

    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(std::string_view(text).substr(start, end - start));
        start = end + 1;
    }
    const auto blank = [](std::string_view l) {
        return l.find_first_not_of(" \t") == std::string_view::npos;
    };
    // Blank lines before the name and after the last rule are paper for nothing.
    std::size_t first = 0;
    std::size_t last = lines.size();
    while (first < last && blank(lines[first])) ++first;
    while (last > first && blank(lines[last - 1])) --last;

    // The header: the name and the lines down to the first rule.
    std::size_t header_end = first;
    if (first < last && !is_rule(lines[first])) {
        header_end = first + 1;
        const auto rule = std::find_if(lines.begin() + static_cast<std::ptrdiff_t>(first),
                                       lines.begin() + static_cast<std::ptrdiff_t>(last), is_rule);
        if (rule != lines.begin() + static_cast<std::ptrdiff_t>(last))
            header_end = static_cast<std::size_t>(rule - lines.begin());
    }

    // The quantity and amount columns line up over every item line and the heading.
    std::vector<Row> rows(last);
    std::size_t qty_column = 0;
    std::size_t amount_column = 0;
    for (std::size_t i = header_end; i < last; ++i) {
        Row& row = rows[i];
        row.fields = fields_of(lines[i]);
        const std::size_t named = row.fields.size() >= 3 ? row.fields.size() - 2 : 1;
        for (std::size_t k = 0; k < named && k < row.fields.size(); ++k)
            row.name.append(k == 0 ? "" : " ").append(row.fields[k]);
        if (row.fields.size() >= 3) {
            qty_column = std::max(qty_column, row.fields[row.fields.size() - 2].size());
            amount_column = std::max(amount_column, row.fields.back().size());
        }
    }

    Receipt r(width, qty_column, amount_column);
    r.bytes.reserve(text.size() * 2 + 64);
    r.command({ESC, '@'});
    r.command({ESC, 't', static_cast<char>(kReceiptCodePage)});
    if (header_end > first) {
        r.command({ESC, 'a', 1});
        r.command({ESC, 'E', 1});
        r.wrap(joined_fields(lines[first]));
        r.command({ESC, 'E', 0});
        for (std::size_t i = first + 1; i < header_end; ++i) r.wrap(joined_fields(lines[i]));
        r.command({ESC, 'a', 0});
    }
    for (std::size_t i = header_end; i < last; ++i) {
        const Row& row = rows[i];
        const std::size_t n = row.fields.size();
        if (is_rule(lines[i]))
            r.rule();
        else if (n >= 3)
            r.item(row.name, row.fields[n - 2], row.fields[n - 1]);
        else if (n == 2)
            r.row(row.name, {std::string(row.fields[1])});
        else
            r.wrap(n == 1 ? row.fields[0] : std::string_view());
    }
    r.command({ESC, 'd', static_cast<char>(kFeedLines)});
    r.command({GS, 'V', 1});  // partial cut
    if (drawer) r.bytes += drawer_pulse_bytes();
    return std::move(r.bytes);
}

}  // namespace ims

#include "kit/output.h"

#include <csignal>
#include <cstdio>

namespace ims::kit {

namespace {

enum class Breaks { Blank, Escaped };

// The line and paragraph separators and the bidirectional marks, embeddings, overrides and
// isolates (U+2028..U+202E, U+2066..U+2069, U+200E, U+200F) at the start of the text, all three
// bytes in UTF-8: a terminal would break the line there or show what follows reversed, so that
// a name reads as another. 0 for anything else.
unsigned steering_mark(std::string_view text) {
    if (text.size() < 3 || static_cast<unsigned char>(text[0]) != 0xe2) return 0;
    const auto b1 = static_cast<unsigned char>(text[1]), b2 = static_cast<unsigned char>(text[2]);
    const unsigned cp = 0x2000u | ((b1 & 0x3fu) << 6) | (b2 & 0x3fu);
    if ((b1 & 0xc0) != 0x80 || (b2 & 0xc0) != 0x80) return 0;
    const bool steers = cp == 0x200e || cp == 0x200f || (cp >= 0x2028 && cp <= 0x202e) ||
                        (cp >= 0x2066 && cp <= 0x2069);
    return steers ? cp : 0;
}

std::string printable(std::string_view text, Breaks breaks) {
    std::string out;
    out.reserve(text.size());
    char escaped[12];
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (breaks == Breaks::Blank && (c == '\n' || c == '\r')) {
            out += ' ';
        } else if (breaks == Breaks::Blank && c == '\t') {
            out += '\t';
        } else if (c < 0x20 || c == 0x7f) {
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else if (c == 0xc2 && next >= 0x80 && next <= 0x9f) {  // U+0080..U+009F in UTF-8
            std::snprintf(escaped, sizeof escaped, "\\u%04x", next);
            out += escaped;
            ++i;
        } else if (const unsigned steering = steering_mark(text.substr(i))) {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", steering);
            out += escaped;
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

std::string one_printable_line(std::string_view text) {
    return printable(text, Breaks::Blank);
}

void write_output_line(std::string_view text) {
    std::string line = printable(text, Breaks::Escaped);
    line += '\n';
    // Whatever the stream answers, the action goes on: the line is only a trace of it.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    std::clearerr(stdout);
}

void ignore_closed_output() {
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace ims::kit

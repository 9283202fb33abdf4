#include "kit/output.h"

#include <csignal>
#include <cstdio>

namespace ims::kit {

namespace {

enum class Breaks { Blank, Escaped };

std::string printable(std::string_view text, Breaks breaks) {
    std::string out;
    out.reserve(text.size());
    char escaped[8];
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

#include "kit/guard.h"

#include <cstdio>

#include "kit/dialogs.h"

namespace ims::kit {

std::string failure_text(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (const WindowGone&) {
        return "the window closed while its dialog was open";
    } catch (...) {
        return "unknown failure";
    }
}

void report_db_failure(QWidget* owner, std::exception_ptr failure) {
    db_error(owner, QString::fromStdString(failure_text(failure)));
}

namespace {

// A failure's text can hold what was typed or stored (a quantity, a file name). Line breaks
// become blanks, so the failure stays one line; other control characters are written escaped,
// so that none can steer the terminal (an ESC sequence) or cut the line short (a NUL).
std::string one_printable_line(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    char escaped[8];
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (c == '\n' || c == '\r') {
            out += ' ';
        } else if ((c < 0x20 && c != '\t') || c == 0x7f) {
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

void report_abandon(const char* action, std::exception_ptr failure) {
    const std::string reason = one_printable_line(failure_text(failure));
    std::fprintf(stderr, "ims: %s: %s\n", action, reason.c_str());
    std::fflush(stderr);
}

void report_window_gone(const char* action) {
    report_abandon(action, std::make_exception_ptr(WindowGone{}));
}

int& runner_depth() {
    static int depth = 0;  // one thread: the event loop's
    return depth;
}

}  // namespace ims::kit

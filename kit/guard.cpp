#include "kit/guard.h"

#include <cstdio>

#include "kit/dialogs.h"
#include "kit/output.h"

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

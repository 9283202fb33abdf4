#include "kit/guard.h"

#include <cstdio>

#include "kit/dialogs.h"

namespace ims::kit {

std::string failure_text(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

void report_db_failure(QWidget* owner, std::exception_ptr failure) {
    db_error(owner, QString::fromStdString(failure_text(failure)));
}

void report_abandon(const char* action, std::exception_ptr failure) {
    // One line per failure, whatever the failure's own text holds.
    std::string reason = failure_text(failure);
    for (char& c : reason)
        if (c == '\n' || c == '\r') c = ' ';
    std::fprintf(stderr, "ims: %s: %s\n", action, reason.c_str());
    std::fflush(stderr);
}

}  // namespace ims::kit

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
    } catch (const Told&) {
        return "told in a dialog";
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

Connection open_for(QWidget* owner, const Shop& shop) {
    if (!shop.on_server()) return shop.open();
    try {
        return shop.open();
    } catch (const OpenError& e) {
        // The message names the server as its connection string does, and never holds the
        // string itself (data/server.h): nothing of a password reaches the dialog.
        error(owner, QStringLiteral("Error"), QString::fromStdString(e.what()));
        throw Told{};
    }
}

int& runner_depth() {
    static int depth = 0;  // one thread: the event loop's
    return depth;
}

}  // namespace ims::kit

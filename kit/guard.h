#pragma once
// The two failure rules. No exception ever leaves an action for Qt's event loop.
//
//   guarded(owner, f):    any failure inside f becomes the database error report on owner.
//   unguarded(action, f): any failure inside f stops the action silently, leaving one line
//                         "ims: {action}: {reason}" on standard error (the silent abandon).
//
// An action that opens the database does it inside unguarded() and before guarded(), so a
// connection that cannot be opened is abandoned silently.

#include <exception>
#include <stdexcept>
#include <string>

class QWidget;

namespace ims::kit {

// Thrown to stop an action by the silent-abandon rule with a reason of ours.
struct Abandon : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The text of whatever is in flight (std::exception::what(), or a fixed text).
std::string failure_text(std::exception_ptr failure);

void report_db_failure(QWidget* owner, std::exception_ptr failure);
void report_abandon(const char* action, std::exception_ptr failure);

template <class F>
void guarded(QWidget* owner, F&& body) {
    try {
        body();
    } catch (...) {
        report_db_failure(owner, std::current_exception());
    }
}

template <class F>
void unguarded(const char* action, F&& body) {
    try {
        body();
    } catch (...) {
        report_abandon(action, std::current_exception());
    }
}

}  // namespace ims::kit

#pragma once
// The two failure rules. No exception ever leaves an action for Qt's event loop.
//
//   guarded(owner, f):    any failure inside f becomes the database error report on owner.
//   unguarded(action, f): any failure inside f stops the action silently, leaving one line
//                         "ims: {action}: {reason}" on standard error (the silent abandon).
//
// An action that opens the database does it inside unguarded() and before guarded(), through
// open_for() below: on ims.db a connection that cannot be opened is abandoned silently; on a
// server shop a server that cannot be reached is told in an error dialog on the action's owner
// naming the server, and the action ends (Told). db_action() below has that shape.
//
// A window can close while one of its dialogs waits; the dialog then throws WindowGone, and
// the action must stop at once, since its window (and whatever it owned) is deleted. Both
// runners let WindowGone through to the outermost runner of the action, which ends it with one
// line on standard error and shows nothing. Three pieces make this work together:
//   - runner_depth() counts the runners the current action is inside; a dialog (dialogs.cpp)
//     throws WindowGone only when it is above 0, since outside the runners nothing would
//     catch it, and counts the actions run by its own event loop from 0 again;
//   - RunnerScope (below) keeps that count, and tells a runner whether it is the outermost;
//   - RevealBuilt (windows.h) keeps a window's own object out of the window's children while
//     its constructor runs: closing the window then cannot delete an object whose
//     constructor is still running, and the stop unwinding through it frees it once.

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "data/db.h"
#include "data/shop.h"

class QWidget;

namespace ims::kit {

// Thrown to stop an action by the silent-abandon rule with a reason of ours.
struct Abandon : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Thrown by a dialog whose owner was deleted while it waited. Deliberately no std::exception,
// so that no handler meant for a failure takes it.
struct WindowGone {};

// Thrown once a failure was told in a dialog, to end the action with nothing more: both runners
// let it through to the outermost runner of the action, which ends it silently. No
// std::exception either.
struct Told {};

// A connection to the shop's database for an action of owner (Shop::open: a new one on ims.db,
// the till's kept one on a server, checked first). A server shop's server that cannot be
// reached is told on owner (title "Error", the reason naming the server) and ends the action
// (Told); ims.db's OpenError goes on to the caller's rule.
Connection open_for(QWidget* owner, const Shop& shop);

// The text of whatever is in flight (std::exception::what(), or a fixed text).
std::string failure_text(std::exception_ptr failure);

void report_db_failure(QWidget* owner, std::exception_ptr failure);
void report_abandon(const char* action, std::exception_ptr failure);
void report_window_gone(const char* action);

// How many runners the current action is inside. A dialog's own event loop starts the actions
// it runs afresh (see dialogs.cpp), so this counts one action's runners only.
int& runner_depth();

class RunnerScope {
public:
    RunnerScope() { ++runner_depth(); }
    ~RunnerScope() { --runner_depth(); }
    RunnerScope(const RunnerScope&) = delete;
    RunnerScope& operator=(const RunnerScope&) = delete;
    bool outermost() const { return runner_depth() == 1; }
};

template <class F>
void guarded(QWidget* owner, F&& body) {
    const RunnerScope scope;
    try {
        try {
            body();
        } catch (const WindowGone&) {
            throw;
        } catch (const Told&) {
            throw;
        } catch (...) {
            report_db_failure(owner, std::current_exception());  // its dialog may throw too
        }
    } catch (const WindowGone&) {
        if (!scope.outermost()) throw;
        report_window_gone("guarded action");
    } catch (const Told&) {
        if (!scope.outermost()) throw;
    }
}

template <class F>
void unguarded(const char* action, F&& body) {
    const RunnerScope scope;
    try {
        body();
    } catch (const WindowGone&) {
        if (!scope.outermost()) throw;
        report_window_gone(action);
    } catch (const Told&) {
        if (!scope.outermost()) throw;
    } catch (...) {
        report_abandon(action, std::current_exception());
    }
}

// One database step of a larger action, such as the lists a screen reads while it is built: the
// connection to the shop's database is opened first (open_for) and a failure there goes on to
// the caller, whose own rule applies (inside build_screen, screen.h, it ends the building); then
// body(db) runs guarded.
template <class F>
void db_step(QWidget* owner, const Shop& shop, F&& body) {
    Connection db = open_for(owner, shop);
    guarded(owner, [&] { body(db); });
}

// The shape of every database action of a window: the connection to the shop's database is
// opened first, outside the guard (a failure there is a silent abandon: "ims: {action}:
// {reason}", or on a server shop the error dialog of open_for), then body(db) runs guarded (a
// failure is the database error report on owner). Checks come first in body, each failing one shown
// with error() and ended with return.
//
//   void storeClass::show() {
//       kit::db_action(root, shop, "store screen: show", [&](Connection& db) {
//           StoreTable->refill(fetch_rows(db, Table::storeinfo));
//       });
//   }
template <class F>
void db_action(QWidget* owner, const Shop& shop, const char* action, F&& body) {
    unguarded(action, [&] { db_step(owner, shop, std::forward<F>(body)); });
}

}  // namespace ims::kit

#pragma once
// The waits between failed logins in one login window. The first three failures in a row cost
// nothing; each further one makes the next try wait one second more than the one before, up
// to 30 seconds. A successful login ends the run.

#include <chrono>

#include "data/clock.h"

namespace ims {

class LoginBackoff {
public:
    static constexpr int kFreeFailures = 3;
    static constexpr std::chrono::seconds kLongestWait{30};

    // A failed login at `now`: the wait it brings starts then.
    void failed(SteadyTime now);
    void succeeded();

    // What is left of the wait at `now`; zero when a login may be tried.
    std::chrono::milliseconds left(SteadyTime now) const;
    // The failures in a row so far.
    int failures() const { return failures_; }

private:
    int failures_ = 0;
    SteadyTime until_{};
};

}  // namespace ims

#pragma once
// The one source of local time, and the one monotonic clock that times waits. Tests install
// clocks of their own: a fixed local time so that bills get known numbers, a steady clock they
// move by hand so that a wait of seconds passes at once.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace ims {

struct LocalTime {
    int year = 1970;  // four digits
    int month = 1;    // 1..12
    int day = 1;      // 1..31
    int hour = 0;     // 0..23
    int minute = 0;
    int second = 0;
};

using ClockSource = std::function<LocalTime()>;

// The current local time from the installed source (the computer's clock by default).
LocalTime now();

// Installs another source; an empty function restores the computer's clock.
void set_clock(ClockSource source);

// The computer's local time, whatever source is installed.
LocalTime system_now();

using SteadyTime = std::chrono::steady_clock::time_point;
using SteadySource = std::function<SteadyTime()>;

// The monotonic time from the installed source (std::chrono::steady_clock by default).
SteadyTime steady_now();

// Installs another source; an empty function restores the steady clock.
void set_steady_clock(SteadySource source);

// Writes a time with %d %m %Y %H %M %S (two digits each, four for the year); every other
// character stands for itself.
std::string format_time(const LocalTime& t, std::string_view pattern);

}  // namespace ims

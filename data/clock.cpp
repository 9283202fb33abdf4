#include "data/clock.h"

#include <ctime>
#include <utility>

namespace ims {

namespace {
ClockSource& installed() {
    static ClockSource source;
    return source;
}
SteadySource& installed_steady() {
    static SteadySource source;
    return source;
}
}  // namespace

SteadyTime steady_now() {
    const SteadySource& source = installed_steady();
    return source ? source() : std::chrono::steady_clock::now();
}

void set_steady_clock(SteadySource source) {
    installed_steady() = std::move(source);
}

LocalTime system_now() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

LocalTime now() {
    const ClockSource& source = installed();
    return source ? source() : system_now();
}

void set_clock(ClockSource source) {
    installed() = std::move(source);
}

std::string format_time(const LocalTime& t, std::string_view pattern) {
    std::string out;
    auto two = [&out](int v) {
        out += static_cast<char>('0' + (v / 10) % 10);
        out += static_cast<char>('0' + v % 10);
    };
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%' || i + 1 == pattern.size()) {
            out += pattern[i];
            continue;
        }
        switch (pattern[++i]) {
            case 'd':
                two(t.day);
                break;
            case 'm':
                two(t.month);
                break;
            case 'H':
                two(t.hour);
                break;
            case 'M':
                two(t.minute);
                break;
            case 'S':
                two(t.second);
                break;
            case 'Y': {
                std::string y = std::to_string(t.year);
                while (y.size() < 4) y.insert(y.begin(), '0');
                out += y;
                break;
            }
            default:
                out += '%';
                out += pattern[i];
        }
    }
    return out;
}

}  // namespace ims

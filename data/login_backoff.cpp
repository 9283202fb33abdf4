#include "data/login_backoff.h"

#include <algorithm>

namespace ims {

void LoginBackoff::failed(SteadyTime now) {
    ++failures_;
    const int seconds = std::min<int>(failures_ - kFreeFailures, kLongestWait.count());
    if (seconds > 0) until_ = now + std::chrono::seconds(seconds);
}

void LoginBackoff::succeeded() {
    failures_ = 0;
    until_ = {};
}

std::chrono::milliseconds LoginBackoff::left(SteadyTime now) const {
    if (now >= until_) return std::chrono::milliseconds{0};
    // Rounded up: a wait that has not passed is never shown as over.
    return std::chrono::ceil<std::chrono::milliseconds>(until_ - now);
}

}  // namespace ims

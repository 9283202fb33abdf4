// The waits between failed logins: free for three failures in a row, then one second more for
// each further failure up to 30 s, and nothing after a success.
#include <gtest/gtest.h>

#include <chrono>

#include "data/login_backoff.h"

using namespace std::chrono_literals;

TEST(LoginBackoff, EachFailureAfterTheThirdWaitsOneSecondMoreUpToThirty) {
    ims::LoginBackoff backoff;
    ims::SteadyTime now{1000h};
    EXPECT_EQ(backoff.left(now), 0ms);
    for (int failure = 1; failure <= 40; ++failure) {
        backoff.failed(now);
        const auto wait = failure <= 3 ? 0s : std::chrono::seconds(std::min(failure - 3, 30));
        EXPECT_EQ(backoff.left(now), wait) << "after failure " << failure;
        if (wait > 0s) {
            EXPECT_EQ(backoff.left(now + wait - 1ms), 1ms);
            EXPECT_EQ(backoff.left(now + wait - 1500us), 2ms);  // rounded up, never down
        }
        EXPECT_EQ(backoff.left(now + wait), 0ms);
        now += wait;
    }
    EXPECT_EQ(backoff.failures(), 40);
}

TEST(LoginBackoff, ASuccessEndsTheRunAndItsWait) {
    ims::LoginBackoff backoff;
    ims::SteadyTime now{1000h};
    for (int i = 0; i < 5; ++i) backoff.failed(now);
    EXPECT_EQ(backoff.left(now), 2s);
    backoff.succeeded();
    EXPECT_EQ(backoff.left(now), 0ms);
    for (int i = 0; i < 3; ++i) {
        backoff.failed(now);
        EXPECT_EQ(backoff.left(now), 0ms);
    }
    backoff.failed(now);
    EXPECT_EQ(backoff.left(now), 1s);
}

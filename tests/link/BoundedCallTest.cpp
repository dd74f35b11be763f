/*
 * Checks that a call run under a time limit in milliseconds either gives its value and time stamp
 * or is given up on. A call held back by a promise plays the stuck one: new calls are refused
 * until it returns, and destroying the BoundedCall must not wait for it.
 */
#include "link/BoundedCall.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {
long long msSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}
} // namespace

TEST(BoundedCall, ReturnsTheCallsResult)
{
    BoundedCall call;
    for (int i = 0; i < 100; ++i) {
        const auto before = Clock::now();
        const auto r = call.run([i] { return i; }, 1000);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->value, i);
        EXPECT_GE(r->at, before);
        EXPECT_LE(r->at, Clock::now());
    }
}

TEST(BoundedCall, CallThatDoesNotReturnIsGivenUpOnAndBlocksNoOneElse)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> made{0};
    // Runs on another thread and outlasts its time limit, so the counter is atomic and declared
    // outside the block.
    auto stuck = [&made, released] {
        ++made;
        released.wait();
        return 5;
    };
    {
        BoundedCall call;
        auto start = Clock::now();
        EXPECT_FALSE(call.run(stuck, 50));
        EXPECT_LT(msSince(start), 1000);

        // While the stuck call has not returned, another is refused at once, not queued.
        start = Clock::now();
        EXPECT_FALSE(call.run([] { return 1; }, 1000));
        EXPECT_LT(msSince(start), 500);
        EXPECT_EQ(made, 1);

        // Once it has returned, calls go through again.
        release.set_value();
        bool through = false;
        // Releasing the promise only wakes the stuck call, which returns a little later, so the
        // test retries. Comparing with 2 rules out its late 5.
        for (int i = 0; i < 200 && !through; ++i) {
            const auto r = call.run([] { return 2; }, 1000);
            through = r && r->value == 2;
            if (!through)
                std::this_thread::sleep_for(5ms);
        }
        EXPECT_TRUE(through);
    }

    // The owner's end never waits for a call that is stuck.
    std::promise<void> never;
    std::shared_future<void> neverReady = never.get_future().share();
    auto start = Clock::now();
    {
        BoundedCall call;
        // Captured by value because the call outlives this block; the 3 s limit lets its thread
        // finish by itself.
        EXPECT_FALSE(call.run([neverReady] {
            neverReady.wait_for(3s);
            return 0;
        }, 20));
    }
    EXPECT_LT(msSince(start), 1000);
}

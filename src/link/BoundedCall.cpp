#include "link/BoundedCall.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace {
// How long the helper thread may take to begin a call. It is idle and waiting, so only a
// machine that runs nothing else for this long keeps it from starting.
constexpr auto takeLimit = std::chrono::seconds(5);
} // namespace

struct BoundedCall::State {
    std::mutex m;
    std::condition_variable cv;
    bool quit = false;
    std::function<int()> call; // set: waiting for the thread to take it
    bool busy = false;         // the thread is inside a call
    std::uint64_t taken = 0;
    std::chrono::steady_clock::time_point takenAt;
    std::uint64_t finished = 0;
    Returned result;
};

BoundedCall::BoundedCall()
    : state_(std::make_shared<State>())
    , thread_([state = state_] { loop(*state); })
{
}

BoundedCall::~BoundedCall()
{
    bool busy = false;
    {
        std::lock_guard lock(state_->m);
        state_->quit = true;
        busy = state_->busy;
    }
    state_->cv.notify_all();
    if (busy)
        thread_.detach(); // it holds its own share of the state
    else
        thread_.join();
}

std::optional<BoundedCall::Returned> BoundedCall::run(std::function<int()> call, int timeoutMs)
{
    State& s = *state_;
    std::unique_lock lock(s.m);
    if (s.busy)
        return std::nullopt;
    s.call = std::move(call);
    const std::uint64_t job = s.taken + 1;
    s.cv.notify_all();
    // The limit is the call's own: it counts from when the thread began the call, not
    // from when a loaded machine got round to running that thread.
    if (!s.cv.wait_for(lock, takeLimit, [&] { return s.taken >= job; })) {
        s.call = nullptr; // not taken yet: it must not run later, when nobody waits
        return std::nullopt;
    }
    if (!s.cv.wait_until(lock, s.takenAt + std::chrono::milliseconds(timeoutMs), [&] { return s.finished >= job; }))
        return std::nullopt;
    return s.result;
}

void BoundedCall::loop(State& s)
{
    std::unique_lock lock(s.m);
    for (;;) {
        s.cv.wait(lock, [&] { return s.quit || s.call; });
        if (s.quit)
            return;
        const std::function<int()> call = std::move(s.call);
        s.call = nullptr;
        s.busy = true;
        ++s.taken;
        s.takenAt = std::chrono::steady_clock::now();
        s.cv.notify_all();
        lock.unlock();
        const int value = call();
        const auto at = std::chrono::steady_clock::now();
        lock.lock();
        s.busy = false;
        s.result = {value, at};
        ++s.finished;
        s.cv.notify_all();
    }
}

#pragma once
// A blocking system call with a time limit it does not have itself: the call runs on a
// helper thread and the caller waits for it at most a given time. A call given up on
// keeps its thread until it returns; meanwhile a new one is refused at once rather
// than piling up threads behind a device that does not answer.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class BoundedCall {
public:
    struct Returned {
        int value = 0;
        std::chrono::steady_clock::time_point at; // when the call returned
    };

    BoundedCall();
    // Never waits for a call that has not returned; the thread ends when it does.
    ~BoundedCall();
    BoundedCall(const BoundedCall&) = delete;
    BoundedCall& operator=(const BoundedCall&) = delete;

    // The call's result and when it returned; empty when it did not return within
    // timeoutMs of its start on the helper thread, or when an earlier call that was given
    // up on is still running (this one is then not made).
    std::optional<Returned> run(std::function<int()> call, int timeoutMs);

private:
    struct State;
    static void loop(State& state);

    std::shared_ptr<State> state_;
    std::thread thread_;
};

#pragma once
// Waiting on another process without an event loop: `done` is asked every 50 ms until
// it holds or `limit` has passed.
#include <chrono>
#include <functional>
#include <thread>

inline bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

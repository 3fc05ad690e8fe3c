#pragma once
// Waiting in tests for something that another thread, a device or a
// process does: poll the condition until it holds or the limit has passed,
// instead of sleeping a guessed time. Standard types only, so the media
// tests (no Qt) use it too.

#include <chrono>
#include <thread>

// Answers whether condition held before limit ran out (it is checked once
// more at the end, so a condition that becomes true at the last moment
// counts).
template <class TCondition>
bool WaitUntil(TCondition &&condition, std::chrono::milliseconds limit,
               std::chrono::milliseconds step = std::chrono::milliseconds(2))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(step);
    }
    return bool(condition());
}

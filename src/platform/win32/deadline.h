// SPDX-License-Identifier: MIT
// A moment that a wait or a loop ends at, on the monotonic clock: every wait on the line
// is bounded by one.
#pragma once

#include <algorithm>
#include <chrono>

class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    explicit Deadline(Clock::duration after) : at_(Clock::now() + after) {}
    explicit Deadline(Clock::time_point at) : at_(at) {}

    bool Passed() const { return Clock::now() >= at_; }

    // What is left, rounded up to whole milliseconds as poll(2) takes it; 0 once passed.
    int MillisecondsLeft() const
    {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(at_ - Clock::now()).count();
        return static_cast<int>(std::max<decltype(left)>(left, 0));
    }

    Clock::time_point At() const { return at_; }
    Deadline OrEarlier(const Deadline& other) const { return Deadline(std::min(at_, other.at_)); }

private:
    Clock::time_point at_;
};

// SPDX-License-Identifier: MIT
// The line's pace: how the program judges whether the line still takes bytes, when a wait
// on it has lasted long enough, and the words it says of what it saw.
//
// A driver shows the line's progress in steps. One that counts what it still holds for the
// line (TIOCOUTQ: a UART, a USB adapter, a CDC-ACM board) shows it as falls of that count:
// a UART's falls with every few bytes, cdc_acm's only when one of its write buffers (10 KB
// here) is done. One that counts nothing (a pseudo-terminal, and a bridge behind one) shows
// it only when, once full, it takes bytes again, after the other end read a good part of
// what it held. So a wait may end only after twice the time the line needs, at its bit rate,
// to carry the largest step the driver may show:
//   - a counting driver: the smallest fall of its count seen since the port was opened (it
//     falls no finer than that), or, before one is seen, all it holds;
//   - a driver that counts nothing: the most it took at once (a pseudo-terminal here takes
//     11.5 KB: 12 s);
// or after kPaceFactor times the longest gap between two steps seen since the port was
// opened, whichever is longer; never before kLeastStall (kLeastUncountedStall where nothing
// is counted) and never after kLongestStall, so that a reader that stopped still ends it.
// Each open may be another peer (a bridge started again makes a new pseudo-terminal under
// the same name), so what is learned lasts one open.
//
// Everything here is arithmetic on what the caller saw, with the time passed in: no system
// call and no clock of its own.
#pragma once

#include "platform/win_types.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace line_pace {

using Clock = std::chrono::steady_clock;

constexpr auto kLeastStall = std::chrono::seconds(2);
// A reader of a pseudo-terminal may take its first step only after the first hand-over.
constexpr auto kLeastUncountedStall = std::chrono::seconds(3);
constexpr int kPaceFactor = 3;
constexpr auto kLongestStall = std::chrono::seconds(30);
// Going offline lets what the driver holds go out while its count falls, and gives up on
// the rest once it has not fallen for this long: the window waits for it.
constexpr auto kClosingStall = kLeastStall;

// How the line has taken bytes since the port was opened.
struct LinePace {
    DWORD bitsPerSecond = 19200;  // as last set
    bool counts = false;          // its driver has shown a count of what it holds
    std::size_t smallestFall = 0;  // of that count; 0 before one was seen
    std::size_t held = 0;          // the most a driver that counts nothing took at once
    std::size_t handedOver = 0;    // to the driver, in all
    Clock::duration longestGap{};  // between two steps within one write

    // How long the line may show no progress before a wait on it ends, while its driver
    // holds `queued` (as counted; 0 where nothing is counted).
    Clock::duration StallTime(std::size_t queued) const;
    Clock::duration TimeToCarry(std::size_t bytes) const;
};

// The line's progress during one write.
class LineProgress {
public:
    LineProgress() = default;
    LineProgress(LinePace& pace, Clock::time_point now, int queued);

    // The driver's count, looked at now.
    void Looked(Clock::time_point now, int queued);
    // The driver took this many more bytes, and counts `queued` after it.
    void Took(Clock::time_point now, std::size_t bytes, int queued);
    // The driver had no room for more.
    void Refused() { refused_ = true; }

    int Queued() const { return queued_; }
    Clock::duration StallTime() const { return pace_->StallTime(static_cast<std::size_t>(queued_)); }
    // When the line will have shown no progress for its stall time.
    Clock::time_point StallAt() const { return last_ + StallTime(); }

private:
    void Step(Clock::time_point now);

    LinePace* pace_ = nullptr;
    int queued_ = 0;  // at the last look
    Clock::time_point last_{};  // the last step, or the write's start
    bool refused_ = false;      // the driver had no room once
    std::size_t firstTake_ = 0;  // what it took before it first had no room
};

// Why a wait ended: what the program saw, not what it cannot know (the line may have taken
// bytes that its driver shows only in a later step).
std::string StalledWords(Clock::duration stallTime);

// What a line lost may not have delivered of the texts handed over before it: with a count,
// the `queued` bytes still in its driver's queue at the last look; without one, the texts
// handed over whole within the time the line needs to carry what its driver may hold (the
// most it took at once, or all it was handed) may not all have been read: the last of
// them `sinceLastText` ago. Empty when nothing
// may be missing; else it starts with "; ".
std::string LostOutputWords(const LinePace& pace, std::size_t queued, Clock::duration sinceLastText);

}  // namespace line_pace

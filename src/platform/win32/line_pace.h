// SPDX-License-Identifier: MIT
// The line's pace: how the program judges whether the line still takes bytes, when a wait
// on it has lasted long enough, and the words it says of what it saw.
//
// A driver shows the line's progress in steps. One that counts what it still holds for the
// line (TIOCOUTQ: a UART, a USB adapter, a CDC-ACM board) shows it as falls of that count:
// a UART's falls with every few bytes, cdc_acm's only when one of its write buffers is done
// (1,280 bytes on a full-speed board). One that counts nothing (a pseudo-terminal, and a
// bridge behind one) shows it only when, once full, it takes bytes again. And the other
// end may read in blocks: a board's firmware a few KB at a time, a bridge a block of its
// own, a peer behind hardware flow control whenever its buffer has room. At the line's
// rate such a reader may leave the driver full, with no progress, for as long as the line
// needs to carry all the driver holds. So a wait on the line ends only once the line has
// shown no progress for
//   - twice the time the line needs, at its bit rate, to carry what the driver holds when
//     full: the most it took at once since the port was opened (a UART's 4 KB: 4 s; a
//     full-speed CDC-ACM board's 20 KB: 21 s; a pseudo-terminal's 11.5 to 22 KB here: 12 to 23 s);
//   - or kPaceFactor times the longest gap between two steps seen since then,
// whichever is longer; never before kLeastStall (kLeastUncountedStall where nothing is
// counted) and never after kLongestStall, so that a reader that stopped still ends it.
// Each open may be another peer (a bridge started again makes a new pseudo-terminal under
// the same name), so what is learned lasts one open.
//
// Everything here is arithmetic on what the caller saw, with the time passed in: no system
// call and no clock of its own.
#pragma once

#include "platform/win_types.h"
#include "sent_texts.h"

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
// Going offline lets what the driver holds go out, apart from the window, until the line
// has shown no progress for its stall time, as a write does. A process that ends by a
// signal it takes no other way (a crash, a program without a loop) gives up on the rest
// once the count has not fallen for this long: nothing else will end it meanwhile.
constexpr auto kClosingStall = kLeastStall;

// How the line has taken bytes since the port was opened.
struct LinePace {
    DWORD bitsPerSecond = 19200;  // as last set
    bool counts = false;          // its driver has shown a count of what it holds
    std::size_t held = 0;         // the most it took at once: what it holds when full
    std::size_t handedOver = 0;   // to the driver, in all
    Clock::duration longestGap{};  // between two steps within one write

    // How long the line may show no progress before a wait on it ends, while its driver
    // counts `queued` (cdc_acm counts whole write buffers, more than it was handed).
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
// the `queued` bytes still in its driver's queue at the last look; without one, every text
// that may still lie unread (see sent_texts.h): none of them is known to have been read.
// Empty when nothing may be missing; else it starts with "; ".
std::string LostOutputWords(const LinePace& pace, std::size_t queued, const SentTexts& sent);

}  // namespace line_pace

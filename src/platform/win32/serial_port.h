// SPDX-License-Identifier: MIT
// What the serial calls share about a port this process holds open: the port itself, the
// write going on on it, how the line's progress is judged, and how a call fails.
#pragma once

#include "deadline.h"
#include "held_output.h"
#include "open_ports.h"
#include "win32_serial.h"

#include <chrono>
#include <string>

namespace serial_port {

using Clock = Deadline::Clock;

// How long a write may go without the line taking a byte before it fails, on a driver that
// counts nothing (a pseudo-terminal): at least this. (A serial driver counts what it still
// holds for the line, and the count falls with each byte the line takes: kWriteStall, in
// held_output.h, bounds it.)
constexpr auto kUncountedWriteStall = std::chrono::seconds(3);
// A line that counts nothing shows that it is read only when its driver, once full, takes
// bytes again: in steps, seconds apart when a bridge reads it late and a block at a time
// (socat, as virtual and network ports reach a desktop) and the far end is slow. So it is
// judged by its own pace: stalled after twice the time the line needs, at its bit rate, to
// carry what its driver holds when full (the most it took at once since the port was
// opened: a pseudo-terminal's 14 to 18 KB, so 14 to 19 s), or after this many times the
// longest gap between two steps seen since then, whichever is longer. Never before
// kUncountedWriteStall, and never after kLongestWriteStall, so that a reader that stopped
// still ends the write. The window is live meanwhile, and unchecking the box ends it.
constexpr int kPaceFactor = 3;
constexpr auto kLongestWriteStall = std::chrono::seconds(30);
// How often a write that waits for room looks at what the driver still holds, and how
// often a write that waits for earlier texts to leave looks again.
constexpr auto kWriteProgressCheck = std::chrono::milliseconds(100);
constexpr auto kHeldOutputCheck = std::chrono::milliseconds(10);

// How the line takes bytes, as learned since the port was opened: each open may be
// another peer (a bridge started again makes a new pseudo-terminal under the same name).
struct LinePace {
    DWORD bitsPerSecond = 19200;  // as last set
    bool counts = false;          // its driver has shown a count of what it holds (UART, USB)
    std::size_t held = 0;         // the most its driver took at once
    Clock::duration longestGap{};  // between two steps of progress within one write

    // How long the line may take no byte before a write fails.
    Clock::duration StallTime() const;
    Clock::duration TimeToCarry(std::size_t bytes) const;
};

// Whether the line still takes bytes during one write: what the driver holds falls with
// each byte the line takes, or, on a driver that counts nothing, it takes more.
struct LineProgress {
    LinePace* pace = nullptr;
    int queued = 0;  // at the last look
    Clock::time_point last = Clock::now();
    bool refused = false;       // the driver had no room once
    std::size_t firstTake = 0;  // what it took before it first had no room

    LineProgress() = default;
    LineProgress(int fd, LinePace& linePace);

    void Look(int fd);
    // The driver took this many more bytes.
    void Took(int fd, std::size_t bytes);
    // The driver had no room for more.
    void Refused() { refused = true; }
    Clock::duration StallTime() const { return pace->StallTime(); }
    // When the line has taken no byte for its stall time.
    Deadline Stall() const { return Deadline(last + StallTime()); }

private:
    void Step();
};

// A write going on: the caller's bytes, and how the line takes them.
struct PendingWrite {
    OVERLAPPED* overlapped = nullptr;  // none going on when null
    const char* bytes = nullptr;
    DWORD size = 0;
    // Set once the driver holds nothing of earlier writes: from then on it holds only
    // this one's bytes, and a failure may discard what it holds.
    bool handing = false;
    LineProgress line;
};

struct SerialPort : OpenPort {
    PendingWrite write;
    LinePace pace;
};

// The port behind a handle, or null when it is no port this process holds.
SerialPort* PortOf(HANDLE handle);

// A call fails: GetLastError() gives the error, LastErrorText() the words.
BOOL Fail(DWORD error, const std::string& text = {});
// A call that failed with errno: a line that is gone, or another failure.
BOOL FailWithErrno(int error);
// A read that ends the file: the terminal hung up.
BOOL FailHungUp();

// Waits until the descriptor has input or takes output again (`events`), at most until
// the deadline.
bool WaitUntilReady(int fd, short events, const Deadline& deadline);

}  // namespace serial_port

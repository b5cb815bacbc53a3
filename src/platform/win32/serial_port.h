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

// How long a write may go without the line taking a byte before it fails, on a line that
// counts nothing: a pseudo-terminal gives room back in 4 KB steps, about 2.1 s apart when
// the other end reads at the line's rate, so its progress shows only at those steps. (A
// serial driver counts what it still holds for the line, and the count falls with each
// byte the line takes: kWriteStall, held_output.h, bounds it.)
constexpr auto kUncountedWriteStall = std::chrono::seconds(3);
// A line that counts nothing shows that it is read only when its driver, once full, takes
// bytes again: a step. It may be read by a peer at the line's rate, or by a bridge that
// reads it late and in steps seconds apart (socat, as virtual and network ports reach a
// desktop, reads a block at a time). So it is judged by its own pace. Until a write's
// first step it has the time the line needs, at its bit rate, to carry what the driver
// took at once; from then on, this many times the longer of the time to carry the last
// step's bytes and the longest gap between two steps seen since the port was opened. Never
// less than kUncountedWriteStall, and never more than kLongestWriteStall, so that a reader
// that stopped still ends the write. The window is live meanwhile, and unchecking the box
// ends the write at once.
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
    Clock::duration longestGap{};  // between two steps of progress within one write
    Clock::duration lastStep{};    // what the line needs to carry the last step's bytes

    // How long the line may take no byte before a write fails, for a write whose driver
    // took `firstTake` bytes at once.
    Clock::duration StallTime(std::size_t firstTake) const;
    Clock::duration TimeToCarry(std::size_t bytes) const;
};

// Whether the line still takes bytes during one write: what the driver holds falls with
// each byte the line takes, or, on a driver that counts nothing, it takes more.
struct LineProgress {
    LinePace* pace = nullptr;
    int queued = 0;  // at the last look
    Clock::time_point last = Clock::now();
    bool full = false;       // the driver had no room since the last step
    bool refilling = false;  // it was full once: what it takes now, the line took first
    std::size_t firstTake = 0;  // what it took before it was first full
    std::size_t stepBytes = 0;

    LineProgress() = default;
    LineProgress(int fd, LinePace& linePace);

    void Look(int fd);
    // The driver took this many more bytes.
    void Took(int fd, std::size_t bytes);
    // The driver had no room for more.
    void Refused() { full = true; }
    Clock::duration StallTime() const { return pace->StallTime(firstTake); }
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

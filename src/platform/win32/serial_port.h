// SPDX-License-Identifier: MIT
// What the serial calls share about a port this process holds open: the port itself, the
// write going on on it, how the line's progress is judged, and how a call fails.
#pragma once

#include "deadline.h"
#include "open_ports.h"
#include "win32_serial.h"

#include <chrono>
#include <string>

namespace serial_port {

using Clock = Deadline::Clock;

// How long a write may go without the line taking a byte before it fails: a line that
// stops taking bytes (nobody reads a pseudo-terminal, a peer that never raises CTS) must
// not hold the window's thread for ever. A serial driver counts what it still holds for
// the line (TIOCOUTQ), and the count falls with each byte the line takes, though the
// driver says it has room again only once it holds almost nothing (about 2 s after it was
// full, at 19200 bit/s). A pseudo-terminal counts nothing and gives room back in 4 KB
// steps, about 2.1 s apart when the other end reads at the line's rate: there the line's
// progress shows only at those steps, so it gets longer.
constexpr auto kWriteStall = std::chrono::seconds(2);
constexpr auto kUncountedWriteStall = std::chrono::seconds(3);
// How often a write that waits for room looks at what the driver still holds, and how
// often a wait for the driver to send what it holds (earlier texts, or all of it before
// a close) looks again.
constexpr auto kWriteProgressCheck = std::chrono::milliseconds(100);
constexpr auto kHeldOutputCheck = std::chrono::milliseconds(10);

// What the driver still holds for the line; 0 when it does not count (a pseudo-terminal)
// or cannot say.
int OutputQueued(int fd);

// Whether the line still takes bytes, judged by what the driver holds for it: the count
// falls with each byte the line takes. A driver that counts nothing (a pseudo-terminal)
// shows progress only when it takes more.
struct LineProgress {
    int queued = 0;  // at the last look
    Clock::time_point last = Clock::now();

    explicit LineProgress(int fd = -1) : queued(fd >= 0 ? OutputQueued(fd) : 0) {}

    void Look(int fd)
    {
        const int now = OutputQueued(fd);
        if (now < queued)
            last = Clock::now();
        queued = now;
    }
    // The driver took more bytes.
    void Took(int fd)
    {
        last = Clock::now();
        queued = OutputQueued(fd);
    }
    Clock::duration StallTime() const
    {
        return queued > 0 ? Clock::duration(kWriteStall) : Clock::duration(kUncountedWriteStall);
    }
    // When the line has taken no byte for its stall time.
    Deadline Stall() const { return Deadline(last + StallTime()); }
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

// Lets what the driver still holds go out while the line takes it, and discards the rest
// once the line has taken no byte for the stall time.
void LetOutputDrain(int fd);

}  // namespace serial_port

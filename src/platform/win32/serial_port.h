// SPDX-License-Identifier: MIT
// What the serial calls share about a port this process holds open: the port itself, the
// write going on on it, how the line's progress is judged, and how a call fails.
#pragma once

#include "deadline.h"
#include "held_output.h"
#include "line_pace.h"
#include "open_ports.h"
#include "win32_serial.h"

#include <chrono>
#include <string>

namespace serial_port {

using Clock = Deadline::Clock;

// How often a write that waits for room looks at what the driver still holds, and how
// often a write that waits for earlier texts to leave looks again.
constexpr auto kWriteProgressCheck = std::chrono::milliseconds(100);
constexpr auto kHeldOutputCheck = std::chrono::milliseconds(10);

// A write going on: the caller's bytes, and how the line takes them.
struct PendingWrite {
    OVERLAPPED* overlapped = nullptr;  // none going on when null
    const char* bytes = nullptr;
    DWORD size = 0;
    // Set once the driver holds nothing of earlier writes: from then on it holds only
    // this one's bytes, and a failure may discard what it holds.
    bool handing = false;
    line_pace::LineProgress line;
};

struct SerialPort : OpenPort {
    PendingWrite write;
    line_pace::LinePace pace;
    // What the driver held of texts already handed over whole, at the last look, and those
    // texts: what a line lost may not have delivered.
    int queuedOfEarlierTexts = 0;
    SentTexts sent;
    // The bytes handed to the driver since it last counted nothing: the most it can hold
    // of texts sent, whatever it counts (cdc_acm counts whole write buffers).
    std::size_t unproven = 0;
    // The lock file taken for the port, held open (uucp_lock.h), and the device it is
    // named after.
    int lockFd = -1;
    std::string lockedDevice;
    // Set once its close has begun (StartClosing), with whether the close lets the driver
    // send what it holds first.
    bool closing = false;
    bool drainOnClose = true;
};

// The port behind a handle, or null when it is no port this process holds.
SerialPort* PortOf(HANDLE handle);

// The port of a read or a write of `count` bytes from or to `buffer`, with its count of
// bytes done set to 0; null, the call failed, when the handle or the buffer will not do.
SerialPort* PortOfTransfer(HANDLE handle, const void* buffer, DWORD count, LPDWORD done);

// A call fails: GetLastError() gives the error, LastErrorText() the words.
BOOL Fail(DWORD error, const std::string& text = {});
// A call that failed with errno: a line that is gone, or another failure.
BOOL FailWithErrno(int error);
// A read that ends the file: the terminal hung up.
BOOL FailHungUp();

// What the driver's count says of the bytes handed over: it counted `queued` now (none
// means every byte handed over has left it), it was handed `bytes` more, or it discarded
// what it held but `left`. The port's end hears of it too (open_ports.h).
void Counted(SerialPort& port, int queued);
void HandedOver(SerialPort& port, std::size_t bytes);
void Discarded(SerialPort& port, int left);
// A count of the driver's, never above what it can hold of the texts handed over.
int Capped(const SerialPort& port, int count);

// Waits until the descriptor has input or takes output again (`events`), at most until
// the deadline.
bool WaitUntilReady(int fd, short events, const Deadline& deadline);

}  // namespace serial_port

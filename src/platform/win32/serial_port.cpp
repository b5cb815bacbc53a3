// SPDX-License-Identifier: MIT
#include "serial_port.h"

#include "reports.h"
#include "system_calls.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>

namespace serial_port {

namespace {
// Why the last call that failed on this thread failed, as GetLastError gives it.
thread_local DWORD lastError = 0;
thread_local std::string lastErrorText;
}  // namespace

int OutputQueued(int fd)
{
    int queued = 0;
    return sys::ioctl(fd, TIOCOUTQ, &queued) == 0 ? queued : 0;
}

SerialPort* PortOf(HANDLE handle)
{
    return IsOpenPort(handle) ? static_cast<SerialPort*>(handle) : nullptr;
}

BOOL Fail(DWORD error, const std::string& text)
{
    lastError = error;
    lastErrorText = text;
    return FALSE;
}

BOOL FailWithErrno(int error)
{
    const bool gone = error == EIO || error == ENXIO || error == ENODEV;
    return Fail(gone ? ERROR_DEVICE_REMOVED : ERROR_GEN_FAILURE, ErrorText(error));
}

BOOL FailHungUp()
{
    return Fail(ERROR_DEVICE_REMOVED, "the line hung up");
}

bool WaitUntilReady(int fd, short events, const Deadline& deadline)
{
    for (;;) {
        const int left = deadline.MillisecondsLeft();
        if (left <= 0)
            return false;
        pollfd descriptor{fd, events, 0};
        const int ready = sys::poll(&descriptor, 1, left);
        if (ready > 0)
            return true;  // ready, or an error the next call reports
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

// A real serial driver's close waits up to 30 s (its closing wait) for its output to go out, so on a line that takes nothing
// (a peer that never raises CTS) going offline would hold the window's thread that long;
// a pseudo-terminal's close never waits.
void LetOutputDrain(int fd)
{
    for (LineProgress line(fd); line.queued > 0; line.Look(fd)) {
        if (line.Stall().Passed()) {
            sys::tcflush(fd, TCOFLUSH);
            return;
        }
        std::this_thread::sleep_for(kHeldOutputCheck);
    }
}

}  // namespace serial_port

using namespace serial_port;

DWORD GetLastError()
{
    return lastError;
}

const std::string& LastErrorText()
{
    return lastErrorText;
}


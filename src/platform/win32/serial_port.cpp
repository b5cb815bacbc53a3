// SPDX-License-Identifier: MIT
#include "serial_port.h"

#include "reports.h"
#include "system_calls.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>

namespace serial_port {

namespace {
// Why the last call that failed on this thread failed, as GetLastError gives it.
thread_local DWORD lastError = 0;
// Replaced together with lastError by Fail, even with an empty text, so the words of an earlier
// failure never stand beside a newer error.
thread_local std::string lastErrorText;
}  // namespace

SerialPort* PortOf(HANDLE handle)
{
    return IsOpenPort(handle) ? static_cast<SerialPort*>(handle) : nullptr;
}

SerialPort* PortOfTransfer(HANDLE handle, const void* buffer, DWORD count, LPDWORD done)
{
    // Zeroed before the checks, so a refused transfer also reports no bytes done.
    if (done)
        *done = 0;
    SerialPort* port = PortOf(handle);
    if (!port) {
        Fail(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // A null buffer is accepted for a transfer of 0 bytes, as nothing is read from or written to
    // it.
    if (!buffer && count > 0) {
        Fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return port;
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

void Counted(SerialPort& port, int queued)
{
    // Only a count of none proves delivery; a smaller count than before leaves unproven as it is,
    // since the driver may count whole buffers.
    if (queued <= 0 && port.unproven > 0) {
        port.unproven = 0;
        NoteUnproven(&port, 0);
    }
}

void HandedOver(SerialPort& port, std::size_t bytes)
{
    port.unproven += bytes;
    NoteUnproven(&port, port.unproven);
}

void Discarded(SerialPort& port, int left)
{
    // Only ever lowers the figure: of 100 unproven bytes, 30 left gives 30, 500 left keeps 100,
    // and a negative count gives 0.
    port.unproven = std::min(port.unproven, static_cast<std::size_t>(std::max(left, 0)));
    NoteUnproven(&port, port.unproven);
}

int Capped(const SerialPort& port, int count)
{
    return static_cast<int>(std::min(static_cast<std::size_t>(std::max(count, 0)), port.unproven));
}

bool WaitUntilReady(int fd, short events, const Deadline& deadline)
{
    for (;;) {
        // Worked out anew on each turn, so a poll cut short by a signal goes on with the time that
        // remains and does not start the full wait again.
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

}  // namespace serial_port

DWORD GetLastError()
{
    return serial_port::lastError;
}

const std::string& LastErrorText()
{
    return serial_port::lastErrorText;
}


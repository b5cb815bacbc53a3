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
thread_local std::string lastErrorText;
}  // namespace

Clock::duration LinePace::StallTime() const
{
    if (counts)
        return kWriteStall;
    const Clock::duration paced = std::max(2 * TimeToCarry(held), kPaceFactor * longestGap);
    return std::clamp<Clock::duration>(paced, kUncountedWriteStall, kLongestWriteStall);
}

Clock::duration LinePace::TimeToCarry(std::size_t bytes) const
{
    // A byte is 10 bits on the line with its start and stop bits.
    const double seconds = 10.0 * static_cast<double>(bytes) / std::max<DWORD>(bitsPerSecond, 1);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

LineProgress::LineProgress(int fd, LinePace& linePace) : pace(&linePace), queued(OutputQueued(fd))
{
    pace->counts = pace->counts || queued > 0;
}

void LineProgress::Look(int fd)
{
    const int now = OutputQueued(fd);
    if (now < queued)
        Step();
    queued = now;
    pace->counts = pace->counts || now > 0;
}

void LineProgress::Took(int fd, std::size_t bytes)
{
    if (!refused) {
        firstTake += bytes;
        pace->held = std::max(pace->held, firstTake);
    }
    Step();
    queued = OutputQueued(fd);
    pace->counts = pace->counts || queued > 0;
}

void LineProgress::Step()
{
    const Clock::time_point now = Clock::now();
    pace->longestGap = std::max(pace->longestGap, now - last);
    last = now;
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


// SPDX-License-Identifier: MIT
// Writes to a port: an overlapped write goes on each time its result is asked for, a
// synchronous one waits for the line between, and both judge the line's progress.

#include "serial_port.h"

#include "reports.h"
#include "system_calls.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace serial_port;

namespace {

// What the user is told of the bytes a failed or cancelled text left with a driver that
// counts nothing: they were not discarded (see EndWrite) and may still reach the other end.
std::string MayStillArrive(const SerialPort& port)
{
    const PendingWrite& write = port.write;
    if (port.pace.counts || write.overlapped->InternalHigh == 0)
        return {};
    return "; " + std::to_string(write.overlapped->InternalHigh) +
           " bytes of it were handed over and may still arrive";
}

// Ends the write going on with its outcome. What the driver still holds of a text that
// failed or was cancelled must not go out later, unannounced, and no byte of an earlier
// text, logged as sent, may be discarded with it. A driver that counts what it holds (a
// UART, a USB adapter) holds nothing of earlier texts once this one is being handed over,
// so its queue is discarded. A pseudo-terminal counts nothing, and its flush would empty
// what the other side has not read yet, earlier texts included: there what was handed
// over stays, and the user is told.
DWORD EndWrite(SerialPort& port, DWORD outcome)
{
    PendingWrite& write = port.write;
    if (outcome != NO_ERROR && write.handing && write.overlapped->InternalHigh > 0 && port.pace.counts)
        sys::tcflush(port.fd, TCOFLUSH);
    else if (const std::string left = MayStillArrive(port); outcome == ERROR_OPERATION_ABORTED && !left.empty())
        Report(port.portName + ": stopped writing a text to " + port.device + left);
    NoteDiscardableOutput(&port, false);
    write.overlapped->Internal = outcome;
    write.overlapped = nullptr;
    return outcome;
}

DWORD FailWrite(SerialPort& port, DWORD error, const std::string& reason)
{
    Report(port.portName + ": cannot write to " + port.device + ": " + reason + MayStillArrive(port));
    return EndWrite(port, error);
}

// Hands the driver what it takes now of the write going on, once it holds nothing of
// earlier ones, and judges the line's progress by what the driver still holds: the count
// falls with each byte the line takes. Gives ERROR_IO_PENDING while the write goes on,
// then its outcome.
DWORD AdvanceWrite(SerialPort& port)
{
    PendingWrite& write = port.write;
    OVERLAPPED& overlapped = *write.overlapped;
    write.line.Look(port.fd);
    if (write.size == 0)
        return EndWrite(port, NO_ERROR);  // nothing to wait for
    write.handing = write.handing || write.line.queued == 0;
    while (write.handing && overlapped.InternalHigh < write.size) {
        const ssize_t n = sys::write(port.fd, write.bytes + overlapped.InternalHigh, write.size - overlapped.InternalHigh);
        if (n > 0) {
            overlapped.InternalHigh += static_cast<DWORD>(n);
            write.line.Took(port.fd, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EAGAIN) {
            write.line.Refused();
            break;  // no room: the line is still taking bytes while the count falls
        } else if (n < 0 && errno != EINTR) {
            const int error = errno;
            FailWithErrno(error);
            return FailWrite(port, GetLastError(), ErrorText(error));
        } else if (n == 0) {
            return FailWrite(port, ERROR_GEN_FAILURE, "the device took no byte");
        }
    }
    if (overlapped.InternalHigh == write.size)
        return EndWrite(port, NO_ERROR);
    // A signal that ends the process now may discard what the driver holds: only this
    // text's bytes, on a driver that counts them.
    NoteDiscardableOutput(&port, write.handing && port.pace.counts);
    if (write.line.Stall().Passed()) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(write.line.StallTime()).count();
        return FailWrite(port, ERROR_TIMEOUT, "the line took no byte for " + std::to_string(seconds) + " s");
    }
    return ERROR_IO_PENDING;
}

// Waits until the write going on may go on: the driver has room for it, or it is time
// to look at the line's progress again.
void WaitForWriteProgress(const SerialPort& port)
{
    const PendingWrite& write = port.write;
    const Deadline check = Deadline(kWriteProgressCheck).OrEarlier(write.line.Stall());
    if (write.handing)
        WaitUntilReady(port.fd, POLLOUT, check);
    else  // the driver has room, but earlier texts go first
        std::this_thread::sleep_until(check.OrEarlier(Deadline(kHeldOutputCheck)).At());
}

// The result a call gives for a write's outcome.
BOOL ResultOf(DWORD outcome, DWORD whilePending)
{
    if (outcome == NO_ERROR)
        return TRUE;
    return Fail(outcome == ERROR_IO_PENDING ? whilePending : outcome);
}

}  // namespace

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped)
{
    if (lpNumberOfBytesWritten)
        *lpNumberOfBytesWritten = 0;
    SerialPort* port = PortOf(hFile);
    if (!port)
        return Fail(ERROR_INVALID_HANDLE);
    if (!lpBuffer && nNumberOfBytesToWrite > 0)
        return Fail(ERROR_INVALID_PARAMETER);
    if (port->write.overlapped)
        return Fail(ERROR_BUSY);

    OVERLAPPED waited{};
    OVERLAPPED* overlapped = lpOverlapped ? lpOverlapped : &waited;
    *overlapped = {ERROR_IO_PENDING, 0};
    port->write = {overlapped, static_cast<const char*>(lpBuffer), nNumberOfBytesToWrite, false,
                   LineProgress(port->fd, port->pace)};
    if (!lpOverlapped)
        return GetOverlappedResult(hFile, overlapped, lpNumberOfBytesWritten, TRUE);
    const DWORD outcome = AdvanceWrite(*port);
    if (lpNumberOfBytesWritten)
        *lpNumberOfBytesWritten = overlapped->InternalHigh;
    return ResultOf(outcome, ERROR_IO_PENDING);
}

BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred, BOOL bWait)
{
    SerialPort* port = PortOf(hFile);
    if (!port || !lpOverlapped)
        return Fail(!port ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    if (port->write.overlapped == lpOverlapped) {
        while (AdvanceWrite(*port) == ERROR_IO_PENDING && bWait)
            WaitForWriteProgress(*port);
    }
    if (lpNumberOfBytesTransferred)
        *lpNumberOfBytesTransferred = lpOverlapped->InternalHigh;
    return ResultOf(lpOverlapped->Internal, ERROR_IO_INCOMPLETE);
}

BOOL CancelIo(HANDLE hFile)
{
    SerialPort* port = PortOf(hFile);
    if (!port)
        return Fail(ERROR_INVALID_HANDLE);
    if (!port->write.overlapped)
        return Fail(ERROR_NOT_FOUND);
    EndWrite(*port, ERROR_OPERATION_ABORTED);
    return TRUE;
}


// SPDX-License-Identifier: MIT
// Writes to a port: an overlapped write goes on each time its result is asked for, a
// synchronous one waits for the line between, and both judge the line's progress by its
// pace (line_pace.h).

#include "serial_port.h"

#include "end_words.h"
#include "reports.h"
#include "system_calls.h"

#include <cerrno>
#include <poll.h>
#include <termios.h>
#include <thread>

namespace {

using serial_port::Clock;
using serial_port::SerialPort;

// Ends the write going on with its outcome, and adds to `line` what it left with the
// driver. What the driver still holds of a text that failed or was cancelled must not go
// out later, unannounced, and no byte of an earlier text, logged as sent, may be discarded
// with it. A driver that counts what it holds (a UART, a USB adapter) holds nothing of
// earlier texts once this one is being handed over, so its queue is discarded; cdc_acm
// of Linux 6.1 cannot discard it, and the line says so. A pseudo-terminal counts nothing,
// and its flush would empty what the other side has not read yet, earlier texts included:
// there what was handed over stays, and the line says how much. True when it added something.
bool EndWrite(SerialPort& port, DWORD outcome, EndLine& line)
{
    serial_port::PendingWrite& write = port.write;
    const DWORD handed = write.overlapped->InternalHigh;
    int undiscarded = 0;
    if (outcome != NO_ERROR && write.handing && handed > 0 && port.pace.counts) {
        undiscarded = DiscardOutput(port.fd);
        serial_port::Discarded(port, undiscarded);
    }
    const bool said = outcome != NO_ERROR && AddWhatTheTextLeft(line, port.pace.counts, handed, undiscarded);
    NoteWriteEnded(&port);
    write.overlapped->Internal = outcome;
    write.overlapped = nullptr;
    return said;
}

DWORD Succeed(SerialPort& port)
{
    port.sent.Sent(port.write.size);
    EndLine unused;
    EndWrite(port, NO_ERROR, unused);
    return NO_ERROR;
}

DWORD FailWrite(SerialPort& port, DWORD error, const std::string& reason)
{
    EndLine line;
    line << port.portName.c_str() << ": cannot write to " << port.device.c_str() << ": " << reason.c_str();
    EndWrite(port, error, line);
    Report(line.Text());
    return error;
}

// Hands the driver what it takes now of the write going on, once it holds nothing of
// earlier ones, and judges the line's progress. Gives ERROR_IO_PENDING while the write
// goes on, then its outcome.
DWORD AdvanceWrite(SerialPort& port)
{
    serial_port::PendingWrite& write = port.write;
    OVERLAPPED& overlapped = *write.overlapped;
    write.line.Looked(Clock::now(), OutputQueued(port.fd));
    serial_port::Counted(port, write.line.Queued());
    if (write.size == 0)
        return Succeed(port);  // nothing to wait for
    write.handing = write.handing || write.line.Queued() == 0;
    port.queuedOfEarlierTexts = write.handing ? 0 : write.line.Queued();
    while (write.handing && overlapped.InternalHigh < write.size) {
        const ssize_t n = sys::write(port.fd, write.bytes + overlapped.InternalHigh, write.size - overlapped.InternalHigh);
        const int error = errno;
        if (n > 0) {
            overlapped.InternalHigh += static_cast<DWORD>(n);
            serial_port::HandedOver(port, static_cast<std::size_t>(n));
            write.line.Took(Clock::now(), static_cast<std::size_t>(n), OutputQueued(port.fd));
        } else if (n < 0 && error == EAGAIN) {
            write.line.Refused();
            break;  // no room: the line is still taking bytes while the count falls
        } else if (n < 0 && error != EINTR) {
            serial_port::FailWithErrno(error);
            return FailWrite(port, GetLastError(), ErrorText(error));
        } else if (n == 0) {
            return FailWrite(port, ERROR_GEN_FAILURE, "the device took no byte");
        }
    }
    if (overlapped.InternalHigh == write.size)
        return Succeed(port);
    // A signal that ends the process now says what the text left, and may discard what the
    // driver holds: only this text's bytes, on a driver that counts them.
    NoteWriteGoing(&port, overlapped.InternalHigh, port.pace.counts, write.handing && port.pace.counts);
    if (Clock::now() >= write.line.StallAt())
        return FailWrite(port, ERROR_TIMEOUT, line_pace::StalledWords(write.line.StallTime()));
    return ERROR_IO_PENDING;
}

// Waits until the write going on may go on: the driver has room for it, or it is time
// to look at the line's progress again.
void WaitForWriteProgress(const SerialPort& port)
{
    const serial_port::PendingWrite& write = port.write;
    const Deadline check = Deadline(serial_port::kWriteProgressCheck).OrEarlier(Deadline(write.line.StallAt()));
    if (write.handing)
        serial_port::WaitUntilReady(port.fd, POLLOUT, check);
    else  // the driver has room, but earlier texts go first
        std::this_thread::sleep_until(check.OrEarlier(Deadline(serial_port::kHeldOutputCheck)).At());
}

// The result a call gives for a write's outcome.
BOOL ResultOf(DWORD outcome, DWORD whilePending)
{
    if (outcome == NO_ERROR)
        return TRUE;
    return serial_port::Fail(outcome == ERROR_IO_PENDING ? whilePending : outcome);
}

}  // namespace

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped)
{
    SerialPort* port = serial_port::PortOfTransfer(hFile, lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten);
    if (!port)
        return FALSE;
    if (port->write.overlapped)
        return serial_port::Fail(ERROR_BUSY);

    OVERLAPPED waited{};
    OVERLAPPED* overlapped = lpOverlapped ? lpOverlapped : &waited;
    *overlapped = {ERROR_IO_PENDING, 0};
    port->write = {overlapped, static_cast<const char*>(lpBuffer), nNumberOfBytesToWrite, false,
                   line_pace::LineProgress(port->pace, Clock::now(), OutputQueued(port->fd))};
    if (!lpOverlapped)
        return GetOverlappedResult(hFile, overlapped, lpNumberOfBytesWritten, TRUE);
    const DWORD outcome = AdvanceWrite(*port);
    if (lpNumberOfBytesWritten)
        *lpNumberOfBytesWritten = overlapped->InternalHigh;
    return ResultOf(outcome, ERROR_IO_PENDING);
}

BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred, BOOL bWait)
{
    SerialPort* port = serial_port::PortOf(hFile);
    if (!port || !lpOverlapped)
        return serial_port::Fail(!port ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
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
    SerialPort* port = serial_port::PortOf(hFile);
    if (!port)
        return serial_port::Fail(ERROR_INVALID_HANDLE);
    if (!port->write.overlapped)
        return serial_port::Fail(ERROR_NOT_FOUND);
    EndLine line;
    StoppedWriting(line, port->portName.c_str(), port->device.c_str());
    if (EndWrite(*port, ERROR_OPERATION_ABORTED, line))
        Report(line.Text());
    return TRUE;
}

// The Win32 serial calls on a Linux terminal device.

#include "win32_serial.h"

#include "deadline.h"
#include "open_ports.h"
#include "port_advice.h"
#include "port_names.h"
#include "reports.h"
#include "termios_dcb.h"
#include "uucp_lock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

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

// How long a read with nothing waiting waits for a first byte.
constexpr auto kReadWait = std::chrono::milliseconds(2);

void ReportOpenFailure(const char* portName, const std::string& device, const std::string& reason)
{
    Report(std::string(portName) + ": cannot open " + device + ": " + reason);
}

// The reason for an open refused with errno, in the words the other held cases use, and
// what to do for the two met most.
std::string OpenErrorReason(int error, const std::string& device)
{
    if (error == EBUSY || error == EWOULDBLOCK)
        return "the port is in use by another program";
    std::string advice;
    if (error == EACCES)
        advice = PermissionAdvice(device);
    else if (error == ENOENT)
        advice = PresentPortsAdvice();
    return std::strerror(error) + (advice.empty() ? "" : "; " + advice);
}

// A port that opened but cannot be used as a serial port says so, for the user who
// pointed the program at the wrong device.
BOOL ReportUnusable(const OpenPort& port, const std::string& reason)
{
    Report(port.portName + ": cannot use " + port.device + " as a serial port: " + reason);
    return FALSE;
}

void ReportWriteFailure(const OpenPort& port, const std::string& reason)
{
    Report(port.portName + ": cannot write to " + port.device + ": " + reason);
}

// What the driver still holds for the line; 0 when it does not count (a pseudo-terminal)
// or cannot say.
int OutputQueued(int fd)
{
    int queued = 0;
    return ::ioctl(fd, TIOCOUTQ, &queued) == 0 ? queued : 0;
}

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

thread_local DWORD lastError = 0;
thread_local std::string lastErrorText;

BOOL Fail(DWORD error, const std::string& text = {})
{
    lastError = error;
    lastErrorText = text;
    return FALSE;
}

// A call that failed with errno: a line that is gone, or another failure.
BOOL FailWithErrno(int error)
{
    const bool gone = error == EIO || error == ENXIO || error == ENODEV;
    return Fail(gone ? ERROR_DEVICE_REMOVED : ERROR_GEN_FAILURE, std::strerror(error));
}

// A read that ends the file: the terminal hung up.
BOOL FailHungUp()
{
    return Fail(ERROR_DEVICE_REMOVED, "the line hung up");
}


SerialPort* PortOf(HANDLE handle)
{
    return IsOpenPort(handle) ? static_cast<SerialPort*>(handle) : nullptr;
}

// Closes the descriptor and undoes everything the open took.
void ReleasePort(SerialPort* port)
{
    ReleaseOpenPort(port);
    ::close(port->fd);  // also drops the flock
    delete port;
}

// Makes a just-opened port exclusive against every kind of other program: flock() for
// those that lock with it (picocom, libserialport and the programs built on it), TIOCEXCL
// so the kernel refuses any other open (except root's), and the UUCP lock file for those
// that only look there (minicom and many Qt tools). Gives the reason when it is held.
// Each is noted in the port table before it is taken, so a signal that ends the process
// in between still undoes it.
bool TakeExclusiveUse(const OpenPort& port, std::string& reason)
{
    if (::flock(port.fd, LOCK_EX | LOCK_NB) != 0) {
        reason = OpenErrorReason(errno, port.device);
        return false;
    }
    // Named after the device the path leads to, as programs that open it by its kernel
    // name call it: a stable name in /dev/serial/by-id leads to ttyUSB0.
    const std::string device = ResolvedDevicePath(port.device);
    if (NoteLockFile(&port, UucpLockPath(device))) {
        const UucpLock lock = TakeUucpLock(device);
        if (lock.outcome != UucpLock::Outcome::Taken)
            ForgetLockFile(&port);
        if (lock.outcome == UucpLock::Outcome::Held) {
            reason = "the port is in use: " + lock.path +
                     (lock.holder ? " is held by process " + std::to_string(lock.holder) : " cannot be removed");
            return false;
        }
    }
    // Devices other than terminals have no such flag; they are guarded by the locks.
    NoteExclusive(&port, true);
    if (::ioctl(port.fd, TIOCEXCL) != 0)
        NoteExclusive(&port, false);
    return true;
}

// Waits until the descriptor has input or takes output again (`events`), at most until
// the deadline.
bool WaitUntilReady(int fd, short events, const Deadline& deadline)
{
    for (;;) {
        const int left = deadline.MillisecondsLeft();
        if (left <= 0)
            return false;
        pollfd descriptor{fd, events, 0};
        const int ready = ::poll(&descriptor, 1, left);
        if (ready > 0)
            return true;  // ready, or an error the next call reports
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

// Lets what the driver still holds go out while the line takes it, and discards the rest
// once the line has taken no byte for the stall time. A real serial driver's close waits
// up to 30 s (its closing wait) for its output to go out, so on a line that takes nothing
// (a peer that never raises CTS) going offline would hold the window's thread that long;
// a pseudo-terminal's close never waits.
void LetOutputDrain(int fd)
{
    for (LineProgress line(fd); line.queued > 0; line.Look(fd)) {
        if (line.Stall().Passed()) {
            ::tcflush(fd, TCOFLUSH);
            return;
        }
        std::this_thread::sleep_for(kHeldOutputCheck);
    }
}

// Ends the write going on with its outcome. What the driver still holds of a text that
// failed or was cancelled must not go out later, unannounced; it holds nothing of earlier
// texts once this one is being handed over.
DWORD EndWrite(SerialPort& port, DWORD outcome)
{
    PendingWrite& write = port.write;
    if (outcome != NO_ERROR && write.handing && write.overlapped->InternalHigh > 0)
        ::tcflush(port.fd, TCOFLUSH);
    write.overlapped->Internal = outcome;
    write.overlapped = nullptr;
    return outcome;
}

DWORD FailWrite(SerialPort& port, DWORD error, const std::string& reason)
{
    ReportWriteFailure(port, reason);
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
        const ssize_t n = ::write(port.fd, write.bytes + overlapped.InternalHigh, write.size - overlapped.InternalHigh);
        if (n > 0) {
            overlapped.InternalHigh += static_cast<DWORD>(n);
            write.line.Took(port.fd);
        } else if (n < 0 && errno == EAGAIN) {
            break;  // no room: the line is still taking bytes while the count falls
        } else if (n < 0 && errno != EINTR) {
            const int error = errno;
            FailWithErrno(error);
            return FailWrite(port, lastError, std::strerror(error));
        } else if (n == 0) {
            return FailWrite(port, ERROR_GEN_FAILURE, "the device took no byte");
        }
    }
    if (overlapped.InternalHigh == write.size)
        return EndWrite(port, NO_ERROR);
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

HANDLE CreateFileA(LPCSTR lpFileName, DWORD /*dwDesiredAccess*/, DWORD /*dwShareMode*/,
                   LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/, DWORD dwCreationDisposition,
                   DWORD /*dwFlagsAndAttributes*/, HANDLE /*hTemplateFile*/)
{
    const std::string portName = lpFileName ? lpFileName : "";
    const auto device = DevicePathOfPort(portName);
    if (!device) {
        ReportOpenFailure(portName.c_str(), portName, "not a serial port name");
        return INVALID_HANDLE_VALUE;
    }
    if (dwCreationDisposition != OPEN_EXISTING) {
        ReportOpenFailure(portName.c_str(), *device, "a port can only be opened as existing");
        return INVALID_HANDLE_VALUE;
    }

    // O_NONBLOCK: without it the open waits for a carrier that may never come. It stays
    // set: no read or write may wait for ever (see ReadFile and WriteFile).
    auto* port = new SerialPort;
    port->portName = portName;
    port->device = *device;
    port->fd = ::open(device->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (port->fd < 0) {
        ReportOpenFailure(portName.c_str(), *device, OpenErrorReason(errno, *device));
        delete port;
        return INVALID_HANDLE_VALUE;
    }
    if (!RegisterOpenPort(port)) {
        ReportOpenFailure(portName.c_str(), *device, "too many ports open");
        ::close(port->fd);
        delete port;
        return INVALID_HANDLE_VALUE;
    }
    std::string reason;
    if (!TakeExclusiveUse(*port, reason)) {
        ReportOpenFailure(portName.c_str(), *device, reason);
        ReleasePort(port);
        return INVALID_HANDLE_VALUE;
    }

    // The settings the port had are put back when it is released, so that the next
    // program finds it as the system left it.
    termios settings{};
    if (::tcgetattr(port->fd, &settings) == 0) {
        NoteOriginalSettings(port, settings);
        MakeRaw(settings);
        ::tcsetattr(port->fd, TCSANOW, &settings);
    }
    // A new handle starts with an empty input queue: what the other side sent before this
    // open (while this station was offline) is not news.
    ::tcflush(port->fd, TCIFLUSH);
    return port;
}

BOOL GetCommState(HANDLE hFile, LPDCB lpDCB)
{
    OpenPort* port = PortOf(hFile);
    if (!port || !lpDCB)
        return FALSE;
    termios settings{};
    if (::tcgetattr(port->fd, &settings) != 0)
        return ReportUnusable(*port, std::strerror(errno));
    *lpDCB = DcbOfTermios(settings);
    return TRUE;
}

BOOL SetCommState(HANDLE hFile, LPDCB lpDCB)
{
    OpenPort* port = PortOf(hFile);
    termios wanted{};
    if (!port || !lpDCB || ::tcgetattr(port->fd, &wanted) != 0 || !ApplyDcb(*lpDCB, wanted))
        return FALSE;
    termios actual{};
    if (::tcsetattr(port->fd, TCSANOW, &wanted) != 0 || ::tcgetattr(port->fd, &actual) != 0)
        return ReportUnusable(*port, std::strerror(errno));
    if (!HoldsDcb(actual, wanted))
        return ReportUnusable(*port, "it did not take the line settings");
    return TRUE;
}

BOOL ClearCommError(HANDLE hFile, LPDWORD lpErrors, LPCOMSTAT lpStat)
{
    OpenPort* port = PortOf(hFile);
    if (!port)
        return Fail(ERROR_INVALID_HANDLE);
    int waitingIn = 0;
    int waitingOut = 0;
    // After a hang-up (a pseudo-terminal's other side closed) or an unplugged adapter
    // these fail (EIO): no stale count is given.
    if (::ioctl(port->fd, FIONREAD, &waitingIn) != 0 || ::ioctl(port->fd, TIOCOUTQ, &waitingOut) != 0)
        return FailWithErrno(errno);
    if (lpErrors)
        *lpErrors = 0;
    if (lpStat) {
        *lpStat = COMSTAT{};
        lpStat->cbInQue = static_cast<DWORD>(waitingIn);
        lpStat->cbOutQue = static_cast<DWORD>(waitingOut);
    }
    return TRUE;
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped)
{
    if (lpNumberOfBytesRead)
        *lpNumberOfBytesRead = 0;
    OpenPort* port = PortOf(hFile);
    if (!port || lpOverlapped || (!lpBuffer && nNumberOfBytesToRead > 0))
        return FALSE;
    if (nNumberOfBytesToRead == 0)
        return TRUE;
    const Deadline firstByte(kReadWait);
    ssize_t n;
    for (;;) {
        n = ::read(port->fd, lpBuffer, nNumberOfBytesToRead);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN && WaitUntilReady(port->fd, POLLIN, firstByte))
            continue;
        break;
    }
    if (n < 0 && errno == EAGAIN)
        return TRUE;  // nothing came is no failure
    if (n < 0)
        return FailWithErrno(errno);
    if (n == 0)
        return FailHungUp();  // the end of the file: a terminal that hung up
    if (lpNumberOfBytesRead)
        *lpNumberOfBytesRead = static_cast<DWORD>(n);
    return TRUE;
}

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
    port->write = {overlapped, static_cast<const char*>(lpBuffer), nNumberOfBytesToWrite, false, LineProgress(port->fd)};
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
        return FALSE;
    EndWrite(*port, ERROR_OPERATION_ABORTED);
    return TRUE;
}

DWORD GetLastError()
{
    return lastError;
}

const std::string& LastErrorText()
{
    return lastErrorText;
}

DWORD GetFileAttributesA(LPCSTR lpFileName)
{
    const auto device = DevicePathOfPort(lpFileName ? lpFileName : "");
    struct stat node {};
    if (!device || ::stat(device->c_str(), &node) != 0)
        return INVALID_FILE_ATTRIBUTES;
    return FILE_ATTRIBUTE_DEVICE;
}

BOOL CloseHandle(HANDLE hObject)
{
    SerialPort* port = PortOf(hObject);
    if (!port)
        return Fail(ERROR_INVALID_HANDLE);
    CancelIo(hObject);
    LetOutputDrain(port->fd);
    ReleasePort(port);  // puts the settings from before the open back
    return TRUE;
}

// SPDX-License-Identifier: MIT
// The Win32 serial calls on a Linux terminal device: opening, settings, queries, reads
// and closing. Writes are in overlapped_write.cpp.

#include "win32_serial.h"

#include "closing_ports.h"
#include "end_words.h"
#include "port_advice.h"
#include "port_names.h"
#include "reports.h"
#include "serial_port.h"
#include "termios_dcb.h"
#include "system_calls.h"
#include "terminal_users.h"
#include "uucp_lock.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How long a read with nothing waiting waits for a first byte.
constexpr auto kReadWait = std::chrono::milliseconds(2);

void ReportOpenFailure(const char* portName, const std::string& device, const std::string& reason)
{
    Report(std::string(portName) + ": cannot open " + device + ": " + reason);
    serial_port::Fail(ERROR_GEN_FAILURE, reason);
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
    return ErrorText(error) + (advice.empty() ? "" : "; " + advice);
}

// A port that opened but cannot be used as a serial port says so, for the user who
// pointed the program at the wrong device, and the call fails with the reason.
BOOL ReportUnusable(const OpenPort& port, const std::string& reason, DWORD error = ERROR_GEN_FAILURE)
{
    Report(port.portName + ": cannot use " + port.device + " as a serial port: " + reason);
    return serial_port::Fail(error, reason);
}

// The same for a system call that failed with errno: a line that is gone, or another failure.
BOOL ReportUnusable(const OpenPort& port, int error)
{
    serial_port::FailWithErrno(error);
    return ReportUnusable(port, ErrorText(error), GetLastError());
}

// Closes the descriptor and undoes everything the open took. A close that would wait for
// what the driver still holds goes on apart (closing_ports.h).
void ReleasePort(serial_port::SerialPort* port)
{
    ReleaseOpenPort(port);
    if (port->lockFd >= 0)
        sys::close(port->lockFd);  // once the lock file is removed: drops its flock
    struct stat node {};
    if (OutputQueued(port->fd) > 0 && sys::fstat(port->fd, &node) == 0)
        CloseApart(port->fd, node.st_rdev);
    else
        sys::close(port->fd);  // also drops the flock
    delete port;
}

// Whether the device's last close still goes on in this process: an open would wait for it.
bool StillClosingDevice(const std::string& device)
{
    struct stat node {};
    return sys::stat(device.c_str(), &node) == 0 && S_ISCHR(node.st_mode) && StillClosing(node.st_rdev);
}

// A process's name for the user's words: " (minicom)".
std::string ProgramNameOf(pid_t pid)
{
    const std::string name = ProgramOf(pid);
    return name.empty() ? "" : " (" + name + ")";
}

// Why a port whose lock file is held cannot be taken, in the user's words.
std::string HeldLockReason(const UucpLock& lock)
{
    if (lock.stale)
        return StaleLockAdvice(lock.path, lock.holder, lock.owner);
    if (lock.holder)
        return "the port is in use: " + lock.path + " is held by process " + std::to_string(lock.holder) +
               ProgramNameOf(lock.holder);
    if (!lock.kind.empty())
        return "the port is in use: " + lock.path + " is " + lock.kind + ", not a lock file";
    return "the port may be in use: " + lock.path + " cannot be read to learn who holds it";
}

// Whether a just-opened pseudo-terminal is not the line the user chose, with the reason:
// another program's terminal, or one a link leads to that was made after the link (the
// link was made for an earlier one, whose number this one took). Such a port is left as it
// is, its settings, its flags and its bytes untouched.
bool IsNotTheChosenLine(const OpenPort& port, std::string& reason)
{
    struct stat node {};
    if (sys::fstat(port.fd, &node) != 0 || !S_ISCHR(node.st_mode) || !IsPseudoTerminal(node.st_rdev))
        return false;
    if (LinkMadeBefore(port.device, node)) {
        reason = "it leads to " + ResolvedDevicePath(port.device) +
                 ", a pseudo-terminal made after the link, which was made for an earlier one of that number: left "
                 "alone";
        return true;
    }
    const auto user = OtherUserOfTerminal(node.st_rdev, node.st_uid);
    if (!user)
        return false;
    const std::string who = "process " + std::to_string(user->pid) + ", " + user->program;
    reason = user->controlling ? "it is the terminal of another program's session (" + who + "): left alone"
                               : "the port is in use by another program (" + who + "), which holds it open: left alone";
    return true;
}

// Makes a just-opened port exclusive against every kind of other program: flock() for
// those that lock with it (picocom, libserialport and the programs built on it), TIOCEXCL
// so the kernel refuses any other open (except root's), and the UUCP lock file for those
// that only look there (minicom, and the tools on Qt's QSerialPort). Gives the reason when
// it is held.
// Each is noted in the port table before it is taken, so a signal that ends the process
// in between still undoes it.
bool TakeExclusiveUse(serial_port::SerialPort& port, std::string& reason)
{
    if (sys::flock(port.fd, LOCK_EX | LOCK_NB) != 0) {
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
            reason = HeldLockReason(lock);
            return false;
        }
        port.lockFd = lock.fd;
        port.lockedDevice = device;
    }
    // Devices other than terminals have no such flag; they are guarded by the locks.
    NoteExclusive(&port, true);
    if (sys::ioctl(port.fd, TIOCEXCL) != 0)
        NoteExclusive(&port, false);
    return true;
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

    if (StillClosingDevice(*device)) {
        ReportOpenFailure(portName.c_str(), *device,
                          "the port is still closing: its driver holds bytes the line has not taken");
        return INVALID_HANDLE_VALUE;
    }
    // O_NONBLOCK: without it the open waits for a carrier that may never come. It stays
    // set: no read or write may wait for ever (see ReadFile and WriteFile).
    auto* port = new serial_port::SerialPort;
    port->portName = portName;
    port->device = *device;
    port->fd = sys::open(device->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (port->fd < 0) {
        ReportOpenFailure(portName.c_str(), *device, OpenErrorReason(errno, *device));
        delete port;
        return INVALID_HANDLE_VALUE;
    }
    if (!RegisterOpenPort(port)) {
        ReportOpenFailure(portName.c_str(), *device, "too many ports open");
        sys::close(port->fd);
        delete port;
        return INVALID_HANDLE_VALUE;
    }
    // Such a node opens, and only its reads and writes would fail: it is no port to be
    // online on, and the user is told what to choose instead.
    if (struct stat node {}; sys::fstat(port->fd, &node) == 0 && S_ISCHR(node.st_mode) && NoChipBehind(node.st_rdev)) {
        ReportOpenFailure(portName.c_str(), *device, "no serial port chip is behind it; " + PresentPortsAdvice());
        ReleasePort(port);
        return INVALID_HANDLE_VALUE;
    }
    std::string reason;
    if (IsNotTheChosenLine(*port, reason)) {
        ReportOpenFailure(portName.c_str(), *device, reason);
        ReleasePort(port);
        return INVALID_HANDLE_VALUE;
    }
    if (!TakeExclusiveUse(*port, reason)) {
        ReportOpenFailure(portName.c_str(), *device, reason);
        ReleasePort(port);
        return INVALID_HANDLE_VALUE;
    }

    // The settings the port had are put back when it is released, so that the next
    // program finds it as the system left it. A port that cannot be made raw, or whose
    // old input cannot be discarded, would pass other bytes than those sent: it is not
    // used.
    termios settings{};
    bool usable = sys::tcgetattr(port->fd, &settings) == 0;
    if (usable) {
        NoteOriginalSettings(port, settings);
        MakeRaw(settings);
        usable = sys::tcsetattr(port->fd, TCSANOW, &settings) == 0;
    }
    // A new handle starts with an empty input queue: what the other side sent before this
    // open (while this station was offline) is not news.
    usable = usable && sys::tcflush(port->fd, TCIFLUSH) == 0;
    if (!usable) {
        ReportUnusable(*port, errno);
        ReleasePort(port);
        return INVALID_HANDLE_VALUE;
    }
    return port;
}

BOOL GetCommState(HANDLE hFile, LPDCB lpDCB)
{
    OpenPort* port = serial_port::PortOf(hFile);
    if (!port || !lpDCB)
        return serial_port::Fail(!port ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    termios settings{};
    if (sys::tcgetattr(port->fd, &settings) != 0)
        return ReportUnusable(*port, errno);
    *lpDCB = DcbOfTermios(settings);
    return TRUE;
}

BOOL SetCommState(HANDLE hFile, LPDCB lpDCB)
{
    serial_port::SerialPort* port = serial_port::PortOf(hFile);
    if (!port || !lpDCB)
        return serial_port::Fail(!port ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    termios wanted{};
    if (sys::tcgetattr(port->fd, &wanted) != 0)
        return ReportUnusable(*port, errno);
    if (!ApplyDcb(*lpDCB, wanted))
        return ReportUnusable(*port, "a terminal cannot take these line settings", ERROR_INVALID_PARAMETER);
    termios actual{};
    if (sys::tcsetattr(port->fd, TCSANOW, &wanted) != 0 || sys::tcgetattr(port->fd, &actual) != 0)
        return ReportUnusable(*port, errno);
    if (!HoldsDcb(actual, wanted))
        return ReportUnusable(*port, "it did not take the line settings");
    port->pace.bitsPerSecond = lpDCB->BaudRate;
    return TRUE;
}

BOOL ClearCommError(HANDLE hFile, LPDWORD lpErrors, LPCOMSTAT lpStat)
{
    serial_port::SerialPort* port = serial_port::PortOf(hFile);
    if (!port)
        return serial_port::Fail(ERROR_INVALID_HANDLE);
    int waitingIn = 0;
    // After a hang-up (a pseudo-terminal's other side closed) or an unplugged adapter
    // this fails (EIO): no stale count is given.
    if (sys::ioctl(port->fd, FIONREAD, &waitingIn) != 0)
        return serial_port::FailWithErrno(errno);
    const int waitingOut = OutputQueued(port->fd);
    serial_port::Counted(*port, waitingOut);
    if (!port->write.overlapped)
        port->queuedOfEarlierTexts = waitingOut;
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
    OpenPort* port = serial_port::PortOfTransfer(hFile, lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead);
    if (!port)
        return FALSE;
    if (lpOverlapped)
        return serial_port::Fail(ERROR_INVALID_PARAMETER);
    if (nNumberOfBytesToRead == 0)
        return TRUE;
    const Deadline firstByte(kReadWait);
    ssize_t n;
    int error;
    for (;;) {
        n = sys::read(port->fd, lpBuffer, nNumberOfBytesToRead);
        error = errno;  // the read's own, whatever the wait below does to errno
        if (n < 0 && error == EINTR)
            continue;
        if (n < 0 && error == EAGAIN && serial_port::WaitUntilReady(port->fd, POLLIN, firstByte))
            continue;
        break;
    }
    if (n < 0 && error == EAGAIN)
        return TRUE;  // nothing came is no failure
    if (n < 0)
        return serial_port::FailWithErrno(error);
    if (n == 0)
        return serial_port::FailHungUp();  // the end of the file: a terminal that hung up
    if (lpNumberOfBytesRead)
        *lpNumberOfBytesRead = static_cast<DWORD>(n);
    return TRUE;
}

DWORD GetFileAttributesA(LPCSTR lpFileName)
{
    const auto device = DevicePathOfPort(lpFileName ? lpFileName : "");
    struct stat node {};
    if (!device || sys::stat(device->c_str(), &node) != 0)
        return INVALID_FILE_ATTRIBUTES;
    return FILE_ATTRIBUTE_DEVICE;
}

void KeepLockFile(HANDLE hFile)
{
    serial_port::SerialPort* port = serial_port::PortOf(hFile);
    if (!port || port->lockFd < 0)
        return;
    pid_t holder = 0;
    const LockKept kept = KeepUucpLock(port->lockedDevice, port->lockFd, holder);
    if (kept == LockKept::Kept)
        return;
    const std::string removed = port->portName + ": another program removed the lock file " +
                                UucpLockPath(port->lockedDevice) + " while " + port->device + " is held here";
    if (kept == LockKept::PutBack)
        Report(removed + "; it is put back");
    else if (kept == LockKept::PlacedByAnother)
        Report(removed + ", and process " + std::to_string(holder) + ProgramNameOf(holder) + " placed its own there");
    else
        Report(removed + "; it could not be put back");
}

bool StartClosing(HANDLE hObject)
{
    serial_port::SerialPort* port = serial_port::PortOf(hObject);
    if (!port)
        return false;
    if (!port->closing) {
        // While a text was being handed over, the driver held its bytes alone: discarded with
        // it, or, where the driver cannot (cdc_acm of Linux 6.1), said by the cancel and not
        // waited for.
        port->closing = true;
        port->drainOnClose = !(port->write.overlapped && port->write.handing);
        CancelIo(hObject);
    }
    // The settings go back once the transmitter has sent its last byte (WaitForTransmitter).
    return (port->drainOnClose && OutputQueued(port->fd) > 0) || TransmitterBusy(port->fd);
}

BOOL CloseHandle(HANDLE hObject)
{
    serial_port::SerialPort* port = serial_port::PortOf(hObject);
    if (!port)
        return serial_port::Fail(ERROR_INVALID_HANDLE);
    StartClosing(hObject);
    // The line's own pace, as a write's: a board's firmware may read in steps seconds apart.
    const auto stall = std::chrono::floor<std::chrono::seconds>(
        port->pace.StallTime(static_cast<std::size_t>(std::max(OutputQueued(port->fd), 0))));
    const DrainedOutput drained = port->drainOnClose ? LetOutputDrain(port->fd, stall) : DrainedOutput{};
    // The driver may count more than it holds of the texts sent (cdc_acm's whole buffers).
    const int held = serial_port::Capped(*port, drained.discarded + drained.left);
    const int left = std::min(drained.left, held);
    const int discarded = held - left;
    if (EndLine line; GivenBack(line, port->portName.c_str(), port->device.c_str(), stall,
                                static_cast<unsigned long>(discarded), static_cast<unsigned long>(left)))
        Report(line.Text());
    ReleasePort(port);  // puts the settings from before the open back
    return TRUE;
}

std::string LostOutputText(HANDLE hFile)
{
    const serial_port::SerialPort* port = serial_port::PortOf(hFile);
    if (!port)
        return {};
    return line_pace::LostOutputWords(port->pace, static_cast<std::size_t>(serial_port::Capped(*port, port->queuedOfEarlierTexts)),
                                      port->sent);
}

// The Win32 serial calls on a Linux terminal device.

#include "win32_serial.h"

#include "open_ports.h"
#include "port_names.h"
#include "termios_dcb.h"
#include "uucp_lock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

void ReportOpenFailure(const char* portName, const std::string& device, const std::string& reason)
{
    std::fprintf(stderr, "%s: cannot open %s: %s\n", portName, device.c_str(), reason.c_str());
}

// A port that opened but cannot be used as a serial port says so, for the user who
// pointed the program at the wrong device.
BOOL ReportUnusable(const OpenPort& port, const std::string& reason)
{
    std::fprintf(stderr, "%s: cannot use %s as a serial port: %s\n", port.portName.c_str(), port.device.c_str(),
                 reason.c_str());
    return FALSE;
}

OpenPort* PortOf(HANDLE handle)
{
    return IsOpenPort(handle) ? static_cast<OpenPort*>(handle) : nullptr;
}

// Closes the descriptor and undoes everything the open took.
void ReleasePort(OpenPort* port)
{
    ReleaseWhatOutlivesClose(*port);
    ::close(port->fd);  // also drops the flock
    delete port;
}

// Makes a just-opened port exclusive against every kind of other program: flock() for
// those that lock with it (picocom, libserialport and the programs built on it), TIOCEXCL
// so the kernel refuses any other open (except root's), and the UUCP lock file for those
// that only look there (minicom and many Qt tools). Gives the reason when it is held.
bool TakeExclusiveUse(OpenPort& port, const std::string& device, std::string& reason)
{
    if (::flock(port.fd, LOCK_EX | LOCK_NB) != 0) {
        reason = errno == EWOULDBLOCK ? "the port is in use by another program" : std::strerror(errno);
        return false;
    }
    const UucpLock lock = TakeUucpLock(device);
    if (lock.outcome == UucpLock::Outcome::Held) {
        reason = "the port is in use: " + lock.path +
                 (lock.holder ? " is held by process " + std::to_string(lock.holder) : " cannot be removed");
        return false;
    }
    if (lock.outcome == UucpLock::Outcome::Taken) {
        if (lock.path.size() >= sizeof port.lockPath) {
            ReleaseUucpLock(lock.path.c_str());
        } else {
            std::memcpy(port.lockPath, lock.path.c_str(), lock.path.size() + 1);
        }
    }
    // Devices other than terminals have no such flag; they are guarded by the locks.
    port.exclusive = ::ioctl(port.fd, TIOCEXCL) == 0;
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

    // O_NONBLOCK: without it the open waits for a carrier that may never come.
    auto* port = new OpenPort;
    port->portName = portName;
    port->device = *device;
    port->fd = ::open(device->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (port->fd < 0) {
        ReportOpenFailure(portName.c_str(), *device, std::strerror(errno));
        delete port;
        return INVALID_HANDLE_VALUE;
    }

    std::string reason;
    bool ready = TakeExclusiveUse(*port, *device, reason);
    if (ready && !RegisterOpenPort(port)) {
        reason = "too many ports open";
        ready = false;
    }
    if (!ready) {
        ReportOpenFailure(portName.c_str(), *device, reason);
        ReleasePort(port);
        return INVALID_HANDLE_VALUE;
    }

    // Input and output are synchronous from here on.
    ::fcntl(port->fd, F_SETFL, ::fcntl(port->fd, F_GETFL) & ~O_NONBLOCK);
    termios settings{};
    if (::tcgetattr(port->fd, &settings) == 0) {
        MakeRaw(settings);
        ::tcsetattr(port->fd, TCSANOW, &settings);
    }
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
    int waitingIn = 0;
    int waitingOut = 0;
    // After a hang-up or an unplugged adapter these fail (EIO): no stale count is given.
    if (!port || ::ioctl(port->fd, FIONREAD, &waitingIn) != 0 || ::ioctl(port->fd, TIOCOUTQ, &waitingOut) != 0)
        return FALSE;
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
    ssize_t n;
    do {
        n = ::read(port->fd, lpBuffer, nNumberOfBytesToRead);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return FALSE;
    if (lpNumberOfBytesRead)
        *lpNumberOfBytesRead = static_cast<DWORD>(n);
    return TRUE;
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped)
{
    if (lpNumberOfBytesWritten)
        *lpNumberOfBytesWritten = 0;
    OpenPort* port = PortOf(hFile);
    if (!port || lpOverlapped || (!lpBuffer && nNumberOfBytesToWrite > 0))
        return FALSE;
    const auto* bytes = static_cast<const char*>(lpBuffer);
    DWORD done = 0;
    while (done < nNumberOfBytesToWrite) {
        const ssize_t n = ::write(port->fd, bytes + done, nNumberOfBytesToWrite - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<DWORD>(n);
    }
    if (lpNumberOfBytesWritten)
        *lpNumberOfBytesWritten = done;
    return done == nNumberOfBytesToWrite ? TRUE : FALSE;
}

BOOL CloseHandle(HANDLE hObject)
{
    auto* port = static_cast<OpenPort*>(hObject);
    if (!UnregisterOpenPort(port))
        return FALSE;
    ReleasePort(port);
    return TRUE;
}

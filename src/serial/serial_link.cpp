// SPDX-License-Identifier: MIT
#include "serial/serial_link.h"

#include "platform/win32/deadline.h"
#include "platform/win32/port_names.h"
#include "platform/win32/reports.h"
#include "platform/win32/terminal_users.h"
#include "serial/port_closer.h"

#include <algorithm>

HANDLE PortHandle = INVALID_HANDLE_VALUE;
BOOL PortOnline = FALSE;

namespace serial {

namespace {
constexpr DWORD kBitRate = 19200;
// The text going out, kept in place until its write ends, and how its write stands.
std::string outgoing;
OVERLAPPED outgoingWrite{};
// What a read asks for when the count shows nothing yet: what a terminal's line
// discipline holds at most.
constexpr std::size_t kFullTerminalQueue = 4095;

// Set while the line that was online is gone, with whether the link waits for its device
// (a name that cannot come back as the same line is not waited for) and what was said of
// why it does not come back yet.
bool lost = false;
bool waiting = false;
std::string saidWhileWaiting;
// Set while going online waits for the port's last close to end.
bool opensOnceClosed = false;

std::string Device()
{
    return DevicePathOfPort("COM1").value_or("COM1");
}

// The line went away under the link: its port is given back at once, so that an adapter
// plugged back in gets its old name again, and the link waits for it.
void LoseLine()
{
    // A copy: going offline may set the last error anew.
    const std::string reason = LastErrorText();  // NOLINT(performance-unnecessary-copy-initialization)
    const std::string undelivered = LostOutputText(PortHandle);
    const bool comesBack = NameOutlivesLine(Device());
    GoOffline();
    lost = true;
    waiting = comesBack;
    saidWhileWaiting.clear();
    Report("COM1: lost " + Device() + " (" + reason + ")" + undelivered +
           (comesBack ? "; waiting for it to come back"
                      : "; not waited for: the next pseudo-terminal made takes its number, whoever makes it; "
                        "check the box again to open it anew, or name the line by a link that comes back "
                        "with it (socat's link=)"));
}
}  // namespace

bool GoOnline()
{
    opensOnceClosed = StillClosing();
    if (opensOnceClosed)
        return false;
    PortHandle = CreateFileA("COM1", GENERIC_ALL, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (PortHandle == INVALID_HANDLE_VALUE)
        return false;

    DCB settings{};
    if (GetCommState(PortHandle, &settings)) {
        settings.BaudRate = kBitRate;
        PortOnline = SetCommState(PortHandle, &settings);
    }
    if (!PortOnline) {
        // A port that is not at the line's rate, or not a serial port at all, is no link:
        // give it back rather than hold it offline.
        CloseHandle(PortHandle);
        PortHandle = INVALID_HANDLE_VALUE;
        return false;
    }
    return true;
}

void GoOffline()
{
    // Cancels a text going out here: its write stays aborted. What the driver holds of
    // texts sent goes out apart, while the window goes on.
    if (StartClosing(PortHandle))
        CloseApartFromWindow(PortHandle);
    else
        CloseHandle(PortHandle);
    PortHandle = INVALID_HANDLE_VALUE;  // never left pointing at a port that is gone
    PortOnline = FALSE;
    lost = waiting = opensOnceClosed = false;
}

bool OpensOnceClosed()
{
    return opensOnceClosed;
}

bool IsLost()
{
    return lost;
}

bool ComeBack()
{
    // While its path leads nowhere, nothing is opened.
    if (!waiting || GetFileAttributesA("COM1") == INVALID_FILE_ATTRIBUTES)
        return false;
    bool online = false;
    {
        QuietReports quiet;
        online = GoOnline();
    }
    if (online) {
        lost = waiting = false;
        Report("COM1: " + Device() + " is back");
        return true;
    }
    if (LastReport() != saidWhileWaiting) {
        saidWhileWaiting = LastReport();
        Report(saidWhileWaiting);
    }
    return false;
}

std::string LastFailure()
{
    return LastReport();
}

bool IsOnline()
{
    return PortOnline != FALSE;
}

WriteState StartWrite(const std::string& text)
{
    // The text going out stays where its write reads it until that write has ended.
    if (outgoingWrite.Internal == ERROR_IO_PENDING)
        return WriteState::Failed;
    outgoing = text;
    outgoingWrite = {};
    if (WriteFile(PortHandle, outgoing.data(), static_cast<DWORD>(outgoing.size()), nullptr, &outgoingWrite))
        return WriteState::Done;
    return GetLastError() == ERROR_IO_PENDING ? WriteState::Going : WriteState::Failed;
}

WriteState ContinueWrite()
{
    DWORD written = 0;
    if (GetOverlappedResult(PortHandle, &outgoingWrite, &written, FALSE))
        return WriteState::Done;
    return GetLastError() == ERROR_IO_INCOMPLETE ? WriteState::Going : WriteState::Failed;
}

void CancelWrite()
{
    CancelIo(PortHandle);
}

std::size_t BytesWritten()
{
    return outgoingWrite.InternalHigh;
}

std::size_t BytesToWrite()
{
    return outgoing.size();
}

bool Write(const std::string& text)
{
    DWORD written = 0;
    const BOOL ok = WriteFile(PortHandle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return ok && written == text.size();
}

std::string Drain()
{
    KeepLockFile(PortHandle);
    const Deadline end(kMaxDrainTime);
    std::string received;
    COMSTAT status{};
    DWORD errors = 0;
    // A terminal counts only what its line discipline holds (a few KB) while more can wait
    // behind it, and a fast sender keeps refilling it: the drain reads what it counts and
    // asks again. Once it found bytes, a count of 0 may only mean the driver has not
    // refilled the queue yet, so it reads anyway, which waits a moment for a next byte;
    // the drain ends when none comes.
    bool gone = false;
    while (received.size() < kMaxDrainBytes && !end.Passed()) {
        if (!ClearCommError(PortHandle, &errors, &status)) {
            gone = GetLastError() == ERROR_DEVICE_REMOVED;
            break;
        }
        if (status.cbInQue == 0 && received.empty())
            break;
        const std::size_t had = received.size();
        const std::size_t counted = status.cbInQue > 0 ? status.cbInQue : kFullTerminalQueue;
        const std::size_t wanted = std::min(counted, kMaxDrainBytes - had);
        received.resize(had + wanted);
        DWORD read = 0;
        if (!ReadFile(PortHandle, received.data() + had, static_cast<DWORD>(wanted), &read, nullptr)) {
            gone = GetLastError() == ERROR_DEVICE_REMOVED;
            read = 0;
        }
        received.resize(had + read);
        if (read == 0)
            break;
    }
    if (gone)
        LoseLine();  // what came before it went is still given
    return received;
}

}  // namespace serial

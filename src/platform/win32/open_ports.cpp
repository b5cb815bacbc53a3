// SPDX-License-Identifier: MIT
#include "open_ports.h"

#include "system_calls.h"
#include "uucp_lock.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/ioctl.h>
#include <termios.h>

namespace {

// A handler must never wait on a lock another thread of this process holds.
static_assert(std::atomic<const void*>::is_always_lock_free, "the port table is read in signal handlers");
static_assert(std::atomic<int>::is_always_lock_free, "the port table is read in signal handlers");
static_assert(std::atomic<bool>::is_always_lock_free, "the port table is read in signal handlers");

// What one held port must undo. A slot is claimed by its handle; the handle is cleared
// last when the port goes, and every other field is cleared before that.
struct Slot {
    std::atomic<const void*> handle{nullptr};
    std::atomic<int> fd{-1};
    std::atomic<bool> exclusive{false};
    std::atomic<bool> hasLockFile{false};
    char lockFile[PATH_MAX] = {};  // valid while hasLockFile is set
    std::atomic<bool> hasOriginal{false};
    termios original{};  // valid while hasOriginal is set
};

std::array<Slot, 16> slots;
std::once_flag exitHooksInstalled;

Slot* SlotOf(const void* handle)
{
    if (handle == nullptr)
        return nullptr;
    for (Slot& slot : slots)
        if (slot.handle.load() == handle)
            return &slot;
    return nullptr;
}

// How the port's settings go back: after the driver has sent what it holds, or at once,
// discarding it, where the process is ending.
enum class Output { Sent, Discarded };

// Safe in a signal handler: atomic loads and system calls only.
void Undo(const Slot& slot, Output output)
{
    const int fd = slot.fd.load();
    if (fd >= 0 && slot.hasOriginal.load()) {
        if (output == Output::Discarded)
            sys::tcflush(fd, TCOFLUSH);
        // A wait for the output to drain ends early on a signal: the settings must still
        // go back.
        while (sys::tcsetattr(fd, output == Output::Sent ? TCSADRAIN : TCSANOW, &slot.original) != 0 &&
               errno == EINTR) {
        }
    }
    if (fd >= 0 && slot.exclusive.load())
        sys::ioctl(fd, TIOCNXCL);
    if (slot.hasLockFile.load())
        ReleaseUucpLock(slot.lockFile);
}

void ReleaseAllOpenPorts()
{
    for (const Slot& slot : slots)
        if (slot.handle.load() != nullptr)
            Undo(slot, Output::Discarded);
}

void OnTerminatingSignal(int signal)
{
    ReleaseAllOpenPorts();
    // The handler was installed with SA_RESETHAND: the signal now ends the process as it
    // would have without us, once this handler returns.
    std::raise(signal);
}

void InstallExitHooks()
{
    std::atexit(ReleaseAllOpenPorts);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction current {};
        // Leave a handler the program installed, or an ignored signal, as it is.
        if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
            continue;
        struct sigaction ours {};
        ours.sa_handler = OnTerminatingSignal;
        ours.sa_flags = SA_RESETHAND;
        sigemptyset(&ours.sa_mask);
        sigaction(signal, &ours, nullptr);
    }
}

}  // namespace

bool RegisterOpenPort(const OpenPort* port)
{
    std::call_once(exitHooksInstalled, InstallExitHooks);
    for (Slot& slot : slots) {
        const void* empty = nullptr;
        if (slot.handle.compare_exchange_strong(empty, port)) {
            slot.fd.store(port->fd);
            return true;
        }
    }
    return false;
}

bool IsOpenPort(const void* handle)
{
    return SlotOf(handle) != nullptr;
}

bool NoteLockFile(const OpenPort* port, const std::string& path)
{
    Slot* slot = SlotOf(port);
    if (!slot || path.size() >= sizeof slot->lockFile)
        return false;
    std::memcpy(slot->lockFile, path.c_str(), path.size() + 1);
    slot->hasLockFile.store(true);  // after the path is whole
    return true;
}

void ForgetLockFile(const OpenPort* port)
{
    if (Slot* slot = SlotOf(port))
        slot->hasLockFile.store(false);
}

void NoteOriginalSettings(const OpenPort* port, const termios& settings)
{
    if (Slot* slot = SlotOf(port)) {
        slot->original = settings;
        slot->hasOriginal.store(true);  // after the settings are whole
    }
}

void NoteExclusive(const OpenPort* port, bool exclusive)
{
    if (Slot* slot = SlotOf(port))
        slot->exclusive.store(exclusive);
}

bool ReleaseOpenPort(const OpenPort* port)
{
    Slot* slot = SlotOf(port);
    if (!slot)
        return false;
    Undo(*slot, Output::Sent);
    slot->hasOriginal.store(false);
    slot->exclusive.store(false);
    slot->hasLockFile.store(false);
    slot->fd.store(-1);
    slot->handle.store(nullptr);
    return true;
}

// SPDX-License-Identifier: MIT
#include "open_ports.h"

#include "held_output.h"
#include "system_calls.h"
#include "uucp_lock.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <vector>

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
    std::atomic<bool> discardable{false};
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

// How the port goes back: after it was closed as usual, which let the driver send what it
// held, or at the process's end, when nothing else will.
enum class Ending { Closed, ProcessEnds };

// Safe in a signal handler: atomic loads and system calls only.
void Undo(const Slot& slot, Ending ending)
{
    const int fd = slot.fd.load();
    if (fd >= 0 && ending == Ending::ProcessEnds) {
        // The text going out is ended with the process: what the driver holds of it may be
        // discarded where it holds nothing else. What it holds of earlier texts, logged as
        // sent, goes out while the line takes it, before the settings change under it.
        if (slot.discardable.load())
            sys::tcflush(fd, TCOFLUSH);
        LetOutputDrain(fd);
    }
    // A wait for the output to drain ends early on a signal: the settings must still go
    // back.
    if (fd >= 0 && slot.hasOriginal.load())
        while (sys::tcsetattr(fd, ending == Ending::Closed ? TCSADRAIN : TCSANOW, &slot.original) != 0 &&
               errno == EINTR) {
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
            Undo(slot, Ending::ProcessEnds);
}

void OnTerminatingSignal(int signal)
{
    ReleaseAllOpenPorts();
    // The handler was installed with SA_RESETHAND: the signal now ends the process as it
    // would have without us (with a core dump where it makes one) once it is raised again.
    std::raise(signal);
}

// Every signal whose default action ends the process: a port held then is given back too.
// Those of a fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL, ...) run the handler on a stack of
// its own, so that one from a stack that ran out still can.
std::vector<int> TerminatingSignals()
{
    std::vector<int> signals = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                                SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                                SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS};
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        signals.push_back(signal);
    return signals;
}

// Said on standard error when a way the process can end will not give the ports back.
void SayNotGivenBackWhen(const char* when, int error)
{
    std::fprintf(stderr, "fiwo: a port held %s will not be given back: %s\n", when, strerrordesc_np(error));
}

void InstallExitHooks()
{
    if (std::atexit(ReleaseAllOpenPorts) != 0)
        SayNotGivenBackWhen("at the program's exit", ENOMEM);
    // A stack of its own for the handler, unless one is set already (a sanitizer's).
    static char alternateStack[64 * 1024];
    stack_t stack{};
    const bool hasStack = sigaltstack(nullptr, &stack) == 0 && !(stack.ss_flags & SS_DISABLE);
    stack = {};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    const bool ownStack = hasStack || sigaltstack(&stack, nullptr) == 0;
    for (int signal : TerminatingSignals()) {
        struct sigaction current {};
        // Leave a handler the program installed, or an ignored signal, as it is.
        if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
            continue;
        struct sigaction ours {};
        ours.sa_handler = OnTerminatingSignal;
        ours.sa_flags = SA_RESETHAND | (ownStack ? SA_ONSTACK : 0);
        sigemptyset(&ours.sa_mask);
        if (sigaction(signal, &ours, nullptr) != 0)
            SayNotGivenBackWhen(("when signal " + std::to_string(signal) + " ends the process").c_str(), errno);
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

void NoteDiscardableOutput(const OpenPort* port, bool discardable)
{
    if (Slot* slot = SlotOf(port))
        slot->discardable.store(discardable);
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
    Undo(*slot, Ending::Closed);
    slot->hasOriginal.store(false);
    slot->exclusive.store(false);
    slot->discardable.store(false);
    slot->hasLockFile.store(false);
    slot->fd.store(-1);
    slot->handle.store(nullptr);
    return true;
}

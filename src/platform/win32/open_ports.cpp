// SPDX-License-Identifier: MIT
#include "open_ports.h"

#include "end_words.h"
#include "held_output.h"
#include "line_pace.h"
#include "system_calls.h"
#include "uucp_lock.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <semaphore.h>
#include <string>
#include <sys/ioctl.h>
#include <system_error>
#include <termios.h>
#include <thread>
#include <unistd.h>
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
    char portName[16] = {};
    char device[PATH_MAX] = {};
    std::atomic<bool> writing{false};  // a text goes out; what follows is valid while set
    std::atomic<unsigned long> handed{0};
    std::atomic<bool> counts{false};
    std::atomic<bool> discardable{false};
    std::atomic<unsigned long> unproven{0};
    std::atomic<bool> hasLockFile{false};
    char lockFile[PATH_MAX] = {};  // valid while hasLockFile is set
    std::atomic<bool> hasOriginal{false};
    termios original{};  // valid while hasOriginal is set
};

std::array<Slot, 16> slots;
std::once_flag exitHooksInstalled;

// A name cut to fit, ended with a zero.
void CopyName(char* to, std::size_t size, const std::string& name)
{
    const std::size_t length = std::min(name.size(), size - 1);
    std::memcpy(to, name.data(), length);
    to[length] = '\0';
}

Slot* SlotOf(const void* handle)
{
    if (handle == nullptr)
        return nullptr;
    for (Slot& slot : slots)
        if (slot.handle.load() == handle)
            return &slot;
    return nullptr;
}

// How the port goes back: closed as usual, after the driver was let send what it held, or
// at the process's end, when nothing else will.
enum class Ending { Closed, ProcessEnds };

// Says what the text going out left as the process ends it, as cancelling it says.
// Safe in a signal handler.
void EndTheTextGoingOut(const Slot& slot, int fd)
{
    unsigned long undiscarded = 0;
    if (slot.discardable.load())
        undiscarded = static_cast<unsigned long>(DiscardOutput(fd));
    EndLine line;
    StoppedWriting(line, slot.portName, slot.device);
    if (AddWhatTheTextLeft(line, slot.counts.load(), slot.handed.load(), undiscarded))
        line.Say();
}

// Safe in a signal handler: atomic loads and system calls only.
void Undo(const Slot& slot, Ending ending)
{
    const int fd = slot.fd.load();
    if (fd >= 0 && ending == Ending::ProcessEnds) {
        // The text going out ends with the process; what the driver holds of earlier texts,
        // logged as sent, goes out while the line takes it, before the settings change.
        // While a text is being handed over, the driver holds its bytes alone: discarded
        // with it, or, where the driver cannot (cdc_acm of Linux 6.1), said and not waited
        // for.
        const bool heldTheTextAlone = slot.writing.load() && slot.discardable.load();
        if (slot.writing.load())
            EndTheTextGoingOut(slot, fd);
        const DrainedOutput drained =
            heldTheTextAlone ? DrainedOutput{} : LetOutputDrain(fd, line_pace::kClosingStall);
        // The driver may count more than it holds of the texts sent (cdc_acm's whole buffers).
        const unsigned long held =
            std::min(static_cast<unsigned long>(drained.discarded + drained.left), slot.unproven.load());
        const unsigned long left = std::min(static_cast<unsigned long>(drained.left), held);
        const unsigned long discarded = held - left;
        const auto stall = std::chrono::duration_cast<std::chrono::seconds>(line_pace::kClosingStall);
        if (EndLine line; GivenBack(line, slot.portName, slot.device, stall, discarded, left))
            line.Say();
    }
    if (fd >= 0 && slot.hasOriginal.load()) {
        WaitForTransmitter(fd);
        // Never a change that waits for the output (TCSADRAIN): a driver that cannot send
        // or discard what it holds (cdc_acm of Linux 6.1, a board that stopped reading)
        // would hold it for ever. A signal that ends the wait above must not keep the
        // settings from going back.
        while (sys::tcsetattr(fd, TCSANOW, &slot.original) != 0 && errno == EINTR) {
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
            Undo(slot, Ending::ProcessEnds);
}

// The process's end releases the ports once: the first end to come does it, by a signal on
// any thread or at the exit, and every other waits until it is done.
enum class Release { NotYet, Going, Done };
std::atomic<Release> release{Release::NotYet};
static_assert(std::atomic<Release>::is_always_lock_free, "the release is claimed in signal handlers");

sigset_t TerminatingSignalSet();

void ReleaseOnce()
{
    Release expected = Release::NotYet;
    if (release.compare_exchange_strong(expected, Release::Going)) {
        ReleaseAllOpenPorts();
        release.store(Release::Done);
        return;
    }
    const timespec check{0, 1'000'000};
    while (release.load() != Release::Done)
        ::nanosleep(&check, nullptr);
}

// An end signal the program's loop took (EndSignalsToLoop): the exit ends the process by
// it, once the ports are given back.
std::atomic<int> loopsEndSignal{0};
std::atomic<bool> loopListens{false};
int endSignalPipe[2] = {-1, -1};
// Posted when the loop is told of an end signal: a loop that has not ended this long after
// (busy, or waiting on something that does not answer) no longer holds the end up.
sem_t endSignalTold;
constexpr auto kLoopAnswer = std::chrono::seconds(2);

// Ends the process by the signal's default action, as it would have ended without us.
void EndBy(int signal)
{
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signal, &byDefault, nullptr);
    std::raise(signal);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
}

// At the exit: a signal on this thread meanwhile waits until the release is done (its
// handler would wait for this very thread), then ends the process as it would have.
void ReleaseAtExit()
{
    const sigset_t terminating = TerminatingSignalSet();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &terminating, &before);
    ReleaseOnce();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (const int signal = loopsEndSignal.load()) {
        std::fflush(nullptr);  // the raise ends the process without the rest of the exit
        EndBy(signal);
    }
}

// Every terminating signal is blocked on this thread while it runs (the handler's mask),
// so a second one here waits; one on another thread waits in ReleaseOnce.
void OnTerminatingSignal(int signal)
{
    ReleaseOnce();
    // Now the signal ends the process as it would have without us (with a core dump where
    // it makes one): its default action, raised while it is still blocked, then let in.
    EndBy(signal);
}

// The first end signal while the program's loop listens goes to the loop; a second one,
// or one the loop cannot hear, releases the ports here.
void OnEndSignal(int signal)
{
    int none = 0;
    if (loopListens.load() && loopsEndSignal.compare_exchange_strong(none, signal)) {
        const int savedErrno = errno;
        const char number = static_cast<char>(signal);
        const bool told = ::write(endSignalPipe[1], &number, 1) == 1;
        if (told)
            sem_post(&endSignalTold);
        errno = savedErrno;
        if (told)
            return;
    }
    OnTerminatingSignal(signal);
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

sigset_t TerminatingSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : TerminatingSignals())
        sigaddset(&set, signal);
    return set;
}

// Said on standard error when a way the process can end will not give the ports back.
void SayNotGivenBackWhen(const char* when, int error)
{
    std::fprintf(stderr, "fiwo: a port held %s will not be given back: %s\n", when, strerrordesc_np(error));
}

void InstallExitHooks()
{
    if (std::atexit(ReleaseAtExit) != 0)
        SayNotGivenBackWhen("at the program's exit", ENOMEM);
    // A stack of its own for the handler, unless one is set already (a sanitizer's).
    static char alternateStack[64 * 1024];
    stack_t stack{};
    const bool hasStack = sigaltstack(nullptr, &stack) == 0 && !(stack.ss_flags & SS_DISABLE);
    stack = {};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    const bool ownStack = hasStack || sigaltstack(&stack, nullptr) == 0;
    const sigset_t terminating = TerminatingSignalSet();
    for (int signal : TerminatingSignals()) {
        struct sigaction current {};
        // Leave a handler the program installed, or an ignored signal, as it is.
        if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
            continue;
        struct sigaction ours {};
        ours.sa_handler = OnTerminatingSignal;
        ours.sa_flags = ownStack ? SA_ONSTACK : 0;
        ours.sa_mask = terminating;
        if (sigaction(signal, &ours, nullptr) != 0)
            SayNotGivenBackWhen(("when signal " + std::to_string(signal) + " ends the process").c_str(), errno);
    }
}

// On a thread of its own, which takes no signal: once the loop was told of an end signal,
// gives the ports back and ends the process by it, unless the loop ended in time.
void WatchTheLoop()
{
    while (sem_wait(&endSignalTold) != 0) {
    }
    const auto end = std::chrono::steady_clock::now() + kLoopAnswer;
    const timespec check{0, 10'000'000};
    while (loopListens.load() && std::chrono::steady_clock::now() < end)
        ::nanosleep(&check, nullptr);
    if (!loopListens.load())
        return;  // the exit ends the process by the signal
    std::fprintf(stderr, "fiwo: the window did not close within %lld s of signal %d: ending without it\n",
                 static_cast<long long>(kLoopAnswer.count()), loopsEndSignal.load());
    ReleaseOnce();
    EndBy(loopsEndSignal.load());
}

}  // namespace

int EndSignalsToLoop()
{
    std::call_once(exitHooksInstalled, InstallExitHooks);
    if (::pipe2(endSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0 || sem_init(&endSignalTold, 0, 0) != 0)
        return -1;
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    try {
        std::thread(WatchTheLoop).detach();
    } catch (const std::system_error&) {
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return -1;  // no watch to be had: each signal gives the ports back in its handler
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    const sigset_t terminating = TerminatingSignalSet();
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction current {};
        // Leave a handler the program installed, or an ignored signal, as it is.
        if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != OnTerminatingSignal)
            continue;
        struct sigaction ours = current;
        ours.sa_handler = OnEndSignal;
        ours.sa_mask = terminating;
        sigaction(signal, &ours, nullptr);
    }
    loopListens.store(true);
    return endSignalPipe[0];
}

void LoopEnded()
{
    loopListens.store(false);
}

void EndByTheLoopsSignal()
{
    LoopEnded();
    ReleaseAtExit();  // ends the process by the signal once the ports are given back
    std::_Exit(128 + loopsEndSignal.load());  // the signal's action was changed meanwhile
}

bool RegisterOpenPort(const OpenPort* port)
{
    std::call_once(exitHooksInstalled, InstallExitHooks);
    for (Slot& slot : slots) {
        const void* empty = nullptr;
        if (slot.handle.compare_exchange_strong(empty, port)) {
            CopyName(slot.portName, sizeof slot.portName, port->portName);
            CopyName(slot.device, sizeof slot.device, port->device);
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

void NoteWriteGoing(const OpenPort* port, unsigned long handed, bool counts, bool discardable)
{
    if (Slot* slot = SlotOf(port)) {
        slot->handed.store(handed);
        slot->counts.store(counts);
        slot->discardable.store(discardable);
        slot->writing.store(true);  // after the rest
    }
}

void NoteUnproven(const OpenPort* port, unsigned long bytes)
{
    if (Slot* slot = SlotOf(port))
        slot->unproven.store(bytes);
}

void NoteWriteEnded(const OpenPort* port)
{
    if (Slot* slot = SlotOf(port)) {
        slot->writing.store(false);
        slot->discardable.store(false);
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
    Undo(*slot, Ending::Closed);
    slot->hasOriginal.store(false);
    slot->exclusive.store(false);
    slot->writing.store(false);
    slot->discardable.store(false);
    slot->unproven.store(0);
    slot->hasLockFile.store(false);
    slot->fd.store(-1);
    slot->handle.store(nullptr);
    return true;
}

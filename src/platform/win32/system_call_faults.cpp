// SPDX-License-Identifier: MIT
// The system calls of the library built for the tests: each notes its site, then fails
// when the test set it to, or makes the call. Its tables hold no allocated memory and
// take no lock, as the port table's signal handlers and exit hook call through here too.

#include "system_call_faults.h"
#include "system_calls.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace sys {

namespace {

// The file's name without its directories.
const char* BaseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// One call site. The thread that moves state from 0 to 1 fills in the plain fields, and others
// read them only once state is 2. A slot is never freed, so its site stays the same for the rest
// of the process.
struct SiteSlot {
    std::atomic<int> state{0};  // 0 free, 1 being filled, 2 in use
    Call call{};
    const char* file = nullptr;  // static strings, as the compiler gives them
    const char* function = nullptr;
    unsigned line = 0;
    std::atomic<unsigned> calls{0};
};
// Filled from the front without gaps. A site that finds all slots taken goes uncounted, but a
// planned fault can still hit it.
std::array<SiteSlot, 256> sites;
std::atomic<unsigned> siteOrder{0};
std::array<std::atomic<unsigned>, 256> firstReached{};  // siteOrder at first reach, 0 when not

// The one fault that can be planned at a time. FailCall writes the plain fields while armed is
// false and sets armed last.
struct Planned {
    std::atomic<bool> armed{false};
    Call call{};
    char file[128] = {};  // empty: any site
    unsigned line = 0;
    int nth = 0;
    Fault fault;
    std::atomic<int> seen{0};
    std::atomic<bool> fired{false};
};
Planned planned;

// The file names are compared as text because equal names from different source files need not
// share an address.
bool SameSite(const SiteSlot& slot, Call call, const Site& site)
{
    return slot.call == call && slot.line == site.line && std::strcmp(slot.file, site.file) == 0;
}

// Counts a call at its site.
void Note(Call call, const Site& site)
{
    for (std::size_t i = 0; i < sites.size(); ++i) {
        SiteSlot& slot = sites[i];
        int state = slot.state.load();
        // The exchange lets just one thread claim a free slot; a thread that loses goes on to
        // compare its site with what the winner stores.
        if (state == 0 && slot.state.compare_exchange_strong(state, 1)) {
            slot.call = call;
            slot.file = site.file;
            slot.function = site.function;
            slot.line = site.line;
            slot.state.store(2);
        }
        // Whoever is filling this slot may be doing so for the same site, and passing it by would
        // give that site a second slot.
        while (slot.state.load() == 1) {
        }
        if (SameSite(slot, call, site)) {
            // Only the first call since the last reset sees 0 here, so the site takes one order
            // number. Adding 1 keeps 0 free to mean not reached.
            if (slot.calls.fetch_add(1) == 0)
                firstReached[i].store(siteOrder.fetch_add(1) + 1);
            return;
        }
    }
}

// The fault this call is to have, if it is the one planned.
const Fault* FaultOf(Call call, const Site& site)
{
    // Noted before any test of the plan, so sites are listed in runs without a fault as well.
    Note(call, site);
    if (!planned.armed.load() || planned.call != call || planned.fired.load())
        return nullptr;
    // An empty file name skips this test, and the planned line is then not looked at.
    if (planned.file[0] != '\0' &&
        (planned.line != site.line || std::strcmp(planned.file, BaseName(site.file)) != 0))
        return nullptr;
    // Only calls that passed the tests above are counted. With nth 3, the first two get 1 and 2
    // and go through, and the third matches. Comparing for equality keeps later calls from
    // matching again.
    if (planned.seen.fetch_add(1) + 1 != planned.nth)
        return nullptr;
    planned.fired.store(true);
    return &planned.fault;
}

int Failed(const Fault& fault)
{
    errno = fault.error;
    return -1;
}

// A call that only succeeds or fails.
template <typename Result, typename Make>
Result Checked(Call call, const Site& site, Make make)
{
    // A NoByte or Short fault planned for such a call is used up, and ClearFault reports it as
    // fired, but the real call is made.
    if (const Fault* fault = FaultOf(call, site); fault && fault->kind == Fault::Kind::Error)
        return Failed(*fault);
    return make();
}

// A read or a write: it can also take nothing or half.
template <typename Transfer>
ssize_t Transferred(Call call, const Site& site, size_t size, Transfer transfer)
{
    const Fault* fault = FaultOf(call, site);
    if (!fault)
        return transfer(size);
    switch (fault->kind) {
    case Fault::Kind::Error:
        return Failed(*fault);
    case Fault::Kind::NoByte:
        // No real call is made and errno is left as it was, as with a true return of 0.
        return 0;
    case Fault::Kind::Short:
        // Half, rounded down, but at least one byte if any was asked for: 9 gives 4, 1 gives 1,
        // and 0 stays 0.
        return transfer(std::max<size_t>(size / 2, std::min<size_t>(size, 1)));
    }
    return transfer(size);
}

}  // namespace

const char* NameOf(Call call)
{
    // Indexed by the enum's value, so the order must be that of Call; a new call needs its name at
    // the same position.
    static const char* const names[] = {"open",  "close", "read",   "write",  "poll",   "ioctl",
                                        "tcgetattr", "tcsetattr", "tcflush", "flock", "fstat", "stat", "lstat",
                                        "linkat", "unlink", "kill", "realpath", "fchmod", "futimens"};
    return names[static_cast<int>(call)];
}

void FailCall(Call call, const std::string& where, int nth, Fault fault)
{
    // Disarmed first, so that calls starting while the fields change find no plan.
    planned.armed.store(false);
    planned.call = call;
    const std::string site = where.substr(0, where.find(' '));
    const auto colon = site.find(':');
    const std::string file = site.substr(0, colon);
    // strncpy fills the rest with zeros, which wipes a longer earlier name, and the last byte of
    // the array is never written, so the text stays terminated.
    std::strncpy(planned.file, file.c_str(), sizeof planned.file - 1);
    // stoul throws when no number follows the colon; the plan then stays disarmed.
    planned.line = colon == std::string::npos ? 0 : static_cast<unsigned>(std::stoul(site.substr(colon + 1)));
    planned.nth = nth;
    planned.fault = fault;
    planned.seen.store(0);
    planned.fired.store(false);
    planned.armed.store(true);
}

bool ClearFault()
{
    // Disarming leaves fired alone, so the answer holds until the next FailCall resets it.
    planned.armed.store(false);
    return planned.fired.load();
}

std::vector<CallSite> ReachedSites()
{
    std::vector<std::pair<unsigned, CallSite>> reached;
    for (std::size_t i = 0; i < sites.size(); ++i) {
        const SiteSlot& slot = sites[i];
        // Skips slots that are free or being filled, and known sites not called since the last
        // reset.
        if (slot.state.load() != 2 || slot.calls.load() == 0)
            continue;
        const std::string where =
            std::string(BaseName(slot.file)) + ":" + std::to_string(slot.line) + " " + slot.function;
        reached.push_back({firstReached[i].load(), {slot.call, where, slot.calls.load()}});
    }
    // Slots keep the order of the process's very first calls, which may differ from the order
    // since the last reset.
    std::sort(reached.begin(), reached.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<CallSite> inOrder;
    inOrder.reserve(reached.size());
    for (auto& [order, site] : reached)
        inOrder.push_back(site);
    return inOrder;
}

void ForgetReachedSites()
{
    // Slots keep their sites, and siteOrder runs on, since only the relative order of its numbers
    // matters.
    for (std::size_t i = 0; i < sites.size(); ++i) {
        sites[i].calls.store(0);
        firstReached[i].store(0);
    }
}

int open(const char* path, int flags, mode_t mode, Site site)
{
    return Checked<int>(Call::Open, site, [&] { return ::open(path, flags, mode); });
}
int close(int fd, Site site)
{
    // A close that fails has still released the descriptor (close(2) on Linux).
    if (const Fault* fault = FaultOf(Call::Close, site); fault && fault->kind == Fault::Kind::Error) {
        ::close(fd);
        // Sets errno after the real close, which could otherwise overwrite the planned error.
        return Failed(*fault);
    }
    return ::close(fd);
}
ssize_t read(int fd, void* buffer, size_t size, Site site)
{
    return Transferred(Call::Read, site, size, [&](size_t n) { return ::read(fd, buffer, n); });
}
ssize_t write(int fd, const void* bytes, size_t size, Site site)
{
    return Transferred(Call::Write, site, size, [&](size_t n) { return ::write(fd, bytes, n); });
}
int poll(pollfd* fds, nfds_t count, int timeout, Site site)
{
    return Checked<int>(Call::Poll, site, [&] { return ::poll(fds, count, timeout); });
}
int ioctl(int fd, unsigned long request, void* argument, Site site)
{
    return Checked<int>(Call::Ioctl, site, [&] { return ::ioctl(fd, request, argument); });
}
int tcgetattr(int fd, termios* settings, Site site)
{
    return Checked<int>(Call::Tcgetattr, site, [&] { return ::tcgetattr(fd, settings); });
}
int tcsetattr(int fd, int when, const termios* settings, Site site)
{
    return Checked<int>(Call::Tcsetattr, site, [&] { return ::tcsetattr(fd, when, settings); });
}
int tcflush(int fd, int queue, Site site)
{
    return Checked<int>(Call::Tcflush, site, [&] { return ::tcflush(fd, queue); });
}
int flock(int fd, int operation, Site site)
{
    return Checked<int>(Call::Flock, site, [&] { return ::flock(fd, operation); });
}
// On a planned error the status is left unwritten, so a caller must not read it after -1.
int fstat(int fd, struct stat* status, Site site)
{
    return Checked<int>(Call::Fstat, site, [&] { return ::fstat(fd, status); });
}
int stat(const char* path, struct stat* status, Site site)
{
    return Checked<int>(Call::Stat, site, [&] { return ::stat(path, status); });
}
int lstat(const char* path, struct stat* status, Site site)
{
    return Checked<int>(Call::Lstat, site, [&] { return ::lstat(path, status); });
}
int linkat(int fromDirectory, const char* from, int toDirectory, const char* to, int flags, Site site)
{
    return Checked<int>(Call::Linkat, site, [&] { return ::linkat(fromDirectory, from, toDirectory, to, flags); });
}
// A planned error leaves the file in place, as a refused removal would.
int unlink(const char* path, Site site)
{
    return Checked<int>(Call::Unlink, site, [&] { return ::unlink(path); });
}
// A planned ESRCH makes a living process look gone to the caller, and no signal is sent.
int kill(pid_t pid, int signal, Site site)
{
    return Checked<int>(Call::Kill, site, [&] { return ::kill(pid, signal); });
}
// Written out without Checked because failure here is a null pointer, not -1; the buffer is left
// unwritten.
char* realpath(const char* path, char* resolved, Site site)
{
    if (const Fault* fault = FaultOf(Call::Realpath, site); fault && fault->kind == Fault::Kind::Error) {
        errno = fault->error;
        return nullptr;
    }
    return ::realpath(path, resolved);
}
int fchmod(int fd, mode_t mode, Site site)
{
    return Checked<int>(Call::Fchmod, site, [&] { return ::fchmod(fd, mode); });
}
// A planned error leaves the file's times unchanged.
int futimens(int fd, const timespec* times, Site site)
{
    return Checked<int>(Call::Futimens, site, [&] { return ::futimens(fd, times); });
}

}  // namespace sys

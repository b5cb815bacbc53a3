// SPDX-License-Identifier: MIT
#include "uucp_lock.h"

#include "port_names.h"
#include "system_calls.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const char* const kLockDirectory = "/var/lock";

// How long a take-over waits, at most, for another program that is taking over the same
// stale lock at the same moment.
constexpr auto kTakeOverWait = std::chrono::seconds(1);

// The pid a lock file names (HDB format: ten ASCII digits, blank-padded, and a new line);
// 0 when it names none. Safe in a signal handler: system calls and plain arithmetic only.
pid_t LockHolder(int fd)
{
    char text[32];
    const ssize_t n = sys::read(fd, text, sizeof text);
    long pid = 0;
    for (ssize_t i = 0; i < n; ++i) {
        if (text[i] >= '0' && text[i] <= '9' && pid < 100'000'000)
            pid = pid * 10 + (text[i] - '0');
        else if ((text[i] != ' ' && text[i] != '\t') || pid != 0)
            break;
    }
    return static_cast<pid_t>(pid);
}

pid_t LockHolder(const char* path)
{
    const int fd = sys::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const pid_t holder = LockHolder(fd);
    sys::close(fd);
    return holder;
}

bool ProcessExists(pid_t pid)
{
    return sys::kill(pid, 0) == 0 || errno == EPERM;
}

// Puts a lock file naming this process at `path`, whole, unless a file is there: it is
// written as a file without a name in the same directory and then linked to its place,
// which fails when the place is taken. So no other program ever reads it empty or half
// written and takes it for stale, and a process that ends in between leaves nothing
// behind. Gives 0, or the error (EEXIST: a lock is there).
int PlaceLock(const std::string& path)
{
    const std::string directory = path.substr(0, path.rfind('/') + 1);
    const int fd = sys::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
    int error = sys::fchmod(fd, 0644) == 0 && sys::write(fd, text, length) == length ? 0 : EIO;
    // The file's name in /proc is how a process without privileges links it.
    char unnamed[32];
    std::snprintf(unnamed, sizeof unnamed, "/proc/self/fd/%d", fd);
    if (error == 0 && sys::linkat(AT_FDCWD, unnamed, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0)
        error = errno;
    sys::close(fd);
    return error;
}

// Whether the file open on `fd` is still the one at `path`.
bool StillAt(int fd, const std::string& path)
{
    struct stat open {}, there {};
    return sys::fstat(fd, &open) == 0 && sys::stat(path.c_str(), &there) == 0 && open.st_dev == there.st_dev &&
           open.st_ino == there.st_ino;
}

enum class Found {
    Live,         // its process runs
    Unremovable,  // stale, or unreadable, and it cannot be removed
    Busy,         // stale, and another program is removing it right now
    Gone,         // removed as stale, or gone or replaced meanwhile: look again
};

// Looks at the lock at `path` and removes it when it is stale (its process is gone, or it
// names none). Removing is check-then-act, so several programs that find the same stale
// lock must not all act: each takes an flock on the file it read and checks that it is
// still the one at the path before removing it. The first removes it and places its own;
// the others then find the path empty or holding the first one's live lock.
Found RemoveIfStale(const std::string& path, pid_t& holder)
{
    holder = 0;
    const int fd = sys::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? Found::Gone : Found::Unremovable;
    Found found;
    holder = LockHolder(fd);
    if (holder != 0 && ProcessExists(holder))
        found = Found::Live;
    else if (sys::flock(fd, LOCK_EX | LOCK_NB) != 0)
        found = errno == EWOULDBLOCK ? Found::Busy : Found::Unremovable;
    else if (!StillAt(fd, path))
        found = Found::Gone;
    else
        found = sys::unlink(path.c_str()) == 0 || errno == ENOENT ? Found::Gone : Found::Unremovable;
    sys::close(fd);  // drops the flock
    return found;
}

}  // namespace

std::string UucpLockPath(const std::string& devicePath)
{
    return std::string(kLockDirectory) + "/" + UucpLockName(devicePath);
}

UucpLock TakeUucpLock(const std::string& devicePath)
{
    const std::string path = UucpLockPath(devicePath);
    const auto deadline = std::chrono::steady_clock::now() + kTakeOverWait;
    for (;;) {
        const int placed = PlaceLock(path);
        if (placed == 0)
            return {UucpLock::Outcome::Taken, path};
        if (placed != EEXIST)
            return {UucpLock::Outcome::NotPossible, {}, 0};

        pid_t holder = 0;
        const Found found = RemoveIfStale(path, holder);
        if (found == Found::Live || found == Found::Unremovable)
            return {UucpLock::Outcome::Held, path, found == Found::Live ? holder : 0};
        if (std::chrono::steady_clock::now() > deadline)
            return {UucpLock::Outcome::Held, path, 0};
        if (found == Found::Busy)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void ReleaseUucpLock(const char* path)
{
    if (path && *path && LockHolder(path) == ::getpid())
        sys::unlink(path);
}

// SPDX-License-Identifier: MIT
#include "uucp_lock.h"

#include "port_names.h"
#include "system_calls.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Where lock files are, for every program that honours them.
const char* const kLockDirectory = "/var/lock";

// How long a take-over waits, at most, for another program that is taking over the same
// stale lock at the same moment.
constexpr auto kTakeOverWait = std::chrono::seconds(1);

// How old a held lock's time may grow before it is made fresh: well within the 30 s after
// which QLockFile takes a lock for stale by its time.
constexpr time_t kFreshFor = 10;

// The pid a lock file names (HDB format: ten ASCII digits, blank-padded, and a new line);
// 0 when it names none, -1 when it cannot be read. Safe in a signal handler: system calls
// and plain arithmetic only.
pid_t LockHolder(int fd)
{
    // A read may give less than the file holds, or be interrupted: it reads to the end.
    char text[32];
    ssize_t n = 0;
    while (n < static_cast<ssize_t>(sizeof text)) {
        const ssize_t got = sys::read(fd, text + n, sizeof text - static_cast<size_t>(n));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        n += got;
    }
    long pid = 0;
    for (ssize_t i = 0; i < n; ++i) {
        if (text[i] >= '0' && text[i] <= '9' && pid < 100'000'000)
            pid = pid * 10 + (text[i] - '0');
        else if ((text[i] != ' ' && text[i] != '\t') || pid != 0)
            break;
    }
    return static_cast<pid_t>(pid);
}

// Opens what is at `path` to be read as a lock: never through a symbolic link, and never
// waiting (a FIFO put there would block the open, then the read, for ever).
int OpenLock(const char* path)
{
    int fd;
    do
        fd = sys::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool IsRegularFile(int fd)
{
    struct stat status {};
    return sys::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

pid_t LockHolder(const char* path)
{
    const int fd = OpenLock(path);
    if (fd < 0)
        return 0;
    const pid_t holder = IsRegularFile(fd) ? LockHolder(fd) : 0;
    sys::close(fd);
    return holder;
}

// What a node that is not a regular file is, in a user's words.
std::string KindOf(mode_t mode)
{
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    return "not a regular file";
}

bool ProcessExists(pid_t pid)
{
    return sys::kill(pid, 0) == 0 || errno == EPERM;
}

// What a lock file of this process says: its pid in the HDB format that minicom and lockdev
// read (ten digits, blank-padded, and a new line), then the program's name and the host's,
// a line each, as Qt's QLockFile writes them (QSerialPort's tools): QLockFile takes a lock
// for stale unless its process runs under the name it gives, /proc/<pid>/exe's file name.
std::string LockText()
{
    char pid[16];
    std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(::getpid()));
    char program[PATH_MAX] = {};
    const ssize_t length = ::readlink("/proc/self/exe", program, sizeof program - 1);
    const std::string path = length > 0 ? std::string(program, static_cast<std::size_t>(length)) : "";
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0)
        host[0] = '\0';
    return pid + path.substr(path.rfind('/') + 1) + "\n" + host + "\n";
}

// Puts a lock file naming this process at `path`, whole, unless a file is there: it is
// written as a file without a name in the same directory and then linked to its place,
// which fails when the place is taken. So no other program ever reads it empty or half
// written and takes it for stale, and a process that ends in between leaves nothing
// behind. It is flocked before it is placed, and once placed it stays open as `held`.
// Gives 0, or the error (EEXIST: a lock is there).
int PlaceLock(const std::string& path, int& held)
{
    const std::string directory = path.substr(0, path.rfind('/') + 1);
    const int fd = sys::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    const std::string text = LockText();
    const auto length = static_cast<ssize_t>(text.size());
    int error = sys::fchmod(fd, 0644) == 0 && sys::write(fd, text.data(), text.size()) == length &&
                        sys::flock(fd, LOCK_EX | LOCK_NB) == 0
                    ? 0
                    : EIO;
    // The file's name in /proc is how a process without privileges links it.
    char unnamed[32];
    std::snprintf(unnamed, sizeof unnamed, "/proc/self/fd/%d", fd);
    if (error == 0 && sys::linkat(AT_FDCWD, unnamed, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0)
        error = errno;
    if (error == 0)
        held = fd;
    else
        sys::close(fd);
    return error;
}

// Whether the file open on `fd` is still the one at `path`.
bool StillAt(int fd, const std::string& path)
{
    struct stat open {}, there {};
    return sys::fstat(fd, &open) == 0 && sys::lstat(path.c_str(), &there) == 0 && open.st_dev == there.st_dev &&
           open.st_ino == there.st_ino;
}

enum class Found {
    Live,              // its process runs
    NoLockFile,        // something other than a regular file is there
    Unreadable,        // it cannot be read: who holds it is not known
    StaleUnremovable,  // its process is gone (or it names none), and this user cannot remove it
    Busy,              // stale, and another program is removing it right now
    Gone,              // removed as stale, or gone or replaced meanwhile: look again
};

// Looks at the lock file open as `fd` and removes it when it is stale: RemoveIfStale's
// part once the file is open.
Found RemoveOpenIfStale(int fd, const std::string& path, pid_t& holder, std::string& kind, uid_t& owner)
{
    struct stat status {};
    if (sys::fstat(fd, &status) != 0)
        return Found::Unreadable;
    if (!S_ISREG(status.st_mode)) {
        kind = KindOf(status.st_mode);
        return Found::NoLockFile;
    }
    holder = LockHolder(fd);
    if (holder < 0)
        return Found::Unreadable;
    // A lock that names this process is one it failed to remove: it takes a lock only
    // once it holds the device's flock, so no other open of it here holds this one.
    if (holder != 0 && holder != ::getpid() && ProcessExists(holder))
        return Found::Live;
    if (sys::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? Found::Busy : Found::Unreadable;
    if (!StillAt(fd, path))
        return Found::Gone;
    if (sys::unlink(path.c_str()) == 0 || errno == ENOENT)
        return Found::Gone;
    owner = status.st_uid;
    return Found::StaleUnremovable;
}

// Looks at the lock at `path` and removes it when it is stale (its process is gone, or it
// names none). Removing is check-then-act, so several programs that find the same stale
// lock must not all act: each takes an flock on the file it read and checks that it is
// still the one at the path before removing it. The first removes it and places its own;
// the others then find the path empty or holding the first one's live lock.
// Anything else at the path is never read, removed or opened when it is a device; it is
// reported with its kind (`kind`).
Found RemoveIfStale(const std::string& path, pid_t& holder, std::string& kind, uid_t& owner)
{
    holder = 0;
    struct stat node {};
    if (sys::lstat(path.c_str(), &node) == 0 && !S_ISREG(node.st_mode)) {
        kind = KindOf(node.st_mode);
        return Found::NoLockFile;
    }
    const int fd = OpenLock(path.c_str());
    if (fd < 0 && errno == ELOOP) {
        kind = KindOf(S_IFLNK);  // made a link since it was looked at
        return Found::NoLockFile;
    }
    if (fd < 0)
        return errno == ENOENT ? Found::Gone : Found::Unreadable;
    const Found found = RemoveOpenIfStale(fd, path, holder, kind, owner);
    sys::close(fd);  // drops the flock
    holder = std::max<pid_t>(holder, 0);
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
        int held = -1;
        const int placed = PlaceLock(path, held);
        if (placed == 0)
            return {UucpLock::Outcome::Taken, path, 0, {}, held};
        if (placed != EEXIST)
            return {UucpLock::Outcome::NotPossible, {}, 0};

        pid_t holder = 0;
        std::string kind;
        uid_t owner = 0;
        const Found found = RemoveIfStale(path, holder, kind, owner);
        if (found == Found::StaleUnremovable)
            return {UucpLock::Outcome::Held, path, holder, {}, -1, true, owner};
        if (found == Found::Live || found == Found::Unreadable || found == Found::NoLockFile)
            return {UucpLock::Outcome::Held, path, found == Found::Live ? holder : 0, kind};
        if (std::chrono::steady_clock::now() > deadline)
            return {UucpLock::Outcome::Held, path, 0};
        if (found == Found::Busy)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

LockKept KeepUucpLock(const std::string& devicePath, int& fd, pid_t& holder)
{
    const std::string path = UucpLockPath(devicePath);
    struct stat held {}, there {};
    // What cannot be looked at now is looked at again next time.
    if (sys::fstat(fd, &held) != 0)
        return LockKept::Kept;
    const bool isThere = sys::lstat(path.c_str(), &there) == 0;
    if (!isThere && errno != ENOENT)
        return LockKept::Kept;
    if (isThere && held.st_dev == there.st_dev && held.st_ino == there.st_ino) {
        if (std::time(nullptr) - held.st_mtime >= kFreshFor)
            sys::futimens(fd, nullptr);  // now
        return LockKept::Kept;
    }
    sys::close(fd);
    fd = -1;
    const UucpLock lock = TakeUucpLock(devicePath);
    holder = lock.holder;
    if (lock.outcome == UucpLock::Outcome::Taken) {
        fd = lock.fd;
        return LockKept::PutBack;
    }
    return lock.outcome == UucpLock::Outcome::Held && lock.holder != 0 && !lock.stale ? LockKept::PlacedByAnother
                                                                                      : LockKept::NotPutBack;
}

void ReleaseUucpLock(const char* path)
{
    if (path && *path && LockHolder(path) == ::getpid())
        sys::unlink(path);
}

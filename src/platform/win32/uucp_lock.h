// SPDX-License-Identifier: MIT
// UUCP lock files in /var/lock: the lock that minicom, lockdev's users and the tools on
// Qt's QSerialPort (QLockFile) honour, and that flock() does not show them.
#pragma once

#include <string>
#include <sys/types.h>

struct UucpLock {
    enum class Outcome { Taken, Held, NotPossible } outcome;
    std::string path;   // the lock file; set when taken or held
    pid_t holder = 0;   // the process holding it, when held
    std::string kind{};  // when held by something other than a lock file: what it is ("a FIFO")
    // When taken: the lock file, held open with an flock for as long as the lock is held.
    // QLockFile (the tools on Qt's QSerialPort) takes a lock older than 30 s for stale,
    // live holder or not, but removes it only when it can flock it, as its own holders
    // keep one. Closing it drops the flock.
    int fd = -1;
    // When held by a stale lock this user cannot remove: whose file it is, and whether it
    // names a process at all (`holder` is then the process it names, which is gone).
    bool stale = false;
    uid_t owner = 0;
};

// The lock file of a device: /var/lock/LCK..<its path under /dev, '/' written '_'>
// (see UucpLockName).
std::string UucpLockPath(const std::string& devicePath);

// Takes the lock of a device, taking over a stale one (its process is gone): of any number
// of programs that try at once, exactly one takes it. A lock directory this user cannot
// write to gives NotPossible: the device can still be used, guarded by flock and
// TIOCEXCL alone.
UucpLock TakeUucpLock(const std::string& devicePath);

// Keeps a lock taken (its file held open as `fd`) as other programs must find it while
// the device is held: its time fresh, for tools that take an old lock for stale by its
// time alone, and back in place when another program removed it. A lock that another
// process placed meanwhile is left as it is, and `fd` closed.
enum class LockKept { Kept, PutBack, PlacedByAnother, NotPutBack };
LockKept KeepUucpLock(const std::string& devicePath, int& fd, pid_t& holder);

// Removes a lock file if it names this process: never another's, even when called for a
// lock that was not taken. Safe in a signal handler.
void ReleaseUucpLock(const char* path);

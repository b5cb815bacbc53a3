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
};

// The lock file of a device: /var/lock/LCK..<its path under /dev, '/' written '_'>
// (see UucpLockName).
std::string UucpLockPath(const std::string& devicePath);

// Takes the lock of a device, taking over a stale one (its process is gone): of any number
// of programs that try at once, exactly one takes it. A lock directory this user cannot
// write to gives NotPossible: the device can still be used, guarded by flock and
// TIOCEXCL alone.
UucpLock TakeUucpLock(const std::string& devicePath);

// Removes a lock file if it names this process: never another's, even when called for a
// lock that was not taken. Safe in a signal handler.
void ReleaseUucpLock(const char* path);

#include "uucp_lock.h"

#include "port_names.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char* const kLockDirectory = "/var/lock";

// The pid a lock file names (HDB format: ten ASCII digits, blank-padded, and a new line);
// 0 when it names none. Safe in a signal handler: system calls and plain arithmetic only.
pid_t LockHolder(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[32];
    const ssize_t n = ::read(fd, text, sizeof text);
    ::close(fd);
    long pid = 0;
    for (ssize_t i = 0; i < n; ++i) {
        if (text[i] >= '0' && text[i] <= '9' && pid < 100'000'000)
            pid = pid * 10 + (text[i] - '0');
        else if ((text[i] != ' ' && text[i] != '\t') || pid != 0)
            break;
    }
    return static_cast<pid_t>(pid);
}

bool ProcessExists(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

std::string UucpLockPath(const std::string& devicePath)
{
    return std::string(kLockDirectory) + "/" + UucpLockName(devicePath);
}

UucpLock TakeUucpLock(const std::string& devicePath)
{
    const std::string path = UucpLockPath(devicePath);
    // Two tries: the second after removing a stale lock.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            char text[16];
            const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
            const bool written = ::write(fd, text, length) == length;
            ::close(fd);
            if (!written) {
                ::unlink(path.c_str());
                return {UucpLock::Outcome::NotPossible, {}, 0};
            }
            return {UucpLock::Outcome::Taken, path};
        }
        if (errno != EEXIST)
            return {UucpLock::Outcome::NotPossible, {}, 0};

        const pid_t holder = LockHolder(path.c_str());
        if (holder != 0 && ProcessExists(holder))
            return {UucpLock::Outcome::Held, path, holder};
        // Stale: the process that wrote it is gone (or it names none).
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return {UucpLock::Outcome::Held, path, holder};
    }
    return {UucpLock::Outcome::Held, path, 0};
}

void ReleaseUucpLock(const char* path)
{
    if (path && *path && LockHolder(path) == ::getpid())
        ::unlink(path);
}

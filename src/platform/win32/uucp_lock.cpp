#include "uucp_lock.h"

#include "port_names.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char* const kLockDirectory = "/var/lock";

// The pid a lock file names (HDB format: ten ASCII digits and a new line); 0 when it
// names none.
pid_t LockHolder(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[32] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    const long pid = n > 0 ? std::strtol(text, nullptr, 10) : 0;
    return pid > 0 ? static_cast<pid_t>(pid) : 0;
}

bool ProcessExists(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// Whether the lock file names this process. Safe in a signal handler: system calls and
// plain arithmetic only.
bool NamesThisProcess(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[32];
    const ssize_t n = ::read(fd, text, sizeof text);
    ::close(fd);
    long pid = 0;
    for (ssize_t i = 0; i < n; ++i) {
        if (text[i] >= '0' && text[i] <= '9' && pid < 100'000'000)
            pid = pid * 10 + (text[i] - '0');
        else if (text[i] != ' ' || pid != 0)
            break;
    }
    return pid != 0 && pid == ::getpid();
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

        const pid_t holder = LockHolder(path);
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
    if (path && *path && NamesThisProcess(path))
        ::unlink(path);
}

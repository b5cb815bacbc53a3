// SPDX-License-Identifier: MIT
// A lock file as another program may have left it, any bytes of any length: the port's
// lock is taken over when the file names no living process (or this one, which left it),
// and otherwise left as it is and reported held by the process it names.

#include "platform/win32/uucp_lock.h"
#include "lock_directory.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

// Lock files go to a directory of this process's own, never the machine's: made before
// libFuzzer starts its threads.
[[maybe_unused]] const std::string& lockDirectory = PrivateLockDirectory();

[[noreturn]] void Fail(const std::string& why)
{
    std::fprintf(stderr, "%s\n", why.c_str());
    std::abort();
}

// A device of this process's own (a plain file); its lock file in the process's own lock
// directory.
struct Device {
    std::string path = "/tmp/fiwo-fuzz-lock-" + std::to_string(::getpid());
    std::string lockFile;
    Device()
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            Fail("cannot make " + path);
        ::close(fd);
        lockFile = UucpLockPath(path);
    }
    ~Device()
    {
        ::unlink(lockFile.c_str());
        ::unlink(path.c_str());
    }
};

const Device& TheDevice()
{
    static const Device device;
    return device;
}

void Write(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        Fail("cannot write " + path);
    ::close(fd);
}

std::string Contents(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Device& device = TheDevice();
    const std::string left(reinterpret_cast<const char*>(data), size);
    Write(device.lockFile, left);

    const UucpLock lock = TakeUucpLock(device.path);
    switch (lock.outcome) {
    case UucpLock::Outcome::Taken: {
        char mine[16];
        std::snprintf(mine, sizeof mine, "%10d\n", static_cast<int>(::getpid()));
        if (Contents(device.lockFile).rfind(mine, 0) != 0)
            Fail("taken, but the lock file does not name this process first");
        ReleaseUucpLock(lock.path.c_str());
        ::close(lock.fd);
        if (::access(device.lockFile.c_str(), F_OK) == 0)
            Fail("released, but the lock file is still there");
        break;
    }
    case UucpLock::Outcome::Held:
        if (lock.holder <= 0 || (::kill(lock.holder, 0) != 0 && errno != EPERM))
            Fail("held by no living process: " + std::to_string(lock.holder));
        if (left.find(std::to_string(lock.holder)) == std::string::npos)
            Fail("held by a process the file does not name: " + std::to_string(lock.holder));
        if (Contents(device.lockFile) != left)
            Fail("a held lock was changed");
        ::unlink(device.lockFile.c_str());
        break;
    case UucpLock::Outcome::NotPossible:
        Fail("the lock directory refused the lock");
    }
    return 0;
}

// SPDX-License-Identifier: MIT
#include "lock_directory.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <stdexcept>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// Counts the entries of /proc/self/task, one per thread, leaving out "." and "..".
int Threads()
{
    int count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* task = ::readdir(tasks))
            count += task->d_name[0] != '.';
        ::closedir(tasks);
    }
    return count;
}

// The text must go in a single write, as the kernel takes a uid or gid map only once; a short
// write counts as a failure and throws.
void WriteProcFile(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0)
        ::close(fd);
    if (!written)
        throw std::runtime_error(std::string("cannot write ") + path);
}

// A mount namespace of this process's own: as root directly; otherwise inside a user
// namespace in which this user is itself and may mount.
void EnterPrivateMountNamespace()
{
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNS) != 0)
            throw std::runtime_error("cannot make a mount namespace of the tests' own (unshare)");
        return;
    }
    // Both ids are read before unshare: in the new user namespace they show as the overflow id
    // until the maps are written.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        throw std::runtime_error("the tests need root, or user namespaces, for a lock directory of their own");
    // Without privilege, the kernel refuses a gid_map until setgroups is denied, so this comes
    // before it.
    WriteProcFile("/proc/self/setgroups", "deny");
    // Id inside, id outside, length of the range: user 1000 writes "1000 1000 1".
    WriteProcFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
    WriteProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
}

}  // namespace

const std::string& PrivateLockDirectory()
{
    // The lambda runs once for the process; if it throws, the static stays unset and the next call
    // runs it again.
    static const std::string directory = [] {
        // Unshare refuses a new user namespace to a process with several threads, and a mount
        // namespace entered by one thread would leave the others outside it.
        if (Threads() > 1)
            throw std::runtime_error("PrivateLockDirectory is first called after a thread was started");
        char machines[PATH_MAX];
        if (!::realpath("/var/lock", machines))
            throw std::runtime_error("there is no /var/lock");
        EnterPrivateMountNamespace();
        // Nothing mounted here reaches the machine's namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("fiwo-test-locks", machines, "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=1777") != 0)
            throw std::runtime_error(std::string("cannot mount a lock directory of the tests' own on ") + machines);
        return std::string("/var/lock");
    }();
    return directory;
}

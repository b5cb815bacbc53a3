// SPDX-License-Identifier: MIT
// The system calls this layer makes, in one place, so that a test can make any of them
// fail.
//
// The program's library calls the system directly: each of these is an inline call of
// its namesake and compiles to the same code. The library built for the tests
// (fiwo_win32_faults, with FIWO_SYSTEM_CALL_FAULTS) compiles the same sources against
// the declarations below it, whose definitions (system_call_faults.cpp) first note the
// call's site and then ask whether the test wants this call to fail; see
// system_call_faults.h.
#pragma once

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace sys {

#ifndef FIWO_SYSTEM_CALL_FAULTS

inline int open(const char* path, int flags) { return ::open(path, flags); }
inline int open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
inline int close(int fd) { return ::close(fd); }
inline ssize_t read(int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); }
inline ssize_t write(int fd, const void* bytes, size_t size) { return ::write(fd, bytes, size); }
inline int poll(pollfd* fds, nfds_t count, int timeout) { return ::poll(fds, count, timeout); }
inline int ioctl(int fd, unsigned long request) { return ::ioctl(fd, request); }
inline int ioctl(int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); }
inline int tcgetattr(int fd, termios* settings) { return ::tcgetattr(fd, settings); }
inline int tcsetattr(int fd, int when, const termios* settings) { return ::tcsetattr(fd, when, settings); }
inline int tcflush(int fd, int queue) { return ::tcflush(fd, queue); }
inline int flock(int fd, int operation) { return ::flock(fd, operation); }
inline int fstat(int fd, struct stat* status) { return ::fstat(fd, status); }
inline int stat(const char* path, struct stat* status) { return ::stat(path, status); }
inline int lstat(const char* path, struct stat* status) { return ::lstat(path, status); }
inline int linkat(int fromDirectory, const char* from, int toDirectory, const char* to, int flags)
{
    return ::linkat(fromDirectory, from, toDirectory, to, flags);
}
inline int unlink(const char* path) { return ::unlink(path); }
inline int kill(pid_t pid, int signal) { return ::kill(pid, signal); }
inline char* realpath(const char* path, char* resolved) { return ::realpath(path, resolved); }
inline int fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
inline int futimens(int fd, const timespec* times) { return ::futimens(fd, times); }

#else

// Where a call is made from, as the compiler gives it at the call (GCC and clang alike,
// which std::source_location is not in clang 14): the seam tells the calls of one kind
// apart by it.
struct Site {
    const char* file;
    unsigned line;
    const char* function;

    static constexpr Site Here(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
                               const char* function = __builtin_FUNCTION())
    {
        return {file, line, function};
    }
};

int open(const char* path, int flags, mode_t mode = 0, Site site = Site::Here());
int close(int fd, Site site = Site::Here());
ssize_t read(int fd, void* buffer, size_t size, Site site = Site::Here());
ssize_t write(int fd, const void* bytes, size_t size, Site site = Site::Here());
int poll(pollfd* fds, nfds_t count, int timeout, Site site = Site::Here());
int ioctl(int fd, unsigned long request, void* argument = nullptr, Site site = Site::Here());
int tcgetattr(int fd, termios* settings, Site site = Site::Here());
int tcsetattr(int fd, int when, const termios* settings, Site site = Site::Here());
int tcflush(int fd, int queue, Site site = Site::Here());
int flock(int fd, int operation, Site site = Site::Here());
int fstat(int fd, struct stat* status, Site site = Site::Here());
int stat(const char* path, struct stat* status, Site site = Site::Here());
int lstat(const char* path, struct stat* status, Site site = Site::Here());
int linkat(int fromDirectory, const char* from, int toDirectory, const char* to, int flags,
           Site site = Site::Here());
int unlink(const char* path, Site site = Site::Here());
int kill(pid_t pid, int signal, Site site = Site::Here());
char* realpath(const char* path, char* resolved, Site site = Site::Here());
int fchmod(int fd, mode_t mode, Site site = Site::Here());
int futimens(int fd, const timespec* times, Site site = Site::Here());

#endif

}  // namespace sys

// SPDX-License-Identifier: MIT
#include "terminal_user.h"

#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

TerminalUser::TerminalUser(const std::string& path, Use use)
{
    int ready[2];
    if (::pipe(ready) != 0)
        throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
        // Nothing of this process's own goes with it: a master side it inherited would
        // make it the pair's maker.
        ::close(ready[0]);
        ::close_range(3, static_cast<unsigned>(ready[1]) - 1, 0);
        ::close_range(static_cast<unsigned>(ready[1]) + 1, ~0U, 0);
        char took = 'n';
        if (use == Use::ControllingTerminal) {
            // A new session's leader takes the first terminal it opens without O_NOCTTY.
            const int fd = ::setsid() >= 0 ? ::open(path.c_str(), O_RDWR) : -1;
            if (fd >= 0 && ::ioctl(fd, TIOCSCTTY, 0) == 0 && ::close(fd) == 0)
                took = 'y';
        } else if (::open(path.c_str(), O_RDWR | O_NOCTTY) >= 0) {
            took = 'y';
        }
        (void)::write(ready[1], &took, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char took = 'n';
    ready_ = pid_ > 0 && ::read(ready[0], &took, 1) == 1 && took == 'y';
    ::close(ready[0]);
}

TerminalUser::~TerminalUser()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

const char* NameOf(TerminalUser::Use use)
{
    return use == TerminalUser::Use::ControllingTerminal ? "a session's controlling terminal"
                                                         : "a terminal another process holds open";
}

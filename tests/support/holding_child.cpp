// SPDX-License-Identifier: MIT
#include "holding_child.h"

#include <csignal>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

HoldingChild::HoldingChild(const std::function<bool()>& take)
{
    int report[2];
    if (::pipe(report) != 0)
        throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
        // Nothing of this process's own goes with it: a master side of a pseudo-terminal
        // it inherited would make it that terminal's maker.
        ::close(report[0]);
        ::close_range(3, static_cast<unsigned>(report[1]) - 1, 0);
        ::close_range(static_cast<unsigned>(report[1]) + 1, ~0U, 0);
        const char took = take() ? 'y' : 'n';
        (void)::write(report[1], &took, 1);
        for (;;)
            ::pause();
    }
    ::close(report[1]);
    char took = 'n';
    took_ = pid_ > 0 && ::read(report[0], &took, 1) == 1 && took == 'y';
    ::close(report[0]);
}

HoldingChild::~HoldingChild()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

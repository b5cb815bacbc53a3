// SPDX-License-Identifier: MIT
#include "held_output.h"

#include "system_calls.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>

namespace {
// How often a wait for the driver to send what it holds looks again.
constexpr timespec kDrainCheck{0, 10'000'000};
}  // namespace

int OutputQueued(int fd)
{
    int queued = 0;
    return sys::ioctl(fd, TIOCOUTQ, &queued) == 0 ? queued : 0;
}

void LetOutputDrain(int fd)
{
    using Clock = std::chrono::steady_clock;
    int queued = OutputQueued(fd);
    Clock::time_point lastTaken = Clock::now();
    while (queued > 0) {
        if (Clock::now() - lastTaken >= kWriteStall) {
            sys::tcflush(fd, TCOFLUSH);
            return;
        }
        ::nanosleep(&kDrainCheck, nullptr);
        const int now = OutputQueued(fd);
        if (now < queued)
            lastTaken = Clock::now();
        queued = now;
    }
}

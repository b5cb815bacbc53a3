// SPDX-License-Identifier: MIT
#include "held_output.h"

#include "line_pace.h"
#include "system_calls.h"

#include <chrono>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait for the driver or the hardware to send what it holds looks again.
constexpr timespec kDrainCheck{0, 10'000'000};
// A UART's or an adapter's own buffer holds at most a few hundred bytes: 256 take 133 ms
// at 19200 bit/s.
constexpr auto kTransmitterWait = std::chrono::milliseconds(500);

}  // namespace

int OutputQueued(int fd)
{
    int queued = 0;
    return sys::ioctl(fd, TIOCOUTQ, &queued) == 0 ? queued : 0;
}

int LetOutputDrain(int fd)
{
    int queued = OutputQueued(fd);
    Clock::time_point lastFall = Clock::now();
    while (queued > 0) {
        if (Clock::now() - lastFall >= line_pace::kClosingStall) {
            sys::tcflush(fd, TCOFLUSH);
            return OutputQueued(fd);
        }
        ::nanosleep(&kDrainCheck, nullptr);
        const int now = OutputQueued(fd);
        if (now < queued)
            lastFall = Clock::now();
        queued = now;
    }
    return 0;
}

void WaitForTransmitter(int fd)
{
    const Clock::time_point end = Clock::now() + kTransmitterWait;
    unsigned int status = 0;
    while (sys::ioctl(fd, TIOCSERGETLSR, &status) == 0 && !(status & TIOCSER_TEMT) && Clock::now() < end)
        ::nanosleep(&kDrainCheck, nullptr);
}

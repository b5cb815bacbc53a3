// SPDX-License-Identifier: MIT
#include "held_output.h"

#include "line_pace.h"
#include "system_calls.h"

#include <algorithm>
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
// A cancelled USB transfer ends within a few milliseconds.
constexpr auto kDiscardWait = std::chrono::milliseconds(100);
constexpr timespec kDiscardCheck{0, 2'000'000};

}  // namespace

int OutputQueued(int fd)
{
    int queued = 0;
    return sys::ioctl(fd, TIOCOUTQ, &queued) == 0 ? queued : 0;
}

int DiscardOutput(int fd)
{
    sys::tcflush(fd, TCOFLUSH);
    const Clock::time_point end = Clock::now() + kDiscardWait;
    int left = OutputQueued(fd);
    while (left > 0 && Clock::now() < end) {
        ::nanosleep(&kDiscardCheck, nullptr);
        left = OutputQueued(fd);
    }
    return left;
}

DrainedOutput LetOutputDrain(int fd, Clock::duration stall)
{
    int queued = OutputQueued(fd);
    Clock::time_point lastFall = Clock::now();
    while (queued > 0) {
        if (Clock::now() - lastFall >= stall) {
            const int left = DiscardOutput(fd);
            return {std::max(queued - left, 0), left};
        }
        ::nanosleep(&kDrainCheck, nullptr);
        const int now = OutputQueued(fd);
        if (now < queued)
            lastFall = Clock::now();
        queued = now;
    }
    return {};
}

bool TransmitterBusy(int fd)
{
    unsigned int status = 0;
    return sys::ioctl(fd, TIOCSERGETLSR, &status) == 0 && !(status & TIOCSER_TEMT);
}

void WaitForTransmitter(int fd)
{
    const Clock::time_point end = Clock::now() + kTransmitterWait;
    unsigned int status = 0;
    while (sys::ioctl(fd, TIOCSERGETLSR, &status) == 0 && !(status & TIOCSER_TEMT) && Clock::now() < end)
        ::nanosleep(&kDrainCheck, nullptr);
}

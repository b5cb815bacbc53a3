// SPDX-License-Identifier: MIT
#include "pty_pair.h"

#include "lock_directory.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

PtyPair::PtyPair()
{
    PrivateLockDirectory();  // before the program under test takes a lock
    // Close-on-exec keeps the master out of programs the test starts; a copy held there would keep
    // the line up after HangUp.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        throw std::runtime_error("no pseudo-terminal");
    slavePath_ = ::ptsname(master_);
    // While this is open, a read on the master does not fail for want of an opener on the slave
    // side. It is opened before the program can set the exclusive flag, which would refuse later
    // opens to an ordinary user.
    observer_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (observer_ < 0)
        throw std::runtime_error("cannot open " + slavePath_);
}

PtyPair::~PtyPair()
{
    if (observer_ >= 0)
        ::close(observer_);
    if (master_ >= 0)
        ::close(master_);
}

void PtyPair::Send(const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("the master side cannot write");
        // A write may take only part: if 4 of 10 bytes went, the next one offers the other 6.
        done += static_cast<std::size_t>(n);
    }
}

std::string PtyPair::Receive(std::size_t count, std::chrono::milliseconds timeout)
{
    std::string received;
    // One deadline covers all the reads, so bytes that trickle in do not extend it.
    const auto end = Clock::now() + timeout;
    while (received.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        // Less than a whole millisecond left counts as 0 and ends the wait; a negative value must
        // not reach poll, which would then wait without limit.
        if (left.count() <= 0)
            break;
        pollfd ready{master_, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check above.
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, count - received.size()));
        // End of file or an error ends the wait early, with what came so far returned.
        if (n <= 0)
            break;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    return received;
}

std::string PtyPair::ReceiveFor(std::chrono::milliseconds time)
{
    // The largest std::size_t as the count, so that the time, or a failed read, ends the call.
    return Receive(static_cast<std::size_t>(-1), time);
}

std::size_t PtyPair::Queued() const
{
    int queued = 0;
    // Asks how much waits without reading it, so the program's input stays in place; a failed
    // query counts as 0.
    return ::ioctl(observer_, FIONREAD, &queued) == 0 ? static_cast<std::size_t>(queued) : 0;
}

bool PtyPair::SendAndWait(const std::string& bytes)
{
    // Taken before sending, so that bytes already waiting are not mistaken for the new ones: with
    // 3 queued and 5 sent, it waits for 8. A program that drains the queue meanwhile can keep the
    // total from being reached, which gives false.
    const std::size_t before = Queued();
    Send(bytes);
    return WaitUntilQueued(before + bytes.size());
}

bool PtyPair::WaitUntilQueued(std::size_t count, std::chrono::milliseconds timeout)
{
    const auto end = Clock::now() + timeout;
    for (;;) {
        // Looked at before the deadline, so even a timeout of 0 checks the queue once.
        if (Queued() >= count)
            return true;
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

termios PtyPair::SlaveSettings() const
{
    termios settings{};
    if (::tcgetattr(observer_, &settings) != 0)
        throw std::runtime_error("cannot read the slave side's settings");
    return settings;
}

void PtyPair::SetSlaveSettings(const termios& settings)
{
    if (::tcsetattr(observer_, TCSANOW, &settings) != 0)
        throw std::runtime_error("cannot set the slave side's settings");
}

bool PtyPair::SlaveIsExclusive() const
{
    // The flag belongs to the terminal, not to a descriptor, so the observer sees what the program
    // set through its own.
    int exclusive = 0;
    if (::ioctl(observer_, TIOCGEXCL, &exclusive) != 0)
        throw std::runtime_error("cannot read the slave side's exclusive flag");
    return exclusive != 0;
}

void PtyPair::HangUp()
{
    ::close(master_);
    // Keeps the destructor from closing this number again, when it may belong to another file.
    master_ = -1;
}

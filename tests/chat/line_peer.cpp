// SPDX-License-Identifier: MIT
#include "line_peer.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <unistd.h>

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {
// The most the slave side's line discipline holds: more waits in the driver's buffers.
constexpr std::size_t kTerminalQueue = 4095;
}  // namespace

LinePeer::LinePeer(bool ready)
{
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master_ < 0 || ::grantpt(master_) != 0)
        throw std::runtime_error("no pseudo-terminal");
    slavePath_ = ::ptsname(master_);
    if (ready)
        MakeReady();
    reader_ = std::thread([this] { ReadLoop(); });
}

LinePeer::~LinePeer()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    reader_.join();
    if (observer_ >= 0)
        ::close(observer_);
    if (master_ >= 0)
        ::close(master_);
}

void LinePeer::MakeReady()
{
    std::lock_guard lock(mutex_);
    if (observer_ >= 0 || master_ < 0)
        return;
    if (::unlockpt(master_) != 0)
        throw std::runtime_error("cannot unlock " + slavePath_);
    observer_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (observer_ < 0 || ::tcgetattr(observer_, &startSettings_) != 0)
        throw std::runtime_error("cannot open " + slavePath_);
    // A station at the far end of a cable hears no echo of what it sends, and the queue
    // counts bytes, not lines, also before the program sets the port's mode.
    startSettings_.c_lflag &= ~(ICANON | ECHO | ECHOE | ECHOK | ECHONL);
    if (::tcsetattr(observer_, TCSANOW, &startSettings_) != 0)
        throw std::runtime_error("cannot set " + slavePath_);
}

void LinePeer::SetReading(Reading reading)
{
    {
        std::lock_guard lock(mutex_);
        reading_ = reading;
    }
    changed_.notify_all();
}

LinePeer::Reading LinePeer::CurrentReading() const
{
    std::lock_guard lock(mutex_);
    return reading_;
}

void LinePeer::SetSlowSteps(std::size_t bytes, std::chrono::milliseconds pause)
{
    std::lock_guard lock(mutex_);
    stepBytes_ = bytes;
    stepPause_ = pause;
}

std::size_t LinePeer::Queued() const
{
    int queued = 0;
    return ::ioctl(observer_, FIONREAD, &queued) == 0 ? static_cast<std::size_t>(queued) : 0;
}

std::size_t LinePeer::Write(const std::string& bytes)
{
    std::lock_guard lock(mutex_);
    if (master_ < 0 || observer_ < 0)
        return 0;
    const std::size_t before = Queued();
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    // Once they wait in the queue, the program's next drain finds them.
    const std::size_t expected = std::min(before + done, kTerminalQueue);
    const auto end = Clock::now() + 500ms;
    while (Queued() < expected && Clock::now() < end)
        std::this_thread::sleep_for(1ms);
    return done;
}

std::size_t LinePeer::ReadAvailable(std::size_t most)
{
    std::size_t taken = 0;
    char buffer[4096];
    while (master_ >= 0 && taken < most) {
        const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, most - taken));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;  // EAGAIN: nothing more now; EIO: nobody holds the slave side
        read_.append(buffer, static_cast<std::size_t>(n));
        taken += static_cast<std::size_t>(n);
    }
    return taken;
}

void LinePeer::ReadLoop()
{
    Clock::time_point nextStep = Clock::now();
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (master_ >= 0 && reading_ == Reading::All) {
            const int fd = master_;
            polling_ = true;
            lock.unlock();
            pollfd ready{fd, POLLIN, 0};
            ::poll(&ready, 1, 20);
            lock.lock();
            polling_ = false;
            changed_.notify_all();
            if (ReadAvailable(static_cast<std::size_t>(-1)) == 0)
                changed_.wait_for(lock, 5ms);  // a slave side nobody holds polls as ready
            nextStep = Clock::now();
            continue;
        }
        if (master_ >= 0 && reading_ == Reading::SlowSteps && Clock::now() >= nextStep) {
            if (ReadAvailable(stepBytes_) > 0)
                nextStep = Clock::now() + stepPause_;
        }
        changed_.wait_for(lock, 20ms);
    }
}

std::string LinePeer::Read() const
{
    std::lock_guard lock(mutex_);
    return read_;
}

std::string LinePeer::ReadEverything(std::chrono::milliseconds quiet)
{
    std::unique_lock lock(mutex_);
    auto lastByte = Clock::now();
    while (master_ >= 0 && Clock::now() - lastByte < quiet) {
        if (ReadAvailable(static_cast<std::size_t>(-1)) > 0)
            lastByte = Clock::now();
        lock.unlock();
        std::this_thread::sleep_for(5ms);
        lock.lock();
    }
    return read_;
}

void LinePeer::HangUp()
{
    ReadEverything();
    std::unique_lock lock(mutex_);
    // Not while the reading thread waits in poll() on the master side: the poll holds the
    // file, and the close would take effect only when it returns. Until then the program
    // could still hand the line bytes that nobody reads, or open it again.
    changed_.wait(lock, [this] { return !polling_; });
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
}

termios LinePeer::SlaveSettings() const
{
    termios settings{};
    if (::tcgetattr(observer_, &settings) != 0)
        throw std::runtime_error("cannot read the settings of " + slavePath_);
    return settings;
}

bool LinePeer::SlaveIsExclusive() const
{
    int exclusive = 0;
    if (::ioctl(observer_, TIOCGEXCL, &exclusive) != 0)
        throw std::runtime_error("cannot read the exclusive flag of " + slavePath_);
    return exclusive != 0;
}

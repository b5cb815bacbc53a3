// SPDX-License-Identifier: MIT
// The serial calls on real pseudo-terminals: exclusive use against this and other
// processes, what an open leaves behind, writes that wait and writes that go on, and the
// calls on a hung-up line.

#include "platform/win32/port_advice.h"
#include "platform/win32/port_names.h"
#include "platform/win32/win32_serial.h"
#include "platform/win32/uucp_lock.h"
#include "line_rate_reader.h"
#include "lock_directory.h"
#include "pty_pair.h"
#include "scoped_env.h"
#include "terminal_user.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <regex>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

using namespace std::chrono_literals;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

// Lock files go to a directory of this test's own, never the machine's.
[[maybe_unused]] const std::string& lockDirectory = PrivateLockDirectory();

HANDLE OpenCom1()
{
    return CreateFileA("COM1", GENERIC_ALL, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

std::string LockFileOf(const std::string& device)
{
    return UucpLockPath(device);
}

bool Exists(const std::string& path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

std::string Contents(const std::string& path)
{
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "r")) {
        char buffer[64];
        text.assign(buffer, std::fread(buffer, 1, sizeof buffer, file));
        std::fclose(file);
    }
    return text;
}

// A handle of COM1, closed when it goes whatever the test's outcome, so that a failed
// check leaves no port held and no lock file behind for the tests after it.
class Port {
public:
    Port() : handle_(OpenCom1()) {}
    ~Port() { Close(); }
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    HANDLE get() const { return handle_; }
    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    BOOL Close()
    {
        const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
        return handle != INVALID_HANDLE_VALUE && CloseHandle(handle);
    }

private:
    HANDLE handle_;
};

// A line said of a stalled write, its bound in seconds read out as `seconds` and shown as
// "N s": a line that counts nothing is judged by its own pace, which varies from run to run.
std::string StallBoundAsN(const std::string& said, int* seconds = nullptr)
{
    static const std::regex bound("showed no progress for ([0-9]+) s");
    std::smatch found;
    if (seconds && std::regex_search(said, found, bound))
        *seconds = std::stoi(found[1]);
    return std::regex_replace(said, bound, "showed no progress for N s");
}

// COM1 leads to a pseudo-terminal of the test's own, whose other end is the test's.
class OnPty : public testing::Test {
protected:
    PtyPair line;
    ScopedEnv port{"FIWO_COM1", line.SlavePath()};

    std::string LockFile() const { return LockFileOf(line.SlavePath()); }
};

std::string Pattern(std::size_t size, int step)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * step % 251);
    return bytes;
}

// Whether two terminal settings are the same in everything a program can set.
bool SameSettings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b) &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Whether another flock() user could take the device now.
bool FlockFree(const std::string& device)
{
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// Runs `child` in a forked process and gives its exit status code.
template <typename Body>
int InChildProcess(Body child)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(child());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A child process that opens COM1, writes a short text whole, starts a long one that the
// line takes only in part (nobody reads the other end), says so through a pipe and waits
// to be ended. A thread of its own idles beside, as a window's helper threads do: a signal
// may land on either. What it says on standard error is kept.
struct PortHoldingChild {
    static std::string Earlier() { return Pattern(6000, 5); }
    static std::string Text() { return Pattern(100 * 1024, 3); }
    pid_t pid = -1;
    int said = -1;  // the read end of its standard error

    PortHoldingChild()
    {
        int ready[2], errors[2];
        if (::pipe(ready) != 0 || ::pipe(errors) != 0)
            throw std::runtime_error("pipe");
        pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            ::close(errors[0]);
            ::dup2(errors[1], STDERR_FILENO);
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);  // a crash's signal leaves no core file behind
            std::thread([] {
                for (;;)
                    ::pause();
            }).detach();
            const HANDLE port = OpenCom1();
            const std::string earlier = Earlier();
            static const std::string text = Text();
            static OVERLAPPED overlapped{};
            const bool going = port != INVALID_HANDLE_VALUE &&
                               WriteFile(port, earlier.data(), static_cast<DWORD>(earlier.size()), nullptr, nullptr) &&
                               !WriteFile(port, text.data(), static_cast<DWORD>(text.size()), nullptr, &overlapped) &&
                               GetLastError() == ERROR_IO_PENDING;
            const char opened = going ? 'y' : 'n';
            (void)::write(ready[1], &opened, 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        ::close(errors[1]);
        said = errors[0];
        char opened = 'n';
        if (::read(ready[0], &opened, 1) != 1 || opened != 'y')
            throw std::runtime_error("the child could not open the port and start a text");
        ::close(ready[0]);
    }
    ~PortHoldingChild() { ::close(said); }
    PortHoldingChild(const PortHoldingChild&) = delete;
    PortHoldingChild& operator=(const PortHoldingChild&) = delete;

    // Waits for the child to end; gives the signal that ended it.
    int Ended()
    {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }

    // Ends the child with the signal and waits for it; gives the signal that ended it.
    int End(int signal)
    {
        ::kill(pid, signal);
        return Ended();
    }

    // What it said on standard error, once it has ended.
    std::string Said() const
    {
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(said, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }
};

}  // namespace

TEST(PortNames, ComPortsLeadToDevices)
{
    {
        ScopedEnv unset1("FIWO_COM1");
        ScopedEnv unset3("FIWO_COM3");
        EXPECT_EQ(DevicePathOfPort("COM1"), "/dev/ttyS0");
        EXPECT_EQ(DevicePathOfPort("COM3"), "/dev/ttyS2");
        {
            ScopedEnv adapter("FIWO_COM1", "/dev/ttyUSB0");
            EXPECT_EQ(DevicePathOfPort("COM1"), "/dev/ttyUSB0");
            EXPECT_EQ(DevicePathOfPort("COM3"), "/dev/ttyS2");
        }
        {
            ScopedEnv empty("FIWO_COM1", "");
            EXPECT_EQ(DevicePathOfPort("COM1"), "/dev/ttyS0");
        }
    }
    for (const char* notAPort : {"", "COM", "COM0", "COMx", "LPT1", "com1", "COM1 "})
        EXPECT_EQ(DevicePathOfPort(notAPort), std::nullopt) << notAPort;

    EXPECT_EQ(UucpLockName("/dev/ttyUSB0"), "LCK..ttyUSB0");
    EXPECT_EQ(UucpLockName("/dev/pts/7"), "LCK..pts_7") << "as minicom and Qt's serial port name it";
}

using ExclusiveUse = OnPty;

TEST_F(ExclusiveUse, AHeldPortRefusesEveryOtherOpenUntilClosed)
{
    Port first;
    ASSERT_TRUE(first.IsOpen());
    EXPECT_EQ(std::stol(Contents(LockFile())), ::getpid()) << "the lock file names its holder";
    EXPECT_EQ(Contents(LockFile()).find('\n'), 10u) << "ten digits and a new line first";
    EXPECT_TRUE(line.SlaveIsExclusive());
    EXPECT_FALSE(FlockFree(line.SlavePath()));

    // This process again, and another process, whoever runs them (root included).
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Port().IsOpen());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(line.SlavePath()), std::string::npos) << said;
    EXPECT_NE(said.find("in use"), std::string::npos) << said;
    EXPECT_EQ(InChildProcess([] { return OpenCom1() == INVALID_HANDLE_VALUE ? 0 : 1; }), 0);

    const HANDLE closed = first.get();
    ASSERT_TRUE(first.Close());
    EXPECT_FALSE(Exists(LockFile()));
    EXPECT_FALSE(line.SlaveIsExclusive());
    EXPECT_TRUE(FlockFree(line.SlavePath()));
    EXPECT_FALSE(CloseHandle(closed)) << "a closed handle is no longer a port";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    EXPECT_TRUE(Port().IsOpen());
}

TEST_F(ExclusiveUse, APortHeldByAnotherFlockUserIsRefused)
{
    const int other = ::open(line.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(Port().IsOpen());
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(Exists(LockFile())) << "a refused open leaves no lock file";
    ::close(other);
}

TEST_F(ExclusiveUse, ALockFileOfALivingProcessIsHonouredAndAStaleOneTakenOver)
{
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);

    struct Case {
        const char* name;
        pid_t holder;
        bool opens;
    };
    for (const Case& c : {Case{"living process", ::getppid(), false}, Case{"process gone", gone, true}}) {
        FILE* lock = std::fopen(LockFile().c_str(), "w");
        std::fprintf(lock, "%10d\n", static_cast<int>(c.holder));
        std::fclose(lock);

        testing::internal::CaptureStderr();
        Port port;
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(port.IsOpen(), c.opens) << c.name;
        if (c.opens) {
            EXPECT_EQ(std::stol(Contents(LockFile())), ::getpid()) << c.name;
        } else {
            EXPECT_NE(said.find(std::to_string(c.holder)), std::string::npos) << said;
            EXPECT_FALSE(line.SlaveIsExclusive()) << "a refused open leaves no flag";
            ::unlink(LockFile().c_str());
        }
    }
}

// Only a regular file at the lock's path is read as a lock: the lock directory is open to
// every user, and a FIFO there would freeze the open, a symbolic link would have a file
// of that user's choosing read as the lock. Anything else holds the port, and is named.
TEST_F(ExclusiveUse, SomethingOtherThanALockFileAtItsPathHoldsThePortWithoutFreezingTheOpen)
{
    const std::string lockFile = LockFile();
    const std::string elsewhere = lockFile + ".elsewhere";
    FILE* other = std::fopen(elsewhere.c_str(), "w");  // names a living process
    std::fprintf(other, "%10d\n", static_cast<int>(::getppid()));
    std::fclose(other);

    struct Case {
        const char* kind;
        std::function<int()> make;
    };
    for (const Case& c : {Case{"a FIFO", [&] { return ::mkfifo(lockFile.c_str(), 0666); }},
                          Case{"a symbolic link", [&] { return ::symlink(elsewhere.c_str(), lockFile.c_str()); }},
                          Case{"a directory", [&] { return ::mkdir(lockFile.c_str(), 0777); }}}) {
        ASSERT_EQ(c.make(), 0) << c.kind;
        testing::internal::CaptureStderr();
        auto opening = std::async(std::launch::async, [] { return Port().IsOpen(); });
        if (opening.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << c.kind << ": the open froze";
            const int writer = ::open(lockFile.c_str(), O_WRONLY | O_NONBLOCK);  // lets it go
            ::close(writer);
        }
        EXPECT_FALSE(opening.get()) << c.kind;
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(lockFile + " is " + c.kind + ", not a lock file"), std::string::npos) << said;
        EXPECT_FALSE(line.SlaveIsExclusive()) << c.kind << ": a refused open leaves no flag";
        struct stat node {};
        EXPECT_EQ(::lstat(lockFile.c_str(), &node), 0) << c.kind << ": left where it is";
        EXPECT_EQ(std::stol(Contents(elsewhere)), ::getppid()) << c.kind << ": the file it leads to is untouched";
        ::unlink(lockFile.c_str());
        ::rmdir(lockFile.c_str());
    }
    ::unlink(elsewhere.c_str());
}

// Every signal that ends the process by default gives the port back, during a send too:
// its settings, its exclusive flag and its lock file. A text handed over earlier arrives
// whole; of the one going out, what the driver was handed may still arrive, as a
// pseudo-terminal keeps it, and nothing more, and standard error says how much, as
// unchecking the box does.
TEST(ProcessEnd, ReleasesWhatTheOpenTookOrLeavesAStaleLock)
{
    struct Case {
        const char* name;
        int signal;
        bool released;
    };
    std::vector<Case> cases = {
        {"SIGTERM", SIGTERM, true}, {"SIGINT", SIGINT, true},     {"SIGHUP", SIGHUP, true},
        {"SIGQUIT", SIGQUIT, true}, {"SIGABRT", SIGABRT, true},   {"SIGUSR1", SIGUSR1, true},
        {"SIGUSR2", SIGUSR2, true}, {"SIGALRM", SIGALRM, true},   {"SIGPIPE", SIGPIPE, true},
        {"SIGXCPU", SIGXCPU, true}, {"SIGRTMIN", SIGRTMIN, true}, {"SIGKILL", SIGKILL, false},
    };
    if (!kSanitized) {  // the sanitizers handle a crash's signals themselves, with a report
        for (const Case& crash : {Case{"SIGSEGV", SIGSEGV, true}, Case{"SIGBUS", SIGBUS, true},
                                  Case{"SIGFPE", SIGFPE, true}, Case{"SIGILL", SIGILL, true}})
            cases.push_back(crash);
    }
    for (const Case& c : cases) {
        PtyPair line;
        ScopedEnv port("FIWO_COM1", line.SlavePath());
        const std::string lockFile = LockFileOf(line.SlavePath());
        const termios before = line.SlaveSettings();

        PortHoldingChild child;
        EXPECT_TRUE(Exists(lockFile)) << c.name;
        EXPECT_FALSE(SameSettings(line.SlaveSettings(), before)) << c.name << ": the open made it raw";
        EXPECT_EQ(child.End(c.signal), c.signal) << c.name << ": the signal still ends the process";
        EXPECT_EQ(Exists(lockFile), !c.released) << c.name;
        if (c.released) {
            EXPECT_FALSE(line.SlaveIsExclusive()) << c.name;
            EXPECT_TRUE(SameSettings(line.SlaveSettings(), before)) << c.name << ": the settings are back";
        }
        const std::string received = line.ReceiveFor(300ms);
        const std::string earlier = PortHoldingChild::Earlier();
        ASSERT_GE(received.size(), earlier.size()) << c.name;
        EXPECT_TRUE(received.substr(0, earlier.size()) == earlier) << c.name << ": the earlier text whole";
        const std::string part = received.substr(earlier.size());
        EXPECT_LT(part.size(), PortHoldingChild::Text().size()) << c.name;
        EXPECT_TRUE(part == PortHoldingChild::Text().substr(0, part.size())) << c.name << ": then a part of the later";
        EXPECT_EQ(child.Said(), c.released ? "COM1: stopped writing a text to " + line.SlavePath() + "; " +
                                                 std::to_string(part.size()) +
                                                 " bytes of it were handed over and may still arrive\n"
                                           : "")
            << c.name << ": exactly the bytes said";

        EXPECT_TRUE(Port().IsOpen()) << c.name << ": the port is free again";
        EXPECT_FALSE(Exists(lockFile)) << c.name;
    }
}

TEST(ProcessEnd, ASignalOnAnyThreadAtAnyMomentOfAnOpenOrACloseLeavesThePortFree)
{
    PtyPair line;
    ScopedEnv port("FIWO_COM1", line.SlavePath());
    const termios before = line.SlaveSettings();
    std::mt19937 random(20261216);
    for (int round = 0; round < 40; ++round) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            // A thread that opens and closes the port without pause: the signal lands on it
            // at whatever point of an open or a close it has reached.
            std::thread churn([&] {
                const pid_t thread = static_cast<pid_t>(::syscall(SYS_gettid));
                (void)::write(ready[1], &thread, sizeof thread);
                for (;;)
                    if (HANDLE handle = OpenCom1(); handle != INVALID_HANDLE_VALUE)
                        CloseHandle(handle);
            });
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        pid_t thread = 0;
        ASSERT_EQ(::read(ready[0], &thread, sizeof thread), static_cast<ssize_t>(sizeof thread));
        ::close(ready[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 20000));
        ::syscall(SYS_tgkill, child, thread, SIGTERM);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
            << "round " << round << ": ended by " << (WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "exit");
        EXPECT_FALSE(line.SlaveIsExclusive()) << "round " << round;
        EXPECT_TRUE(SameSettings(line.SlaveSettings(), before)) << "round " << round;
        EXPECT_TRUE(Port().IsOpen()) << "round " << round << ": the port is free again";
    }
}

// A second signal soon after the first (a shell and the kernel both send SIGHUP when a
// terminal closes) lands on another thread while the first one's handler gives the port
// back: it waits for it, and the process then ends by its signal.
TEST(ProcessEnd, ASecondSignalDuringTheReleaseWaitsForIt)
{
    PtyPair line;
    ScopedEnv port("FIWO_COM1", line.SlavePath());
    const std::string lockFile = LockFileOf(line.SlavePath());
    const termios before = line.SlaveSettings();
    std::mt19937 random(20261217);
    int leftBehind = 0;
    for (int round = 0; round < 30; ++round) {
        PortHoldingChild child;
        const auto gap = std::chrono::microseconds(50 + random() % 101);
        ::kill(child.pid, SIGHUP);
        for (const auto sent = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() - sent < gap;) {
        }
        ::kill(child.pid, SIGHUP);
        EXPECT_EQ(child.Ended(), SIGHUP) << "round " << round;
        const bool left = Exists(lockFile) || line.SlaveIsExclusive() || !SameSettings(line.SlaveSettings(), before);
        leftBehind += left;
        EXPECT_FALSE(left) << "round " << round << ", the second signal " << gap.count() << " us after the first";
        line.ReceiveFor(50ms);
        ::unlink(lockFile.c_str());
    }
    std::printf("rounds that left the lock, the flag or the settings: %d of 30\n", leftBehind);
}

TEST(ProcessEnd, ANormalExitReleasesAnOpenPort)
{
    PtyPair line;
    ScopedEnv port("FIWO_COM1", line.SlavePath());
    const termios before = line.SlaveSettings();
    EXPECT_EQ(InChildProcess([] {
                  if (OpenCom1() == INVALID_HANDLE_VALUE)
                      return 1;
                  std::exit(0);
              }),
              0);
    EXPECT_FALSE(Exists(LockFileOf(line.SlavePath())));
    EXPECT_FALSE(line.SlaveIsExclusive());
    EXPECT_TRUE(SameSettings(line.SlaveSettings(), before));
}

TEST(OpenFailure, SaysWhichDeviceAndWhyOnOneLine)
{
    ScopedEnv port("FIWO_COM1", "/dev/fiwo-no-such-port");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Port().IsOpen());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "COM1: cannot open /dev/fiwo-no-such-port: No such file or directory; " + PresentPortsAdvice() +
                        "\n")
        << "and which ports there are";
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}

using OpenedPort = OnPty;

TEST_F(OpenedPort, IsRawAndKeepsTheCharacterFormat)
{
    termios before = line.SlaveSettings();
    before.c_cflag |= CSTOPB | CRTSCTS;
    before.c_iflag |= IXON | ICRNL | ISTRIP;
    line.SetSlaveSettings(before);

    Port port;
    ASSERT_TRUE(port.IsOpen());
    const termios after = line.SlaveSettings();
    EXPECT_EQ(after.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), before.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS));
    EXPECT_EQ(after.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(after.c_oflag & OPOST, 0u);

    DCB block{};
    ASSERT_TRUE(GetCommState(port.get(), &block));
    EXPECT_EQ(block.StopBits, TWOSTOPBITS);
    EXPECT_EQ(block.fOutxCtsFlow, 1u);
    EXPECT_EQ(block.fOutX, 0u);
    EXPECT_EQ(block.ByteSize, 8);

    block.BaudRate = 12345;
    EXPECT_FALSE(SetCommState(port.get(), &block)) << "a rate no terminal has";
}

TEST_F(OpenedPort, IsGivenBackWithTheSettingsItHadBeforeTheOpen)
{
    termios before = line.SlaveSettings();
    cfsetispeed(&before, B9600);
    cfsetospeed(&before, B9600);
    before.c_lflag |= ICANON | ECHO;
    before.c_iflag |= ICRNL;
    line.SetSlaveSettings(before);
    before = line.SlaveSettings();

    Port port;
    ASSERT_TRUE(port.IsOpen());
    DCB block{};
    ASSERT_TRUE(GetCommState(port.get(), &block));
    block.BaudRate = 19200;
    ASSERT_TRUE(SetCommState(port.get(), &block));
    ASSERT_FALSE(SameSettings(line.SlaveSettings(), before));
    ASSERT_TRUE(port.Close());
    EXPECT_TRUE(SameSettings(line.SlaveSettings(), before));
}

TEST_F(OnPty, AHungUpLineFailsQueriesAndWritesAndReadsGiveNothing)
{
    Port port;
    ASSERT_TRUE(port.IsOpen());
    line.HangUp();

    COMSTAT status{};
    status.cbInQue = 99;
    DWORD errors = 0;
    EXPECT_FALSE(ClearCommError(port.get(), &errors, &status));
    DWORD written = 99;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(WriteFile(port.get(), "hi", 2, &written, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_REMOVED);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "COM1: cannot write to " + line.SlavePath() + ": Input/output error\n");
    EXPECT_EQ(written, 0u);
    char byte;
    DWORD read = 99;
    ReadFile(port.get(), &byte, 1, &read, nullptr);
    EXPECT_EQ(read, 0u);
    EXPECT_TRUE(port.Close());
}

using Writing = OnPty;

TEST_F(Writing, EveryByteIsHandedOverAcrossPartialWrites)
{
    Port port;
    ASSERT_TRUE(port.IsOpen());
    const std::string text = Pattern(300 * 1024, 7);
    std::string received;
    std::thread otherStation([&] { received = line.Receive(text.size(), 20s); });
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(port.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    otherStation.join();
    EXPECT_EQ(written, text.size());
    EXPECT_TRUE(received == text);
}

TEST_F(Writing, AStalledWriteFailsOnceTheLineTakesNoByteForSecondsAndNoMoreOfItGoesOutLater)
{
    // Nobody reads the other end: the line fills and then takes nothing.
    Port port;
    ASSERT_TRUE(port.IsOpen());
    const std::string text = Pattern(100 * 1024, 3);
    DWORD written = 0;
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(WriteFile(port.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    int bound = 0;
    EXPECT_EQ(StallBoundAsN(testing::internal::GetCapturedStderr(), &bound),
              "COM1: cannot write to " + line.SlavePath() + ": the line showed no progress for N s; " +
                  std::to_string(written) + " bytes of it were handed over and may still arrive\n");
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, text.size());
    EXPECT_GE(bound, 3) << "a pseudo-terminal's line has at least 3 s to take a byte";
    EXPECT_GE(took, std::chrono::seconds(bound)) << "it had the time it says";
    EXPECT_LT(took, 31s) << "the write ended within the longest bound";

    // A pseudo-terminal's flush would empty what the other side has not read, earlier
    // texts too: what it was handed stays, as said, and nothing more goes out.
    EXPECT_TRUE(line.ReceiveFor(500ms) == text.substr(0, written));
    EXPECT_TRUE(WriteFile(port.get(), "next", 4, nullptr, nullptr));
    EXPECT_EQ(line.ReceiveFor(300ms), "next");
}

TEST_F(Writing, ALongWriteGoesOutWholeWhileTheLineKeepsTakingBytes)
{
    Port port;
    ASSERT_TRUE(port.IsOpen());
    // More than the line holds, read at 19200 bit/s: the write lasts longer than the bound.
    const std::string text = Pattern(30000, 13);
    LineRateReader otherStation(line, text.size());
    DWORD written = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(WriteFile(port.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string received = otherStation.Finish();
    EXPECT_EQ(written, text.size());
    EXPECT_GT(took, 3s) << "the case this test is about: a write longer than the bound";
    EXPECT_TRUE(received == text) << "whole and in order, " << received.size() << " bytes";
}

// The window's way to write: the call hands over what the driver takes and returns; the
// rest goes on each time the result is asked for.
TEST_F(Writing, AnOverlappedWriteReturnsAtOnceAndGoesOnWhenAsked)
{
    Port port;
    ASSERT_TRUE(port.IsOpen());
    OVERLAPPED overlapped{};
    EXPECT_TRUE(WriteFile(port.get(), "ahoj", 4, nullptr, &overlapped)) << "a short text is taken at once";
    EXPECT_EQ(overlapped.InternalHigh, 4u);
    EXPECT_EQ(line.Receive(4), "ahoj");

    const std::string text = Pattern(200 * 1024, 11);  // more than the line holds
    overlapped = {};
    EXPECT_FALSE(WriteFile(port.get(), text.data(), static_cast<DWORD>(text.size()), nullptr, &overlapped));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    DWORD taken = 0;
    EXPECT_FALSE(GetOverlappedResult(port.get(), &overlapped, &taken, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
    EXPECT_GT(taken, 0u);
    EXPECT_LT(taken, text.size());
    EXPECT_FALSE(WriteFile(port.get(), "x", 1, nullptr, nullptr)) << "one write at a time";
    EXPECT_EQ(GetLastError(), ERROR_BUSY);

    std::string received;
    std::thread otherStation([&] { received = line.Receive(text.size(), 20s); });
    BOOL done = FALSE;
    for (auto end = std::chrono::steady_clock::now() + 20s; !done && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(5ms);
        done = GetOverlappedResult(port.get(), &overlapped, &taken, FALSE);
        if (!done) {
            ASSERT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
        }
    }
    otherStation.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(taken, text.size());
    EXPECT_TRUE(received == text) << received.size() << " bytes arrived";
}

// A text that fails, or is cancelled or closed, never takes an earlier text's bytes with it:
// the earlier text was handed over whole (and logged as sent), and the other end, reading
// only later, gets it whole, then at most what was handed over of the later one, as said.
TEST_F(Writing, AnOverlappedWriteThatEndsEarlyKeepsEarlierTextsAndSaysWhatMayStillArrive)
{
    enum class End { Stall, Cancel, Close };
    struct Case {
        const char* name;
        End end;
        DWORD error;
        std::string said;  // after "COM1: "
    };
    const std::string device = line.SlavePath();
    const Case cases[] = {
        {"stalled", End::Stall, ERROR_TIMEOUT, "cannot write to " + device + ": the line showed no progress for N s; "},
        {"cancelled", End::Cancel, ERROR_OPERATION_ABORTED, "stopped writing a text to " + device + "; "},
        {"closed", End::Close, ERROR_OPERATION_ABORTED, "stopped writing a text to " + device + "; "},
    };
    for (const Case& c : cases) {
        Port port;
        ASSERT_TRUE(port.IsOpen()) << c.name;
        const std::string earlier = Pattern(6000, 5);
        const std::string later = Pattern(100 * 1024, 7);
        ASSERT_TRUE(WriteFile(port.get(), earlier.data(), static_cast<DWORD>(earlier.size()), nullptr, nullptr));
        OVERLAPPED overlapped{};
        ASSERT_FALSE(WriteFile(port.get(), later.data(), static_cast<DWORD>(later.size()), nullptr, &overlapped));
        testing::internal::CaptureStderr();
        DWORD taken = 0;
        if (c.end == End::Cancel) {
            EXPECT_TRUE(CancelIo(port.get())) << c.name;
        } else if (c.end == End::Close) {
            EXPECT_TRUE(port.Close()) << c.name;
        } else {
            while (!GetOverlappedResult(port.get(), &overlapped, &taken, FALSE) &&
                   GetLastError() == ERROR_IO_INCOMPLETE)
                std::this_thread::sleep_for(50ms);
        }
        EXPECT_EQ(overlapped.Internal, c.error) << c.name;
        const DWORD handedOver = overlapped.InternalHigh;
        EXPECT_GT(handedOver, 0u) << c.name;
        EXPECT_EQ(StallBoundAsN(testing::internal::GetCapturedStderr()),
                  "COM1: " + c.said + std::to_string(handedOver) + " bytes of it were handed over and may still arrive\n")
            << c.name;
        const std::string received = line.ReceiveFor(500ms);
        EXPECT_TRUE(received == earlier + later.substr(0, handedOver))
            << c.name << ": " << received.size() << " bytes arrived, of " << earlier.size() << " + " << handedOver;
        if (c.end != End::Close) {
            EXPECT_FALSE(GetOverlappedResult(port.get(), &overlapped, &taken, FALSE)) << c.name;
            EXPECT_EQ(GetLastError(), c.error) << c.name;
            EXPECT_FALSE(CancelIo(port.get())) << c.name << ": nothing goes on any more";
            EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND) << c.name;
            EXPECT_TRUE(WriteFile(port.get(), "next", 4, nullptr, nullptr)) << c.name;
            EXPECT_EQ(line.ReceiveFor(300ms), "next") << c.name << ": no remainder goes out later";
        }
    }
}

TEST_F(OnPty, OpeningStartsWithAnEmptyInputQueue)
{
    ASSERT_TRUE(line.SendAndWait("sent before the open\n"));  // a whole line: the terminal is not raw yet

    Port port;
    ASSERT_TRUE(port.IsOpen());
    COMSTAT status{};
    DWORD errors = 0;
    ASSERT_TRUE(ClearCommError(port.get(), &errors, &status));
    EXPECT_EQ(status.cbInQue, 0u);
    ASSERT_TRUE(line.SendAndWait("after"));
    char bytes[16] = {};
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(port.get(), bytes, sizeof bytes, &read, nullptr));
    EXPECT_EQ(std::string(bytes, read), "after");
}

// What opening COM1 says on standard error in a child process run as the user nobody,
// empty when it opened; "(not run as nobody)" when the child could not become it.
std::string RefusedOpenAsNobody()
{
    int said[2];
    if (::pipe(said) != 0)
        return "(no pipe)";
    const int status = InChildProcess([&] {
        ::dup2(said[1], STDERR_FILENO);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            return 2;
        const HANDLE port = OpenCom1();
        return port == INVALID_HANDLE_VALUE ? 0 : CloseHandle(port) ? 1 : 3;
    });
    ::close(said[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(said[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(said[0]);
    return status == 2 ? "(not run as nobody)" : text;
}

TEST_F(ExclusiveUse, AnotherUsersOpenRefusedByTheKernelSaysThePortIsInUse)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to open the port as another user";
    ASSERT_EQ(::chmod(line.SlavePath().c_str(), 0666), 0);
    Port held;
    ASSERT_TRUE(held.IsOpen());
    EXPECT_EQ(RefusedOpenAsNobody(),
              "COM1: cannot open " + line.SlavePath() + ": the port is in use by another program\n");
}

// A user meets the lock files of other users in the shared lock directory, which keeps each
// file its owner's (the sticky bit): a lock of a process that is gone, or of none, is in
// the way but no use of the port, and says how it goes; a live one names its holder.
TEST_F(ExclusiveUse, AnotherUsersLockSaysToAUserWhatHoldsThePort)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to open the port as another user";
    ASSERT_EQ(::chmod(line.SlavePath().c_str(), 0666), 0);
    ASSERT_EQ(::chmod(lockDirectory.c_str(), 01777), 0);
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    std::string self;
    std::ifstream comm("/proc/self/comm");
    std::getline(comm, self);

    struct Case {
        const char* name;
        std::string text;
        std::string said;
    };
    const std::string inTheWay = "COM1: cannot open " + line.SlavePath() +
                                 ": the port is free, but a stale lock file is in the way: " + LockFile();
    const std::string howToRemove =
        " and belongs to the user root, so this user cannot remove it; remove it with: sudo rm " + LockFile() + "\n";
    const Case cases[] = {
        {"a process that is gone", std::to_string(gone) + "\n",
         inTheWay + " names process " + std::to_string(gone) + ", which is gone," + howToRemove},
        {"no process, 64 KB of NULs", std::string(64 * 1024, '\0'), inTheWay + " names no process" + howToRemove},
        {"a living process", std::to_string(::getpid()) + "\n",
         "COM1: cannot open " + line.SlavePath() + ": the port is in use: " + LockFile() + " is held by process " +
             std::to_string(::getpid()) + " (" + self + ")\n"},
    };
    for (const Case& c : cases) {
        std::ofstream(LockFile(), std::ios::binary) << c.text;
        EXPECT_EQ(RefusedOpenAsNobody(), c.said) << c.name;
        EXPECT_EQ(Contents(LockFile()), c.text.substr(0, 64)) << c.name << ": left as it was";
        EXPECT_FALSE(line.SlaveIsExclusive()) << c.name;
        ::unlink(LockFile().c_str());
    }
    EXPECT_EQ(RefusedOpenAsNobody(), "") << "with the lock gone, the port opens";
}

// The kernel gives a freed pseudo-terminal's number to the next one made, a terminal
// window's shell's too. One that another program uses as its terminal is never taken: not
// made raw or exclusive, not locked, nothing written to it; the reason names the program.
TEST_F(ExclusiveUse, AnotherProgramsTerminalIsLeftAlone)
{
    const termios before = line.SlaveSettings();
    for (const auto use : {TerminalUser::Use::ControllingTerminal, TerminalUser::Use::HeldOpen}) {
        {
            TerminalUser user(line.SlavePath(), use);
            ASSERT_TRUE(user.Ready()) << NameOf(use);
            testing::internal::CaptureStderr();
            EXPECT_FALSE(Port().IsOpen()) << NameOf(use);
            const std::string said = testing::internal::GetCapturedStderr();
            const std::string program = "\\(process " + std::to_string(user.Pid()) + ", [^)]+\\)";
            EXPECT_TRUE(std::regex_match(
                said, std::regex("COM1: cannot open " + line.SlavePath() + ": " +
                                 (use == TerminalUser::Use::ControllingTerminal
                                      ? "it is the terminal of another program's session " + program
                                      : "the port is in use by another program " + program + ", which holds it open") +
                                 ": left alone\n")))
                << NameOf(use) << ": " << said;
            EXPECT_TRUE(SameSettings(line.SlaveSettings(), before)) << NameOf(use);
            EXPECT_FALSE(line.SlaveIsExclusive()) << NameOf(use);
            EXPECT_FALSE(Exists(LockFile())) << NameOf(use);
        }
        EXPECT_TRUE(Port().IsOpen()) << NameOf(use) << ": taken once the other program is gone";
    }
    // A program that made the pair holds both its sides and offers the slave: the test's
    // own pair, seen from another process, as a bridge's is.
    EXPECT_EQ(InChildProcess([] {
                  const HANDLE port = OpenCom1();
                  return port != INVALID_HANDLE_VALUE && CloseHandle(port) ? 0 : 1;
              }),
              0);
}

// A lock file older than 30 s is stale to QLockFile (Qt's serial tools) unless it can flock
// it: held, it stays. Each poll keeps it fresh, and puts it back when a tool removed it.
TEST_F(ExclusiveUse, ALockFileRemovedByAnotherProgramIsPutBackAndSaidSo)
{
    Port held;
    ASSERT_TRUE(held.IsOpen());
    const timespec aged[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, LockFile().c_str(), aged, 0), 0);
    testing::internal::CaptureStderr();
    KeepLockFile(held.get());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    struct stat lock {};
    ASSERT_EQ(::stat(LockFile().c_str(), &lock), 0);
    EXPECT_GE(lock.st_mtime, ::time(nullptr) - 2) << "made fresh";

    ASSERT_EQ(::unlink(LockFile().c_str()), 0);
    testing::internal::CaptureStderr();
    KeepLockFile(held.get());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "COM1: another program removed the lock file " + LockFile() +
                                                          " while " + line.SlavePath() + " is held here; it is put back\n");
    EXPECT_EQ(std::stol(Contents(LockFile())), ::getpid());
    ASSERT_TRUE(held.Close());
    EXPECT_FALSE(Exists(LockFile())) << "and given back with the port";
}

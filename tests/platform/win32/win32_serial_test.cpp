// The serial calls on real pseudo-terminals: exclusive use against this and other
// processes, what an open leaves behind, and the calls on a hung-up line.

#include "platform/win32/port_names.h"
#include "platform/win32/win32_serial.h"
#include "pty_pair.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

HANDLE OpenCom1()
{
    return CreateFileA("COM1", GENERIC_ALL, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

std::string LockFileOf(const std::string& device)
{
    return "/var/lock/" + UucpLockName(device);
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

// A child process that opens COM1, says so through a pipe and waits to be ended.
struct PortHoldingChild {
    pid_t pid = -1;

    PortHoldingChild()
    {
        int ready[2];
        if (::pipe(ready) != 0)
            throw std::runtime_error("pipe");
        pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            const char opened = OpenCom1() != INVALID_HANDLE_VALUE ? 'y' : 'n';
            (void)::write(ready[1], &opened, 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char opened = 'n';
        if (::read(ready[0], &opened, 1) != 1 || opened != 'y')
            throw std::runtime_error("the child could not open the port");
        ::close(ready[0]);
    }

    // Ends the child with the signal and waits for it.
    void End(int signal)
    {
        ::kill(pid, signal);
        ::waitpid(pid, nullptr, 0);
    }
};

}  // namespace

TEST(PortNames, ComPortsLeadToDevices)
{
    ::unsetenv("FIWO_COM1");
    ::unsetenv("FIWO_COM3");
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
    for (const char* notAPort : {"", "COM", "COM0", "COMx", "LPT1", "com1", "COM1 "})
        EXPECT_EQ(DevicePathOfPort(notAPort), std::nullopt) << notAPort;

    EXPECT_EQ(UucpLockName("/dev/ttyUSB0"), "LCK..ttyUSB0");
    EXPECT_EQ(UucpLockName("/dev/pts/7"), "LCK..7");
}

TEST(ExclusiveUse, AHeldPortRefusesEveryOtherOpenUntilClosed)
{
    PtyPair line;
    ScopedEnv port("FIWO_COM1", line.SlavePath());
    const std::string lockFile = LockFileOf(line.SlavePath());

    HANDLE first = OpenCom1();
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::stol(Contents(lockFile)), ::getpid()) << "the lock file names its holder";
    EXPECT_EQ(Contents(lockFile).size(), 11u) << "ten digits and a new line";
    EXPECT_TRUE(line.SlaveIsExclusive());
    EXPECT_FALSE(FlockFree(line.SlavePath()));

    // This process again, and another process, whoever runs them (root included).
    testing::internal::CaptureStderr();
    EXPECT_EQ(OpenCom1(), INVALID_HANDLE_VALUE);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(line.SlavePath()), std::string::npos) << said;
    EXPECT_NE(said.find("in use"), std::string::npos) << said;
    EXPECT_EQ(InChildProcess([] { return OpenCom1() == INVALID_HANDLE_VALUE ? 0 : 1; }), 0);

    ASSERT_TRUE(CloseHandle(first));
    EXPECT_FALSE(Exists(lockFile));
    EXPECT_FALSE(line.SlaveIsExclusive());
    EXPECT_TRUE(FlockFree(line.SlavePath()));
    EXPECT_FALSE(CloseHandle(first)) << "a closed handle is no longer a port";

    HANDLE again = OpenCom1();
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
}

TEST(ExclusiveUse, APortHeldByAnotherFlockUserIsRefused)
{
    PtyPair line;
    ScopedEnv port("FIWO_COM1", line.SlavePath());
    const int other = ::open(line.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);

    testing::internal::CaptureStderr();
    EXPECT_EQ(OpenCom1(), INVALID_HANDLE_VALUE);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(Exists(LockFileOf(line.SlavePath()))) << "a refused open leaves no lock file";
    ::close(other);
}

TEST(ExclusiveUse, ALockFileOfALivingProcessIsHonouredAndAStaleOneTakenOver)
{
    PtyPair line;
    ScopedEnv port("FIWO_COM1", line.SlavePath());
    const std::string lockFile = LockFileOf(line.SlavePath());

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
        FILE* lock = std::fopen(lockFile.c_str(), "w");
        std::fprintf(lock, "%10d\n", static_cast<int>(c.holder));
        std::fclose(lock);

        testing::internal::CaptureStderr();
        HANDLE handle = OpenCom1();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(handle != INVALID_HANDLE_VALUE, c.opens) << c.name;
        if (c.opens) {
            EXPECT_EQ(std::stol(Contents(lockFile)), ::getpid()) << c.name;
            CloseHandle(handle);
        } else {
            EXPECT_NE(said.find(std::to_string(c.holder)), std::string::npos) << said;
            EXPECT_FALSE(line.SlaveIsExclusive()) << "a refused open leaves no flag";
            ::unlink(lockFile.c_str());
        }
    }
}

TEST(ProcessEnd, ReleasesWhatTheOpenTookOrLeavesAStaleLock)
{
    struct Case {
        const char* name;
        int signal;
        bool lockRemains;
    };
    for (const Case& c : {Case{"SIGTERM", SIGTERM, false}, Case{"SIGINT", SIGINT, false},
                          Case{"SIGHUP", SIGHUP, false}, Case{"SIGKILL", SIGKILL, true}}) {
        PtyPair line;
        ScopedEnv port("FIWO_COM1", line.SlavePath());
        const std::string lockFile = LockFileOf(line.SlavePath());

        PortHoldingChild child;
        EXPECT_TRUE(Exists(lockFile)) << c.name;
        child.End(c.signal);
        EXPECT_EQ(Exists(lockFile), c.lockRemains) << c.name;
        if (!c.lockRemains) {
            EXPECT_FALSE(line.SlaveIsExclusive()) << c.name;
        }

        HANDLE next = OpenCom1();
        EXPECT_NE(next, INVALID_HANDLE_VALUE) << c.name << ": the port is free again";
        CloseHandle(next);
        EXPECT_FALSE(Exists(lockFile)) << c.name;
    }
}

TEST(ProcessEnd, ASignalOnAnyThreadAtAnyMomentOfAnOpenOrACloseLeavesThePortFree)
{
    PtyPair line;
    ScopedEnv port("FIWO_COM1", line.SlavePath());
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
        HANDLE next = OpenCom1();
        EXPECT_NE(next, INVALID_HANDLE_VALUE) << "round " << round << ": the port is free again";
        CloseHandle(next);
    }
}

TEST(ProcessEnd, ANormalExitReleasesAnOpenPort)
{
    PtyPair line;
    ScopedEnv port("FIWO_COM1", line.SlavePath());
    EXPECT_EQ(InChildProcess([] {
                  if (OpenCom1() == INVALID_HANDLE_VALUE)
                      return 1;
                  std::exit(0);
              }),
              0);
    EXPECT_FALSE(Exists(LockFileOf(line.SlavePath())));
    EXPECT_FALSE(line.SlaveIsExclusive());
}

TEST(OpenFailure, SaysWhichDeviceAndWhyOnOneLine)
{
    ScopedEnv port("FIWO_COM1", "/dev/fiwo-no-such-port");
    testing::internal::CaptureStderr();
    EXPECT_EQ(OpenCom1(), INVALID_HANDLE_VALUE);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "COM1: cannot open /dev/fiwo-no-such-port: No such file or directory\n");
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}

TEST(OpenedPort, IsRawAndKeepsTheCharacterFormat)
{
    PtyPair line;
    ScopedEnv port("FIWO_COM1", line.SlavePath());
    termios before = line.SlaveSettings();
    before.c_cflag |= CSTOPB | CRTSCTS;
    before.c_iflag |= IXON | ICRNL | ISTRIP;
    line.SetSlaveSettings(before);

    HANDLE handle = OpenCom1();
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    const termios after = line.SlaveSettings();
    EXPECT_EQ(after.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), before.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS));
    EXPECT_EQ(after.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(after.c_oflag & OPOST, 0u);

    DCB block{};
    ASSERT_TRUE(GetCommState(handle, &block));
    EXPECT_EQ(block.StopBits, TWOSTOPBITS);
    EXPECT_EQ(block.fOutxCtsFlow, 1u);
    EXPECT_EQ(block.fOutX, 0u);
    EXPECT_EQ(block.ByteSize, 8);

    block.BaudRate = 12345;
    EXPECT_FALSE(SetCommState(handle, &block)) << "a rate no terminal has";
    CloseHandle(handle);
}

TEST(HungUpLine, QueriesAndWritesFailAndReadsGiveNothing)
{
    PtyPair line;
    ScopedEnv port("FIWO_COM1", line.SlavePath());
    HANDLE handle = OpenCom1();
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    line.HangUp();

    COMSTAT status{};
    status.cbInQue = 99;
    DWORD errors = 0;
    EXPECT_FALSE(ClearCommError(handle, &errors, &status));
    DWORD written = 99;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(WriteFile(handle, "hi", 2, &written, nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "COM1: cannot write to " + line.SlavePath() + ": Input/output error\n");
    EXPECT_EQ(written, 0u);
    char byte;
    DWORD read = 99;
    ReadFile(handle, &byte, 1, &read, nullptr);
    EXPECT_EQ(read, 0u);
    EXPECT_TRUE(CloseHandle(handle));
}

TEST(LargeWrite, EveryByteIsHandedOverAcrossPartialWrites)
{
    PtyPair line;
    ScopedEnv port("FIWO_COM1", line.SlavePath());
    HANDLE handle = OpenCom1();
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);

    std::string text(300 * 1024, '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>(i * 7 % 251);
    std::string received;
    std::thread otherStation([&] { received = line.Receive(text.size(), std::chrono::seconds(20)); });
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    otherStation.join();
    EXPECT_EQ(written, text.size());
    EXPECT_TRUE(received == text);
    CloseHandle(handle);
}

TEST(StalledLine, AWriteFailsOnceTheLineTakesNoByteForSecondsAndNothingOfItGoesOutLater)
{
    PtyPair line;  // nobody reads its other end: it fills and then takes nothing
    ScopedEnv port("FIWO_COM1", line.SlavePath());
    HANDLE handle = OpenCom1();
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);

    const std::string text(100 * 1024, 'x');
    DWORD written = 0;
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "COM1: cannot write to " + line.SlavePath() + ": the line took no byte for 3 s\n");
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, text.size());
    EXPECT_GE(took, std::chrono::seconds(3)) << "a pseudo-terminal's line had 3 s to take a byte";
    EXPECT_LT(took, std::chrono::seconds(10)) << "the write ended";

    // The other side now reads: it finds part of what was taken, then only what comes next.
    const std::string before = line.ReceiveFor(std::chrono::milliseconds(300));
    EXPECT_LT(before.size(), written) << "what the driver still held was discarded";
    EXPECT_TRUE(WriteFile(handle, "next", 4, &written, nullptr));
    EXPECT_EQ(line.ReceiveFor(std::chrono::milliseconds(300)), "next") << "no remainder goes out later";
    CloseHandle(handle);
}

TEST(StalledLine, ALongWriteGoesOutWholeWhileTheLineKeepsTakingBytes)
{
    PtyPair line;
    ScopedEnv port("FIWO_COM1", line.SlavePath());
    HANDLE handle = OpenCom1();
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);

    // More than the line holds, read at 19200 bit/s: the write lasts longer than 2 s.
    std::string text(30000, '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>(i * 13 % 256);
    std::atomic<bool> writing{true};
    std::string received;
    std::thread otherStation([&] {
        auto next = std::chrono::steady_clock::now();
        while (writing && received.size() < text.size()) {  // 96 bytes every 50 ms: 1920 a second
            received += line.Receive(96, std::chrono::milliseconds(50));
            std::this_thread::sleep_until(next += std::chrono::milliseconds(50));
        }
        received += line.Receive(text.size() - received.size(), std::chrono::seconds(5));
    });
    DWORD written = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    const auto took = std::chrono::steady_clock::now() - start;
    writing = false;
    otherStation.join();
    EXPECT_EQ(written, text.size());
    EXPECT_GT(took, std::chrono::seconds(2)) << "the case this test is about: a write longer than the bound";
    EXPECT_TRUE(received == text) << "whole and in order, " << received.size() << " bytes";
    CloseHandle(handle);
}

TEST(Opening, StartsWithAnEmptyInputQueue)
{
    PtyPair line;
    ScopedEnv port("FIWO_COM1", line.SlavePath());
    ASSERT_TRUE(line.SendAndWait("sent before the open\n"));  // a whole line: the terminal is not raw yet

    HANDLE handle = OpenCom1();
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    COMSTAT status{};
    DWORD errors = 0;
    ASSERT_TRUE(ClearCommError(handle, &errors, &status));
    EXPECT_EQ(status.cbInQue, 0u);
    ASSERT_TRUE(line.SendAndWait("after"));
    char bytes[16] = {};
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(handle, bytes, sizeof bytes, &read, nullptr));
    EXPECT_EQ(std::string(bytes, read), "after");
    CloseHandle(handle);
}

TEST(ExclusiveUse, AnotherUsersOpenRefusedByTheKernelSaysThePortIsInUse)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to open the port as another user";
    PtyPair line;
    ScopedEnv port("FIWO_COM1", line.SlavePath());
    ASSERT_EQ(::chmod(line.SlavePath().c_str(), 0666), 0);
    HANDLE held = OpenCom1();
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    int said[2];
    ASSERT_EQ(::pipe(said), 0);
    const int refused = InChildProcess([&] {
        ::dup2(said[1], STDERR_FILENO);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)  // nobody
            return 2;
        return OpenCom1() == INVALID_HANDLE_VALUE ? 0 : 1;
    });
    ::close(said[1]);
    char text[256] = {};
    const ssize_t n = ::read(said[0], text, sizeof text - 1);
    ::close(said[0]);
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(std::string(text, n > 0 ? n : 0),
              "COM1: cannot open " + line.SlavePath() + ": the port is in use by another program\n");
    CloseHandle(held);
}

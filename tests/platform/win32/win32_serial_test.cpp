// The serial calls on real pseudo-terminals: exclusive use against this and other
// processes, what an open leaves behind, and the calls on a hung-up line.

#include "platform/win32/port_names.h"
#include "platform/win32/win32_serial.h"
#include "pty_pair.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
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
    EXPECT_FALSE(WriteFile(handle, "hi", 2, &written, nullptr));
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

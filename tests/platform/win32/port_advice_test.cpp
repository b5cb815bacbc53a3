// SPDX-License-Identifier: MIT
// What the user is told to do when a port cannot be opened: a device the user may not
// open, and a device that is not there. The machine's accounts and devices come from a
// small tree of the test's own.

#include "platform/win32/port_advice.h"
#include "platform/win32/win32_serial.h"
#include "lock_directory.h"
#include "pty_pair.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <grp.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

// Lock files go to a directory of this process's own, never the machine's: made before any
// thread starts.
[[maybe_unused]] const std::string& lockDirectory = PrivateLockDirectory();

namespace fs = std::filesystem;

namespace {

// A scratch tree, gone with the test.
class Tree : public testing::Test {
protected:
    fs::path root = fs::temp_directory_path() / ("fiwo-advice-" + std::to_string(::getpid()));

    void TearDown() override { fs::remove_all(root); }

    void Write(const std::string& path, const std::string& text)
    {
        fs::create_directories((root / path).parent_path());
        std::ofstream(root / path) << text;
    }
    void Link(const std::string& path, const std::string& target)
    {
        fs::create_directories((root / path).parent_path());
        fs::create_symlink(target, root / path);
    }
};

using PresentPorts = Tree;
using Permission = Tree;

}  // namespace

TEST_F(PresentPorts, NamesThePortsThereByTheirStableNames)
{
    fs::create_directories(root);
    EXPECT_EQ(PresentPortsAdvice(root), "no serial port is present");

    Write("sys/class/tty/ttyUSB0/device/driver", "");
    Write("sys/class/tty/ttyS0/type", "4\n");  // a 16550A
    Write("sys/class/tty/ttyS0/device/x", "");
    Write("sys/class/tty/ttyS1/type", "0\n");  // no UART answers there
    Write("sys/class/tty/ttyS1/device/x", "");
    Write("sys/class/tty/tty1/dev", "4:1\n");  // a virtual console: no device behind it
    EXPECT_EQ(PresentPortsAdvice(root), "no serial port is present") << "ports whose device nodes are missing";

    Write("dev/ttyUSB0", "");
    Write("dev/ttyS0", "");
    Write("dev/ttyS1", "");
    Write("dev/tty1", "");
    Write("sys/class/tty/ttyS2/type", "4\n");  // a 16550A, its node missing from this /dev
    Write("sys/class/tty/ttyS2/device/x", "");
    Link("dev/serial/by-id/usb-FTDI_FT232R_A1B2-if00-port0", "../../ttyUSB0");
    const std::string adapter = "/dev/serial/by-id/usb-FTDI_FT232R_A1B2-if00-port0";
    EXPECT_EQ(PresentPortsAdvice(root),
              "serial ports here: /dev/ttyS0, " + adapter + " (/dev/ttyUSB0); choose one with FIWO_COM1 (FIWO_COM1=" +
                  adapter + " fiwo; for the desktop's menu, the line FIWO_COM1=" + adapter +
                  " in ~/.config/environment.d/fiwo.conf, then log in again)");
}

TEST_F(PresentPorts, APortWithNoChipBehindItIsKnownByItsDeviceNumber)
{
    Write("sys/dev/char/4:64/type", "4\n");  // ttyS0, a 16550A
    Write("sys/dev/char/4:65/type", "0\n");  // ttyS1: no UART answers there
    Write("sys/dev/char/188:0/dev", "188:0\n");  // ttyUSB0: no such attribute
    EXPECT_FALSE(NoChipBehind(makedev(4, 64), root));
    EXPECT_TRUE(NoChipBehind(makedev(4, 65), root));
    EXPECT_FALSE(NoChipBehind(makedev(188, 0), root));
    EXPECT_FALSE(NoChipBehind(makedev(136, 3), root)) << "a pseudo-terminal: nothing there";
}

TEST_F(Permission, SaysWhatTheUserLacksAndHowToGetIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the device node a group of the test's own";
    const gid_t group = 4242;  // a group this process does not have
    struct Case {
        const char* name;
        gid_t gid;
        mode_t mode;
        const char* members;
        std::string advice;
    };
    const Case cases[] = {
        {"not in the group", group, 0660, "", "it belongs to the group fiwoport, which you are not in: "
                                              "sudo adduser \"$USER\" fiwoport, then log in again"},
        {"put in since the login", group, 0660, "ana,root", "you were put in its group fiwoport since you "
                                                            "logged in: log in again"},
        {"the group may not open it", group, 0600, "", "its group fiwoport may not open it yet (mode 600)"},
        {"in the group already", 0, 0660, "", ""},
    };
    const std::string device = (root / "ttyFIWO").string();
    for (const Case& c : cases) {
        Write("ttyFIWO", "");
        ASSERT_EQ(::chown(device.c_str(), 0, c.gid), 0);
        ASSERT_EQ(::chmod(device.c_str(), c.mode), 0);
        Write("etc/group", std::string("root:x:0:\nfiwoport:x:4242:") + c.members + "\n");
        Write("etc/passwd", "root:x:0:0:root:/root:/bin/sh\n");
        EXPECT_EQ(PermissionAdvice(device, (root / "etc").string()), c.advice) << c.name;
    }
}

// The whole line, as a user who may not open the device meets it.
TEST(OpenFailureAdvice, APortTheUserMayNotOpenSaysWhichGroupOpensIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to open the port as another user";
    PtyPair line;
    ScopedEnv port("FIWO_COM1", line.SlavePath());
    const group* dialout = ::getgrnam("dialout");  // the serial ports' group on Debian
    ASSERT_NE(dialout, nullptr);
    ASSERT_EQ(::chown(line.SlavePath().c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(::chmod(line.SlavePath().c_str(), 0660), 0);

    int said[2];
    ASSERT_EQ(::pipe(said), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(said[1], STDERR_FILENO);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)  // nobody
            ::_exit(2);
        ::_exit(CreateFileA("COM1", GENERIC_ALL, 0, nullptr, OPEN_EXISTING, 0, nullptr) == INVALID_HANDLE_VALUE ? 0 : 1);
    }
    ::close(said[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    char text[512] = {};
    const ssize_t n = ::read(said[0], text, sizeof text - 1);
    ::close(said[0]);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(std::string(text, n > 0 ? n : 0),
              "COM1: cannot open " + line.SlavePath() +
                  ": Permission denied; it belongs to the group dialout, which you are not in: "
                  "sudo adduser \"$USER\" dialout, then log in again\n");
}

// SPDX-License-Identifier: MIT
// Start-up of the real program against a bare Qt window of the same controls
// (bare_window.cpp), in a real X server (run it under xvfb-run): the time from starting
// the process to its window being mapped, as the X server reports it to a client that
// watches the screen's root window, and the resident memory once the window has been
// at rest for 1.5 s. The two are started in turn, and each ratio is taken within a pair
// of consecutive starts, so a busy moment of the machine tends to fall on both alike.

#include "report.h"
#include "usage.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRuns = 25;
constexpr auto kRest = std::chrono::milliseconds(1500);
constexpr auto kMostToWait = std::chrono::seconds(30);
constexpr double kRatioTarget = 1.1;

struct Start {
    double milliseconds = 0;
    double residentBytes = 0;
};

// The process a window belongs to, by the _NET_WM_PID a Qt window carries; 0 when the
// window has none or is already gone.
pid_t OwnerOf(Display* x, Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(x, window, XInternAtom(x, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
                           &format, &count, &left, &data) == Success &&
        data && format == 32 && count == 1)
        pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

// When a window of the process was mapped; Clock::time_point{} when none was in time.
Clock::time_point WaitForMap(Display* x, pid_t pid, Clock::time_point start)
{
    while (Clock::now() - start < kMostToWait) {
        if (!XPending(x)) {
            pollfd connection{ConnectionNumber(x), POLLIN, 0};
            ::poll(&connection, 1, 100);
            continue;
        }
        XEvent event;
        XNextEvent(x, &event);
        const Clock::time_point when = Clock::now();  // before the round trip below
        if (event.type == MapNotify && OwnerOf(x, event.xmap.window) == pid)
            return when;
    }
    return {};
}

Start StartOnce(Display* x, const char* program)
{
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(program), nullptr};

    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, program, &quiet, nullptr, argv, environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", program);
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&quiet);
    const Clock::time_point mapped = WaitForMap(x, pid, start);
    if (mapped == Clock::time_point{}) {
        std::fprintf(stderr, "no window of %s was mapped\n", program);
        std::exit(1);
    }
    std::this_thread::sleep_for(kRest);
    const Start figures{std::chrono::duration<double, std::milli>(mapped - start).count(), ResidentBytes(pid)};
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return figures;
}

}  // namespace

int main()
{
    Display* x = XOpenDisplay(nullptr);
    if (!x) {
        std::fprintf(stderr, "no X server: run under xvfb-run\n");
        return 1;
    }
    // A window may be gone before its owner is asked for: not an error here.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
    XSync(x, False);

    // Both on the X server, the program with a port it does not open until told to.
    ::unsetenv("QT_QPA_PLATFORM");
    ::setenv("FIWO_COM1", "/dev/null", 1);

    const char* programs[] = {FIWO_PROGRAM, BARE_PROGRAM};
    std::vector<double> milliseconds[2], megabytes[2], timeRatios, memoryRatios;
    StartOnce(x, programs[0]);  // unmeasured: brings both programs' files into the cache
    StartOnce(x, programs[1]);
    for (int run = 0; run < kRuns; ++run) {
        // Each goes first in every other pair: neither always follows the other's exit.
        for (int p : {run % 2, 1 - run % 2}) {
            const Start start = StartOnce(x, programs[p]);
            milliseconds[p].push_back(start.milliseconds);
            megabytes[p].push_back(start.residentBytes / (1 << 20));
        }
        timeRatios.push_back(milliseconds[0].back() / milliseconds[1].back());
        memoryRatios.push_back(megabytes[0].back() / megabytes[1].back());
    }
    XCloseDisplay(x);

    PrintMachine();
    PrintTableHeader("start-up under Xvfb (" + std::to_string(kRuns) + " runs each)");
    PrintRow("fiwo: start to window mapped", Summarize(milliseconds[0]), "ms");
    PrintRow("bare: start to window mapped", Summarize(milliseconds[1]), "ms");
    PrintRow("fiwo: resident memory at rest", Summarize(megabytes[0]), "MiB");
    PrintRow("bare: resident memory at rest", Summarize(megabytes[1]), "MiB");
    PrintRow("start-up time, fiwo / bare", Summarize(timeRatios), "ratio");
    PrintRow("resident memory, fiwo / bare", Summarize(memoryRatios), "ratio");
    const double timeRatio = Summarize(timeRatios).median;
    const double memoryRatio = Summarize(memoryRatios).median;
    PrintTargetHeader();
    PrintTarget("start-up time, fiwo / bare, median", timeRatio, "<= 1.1", timeRatio <= kRatioTarget);
    PrintTarget("resident memory, fiwo / bare, median", memoryRatio, "<= 1.1", memoryRatio <= kRatioTarget);
    return TargetsResult();
}

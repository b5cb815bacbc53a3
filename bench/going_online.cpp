// SPDX-License-Identifier: MIT
// What going online on a pseudo-terminal costs the window's thread: the open, the look at
// whether another program uses it as its terminal (every process's stat and open files
// in /proc), the locks and the settings; and going offline. With the machine's own
// processes, then with a desktop's worth more, each holding descriptors.

#include "serial/serial_link.h"
#include "lock_directory.h"
#include "pty_pair.h"
#include "report.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Lock files go to a directory of this process's own, never the machine's: made before any
// thread starts.
[[maybe_unused]] const std::string& lockDirectory = PrivateLockDirectory();

namespace {

constexpr int kRuns = 50;
constexpr int kMoreProcesses = 400;
constexpr int kDescriptorsEach = 30;

int CountProcesses()
{
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error))
        count += entry.path().filename().string().find_first_not_of("0123456789") == std::string::npos;
    return count;
}

// Processes that hold descriptors and wait to be ended, as a desktop's do.
std::vector<pid_t> StartProcesses(int count)
{
    std::vector<pid_t> started;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (int fd = 0; fd < kDescriptorsEach; ++fd)
                ::open("/dev/null", O_RDONLY);
            for (;;)
                ::pause();
        }
        started.push_back(pid);
    }
    return started;
}

// Going online and offline, each timed, over the runs.
bool Measure(std::vector<double>& online, std::vector<double>& offline)
{
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        if (!serial::GoOnline())
            return false;
        const auto opened = std::chrono::steady_clock::now();
        serial::GoOffline();
        online.push_back(Milliseconds(opened - start));
        offline.push_back(Milliseconds(std::chrono::steady_clock::now() - opened));
    }
    return true;
}

}  // namespace

int main()
{
    PtyPair line;
    ::setenv("FIWO_COM1", line.SlavePath().c_str(), 1);
    PrintMachine();

    std::vector<double> online, offline, onlineBusy, offlineBusy;
    const int processes = CountProcesses();
    const bool measured = Measure(online, offline);
    const std::vector<pid_t> more = StartProcesses(kMoreProcesses);
    ::usleep(500'000);  // all started and holding their descriptors
    const bool measuredBusy = measured && Measure(onlineBusy, offlineBusy);
    for (const pid_t pid : more) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    if (!measuredBusy) {
        std::fprintf(stderr, "cannot go online on %s\n", line.SlavePath().c_str());
        return 1;
    }

    const std::string busy = std::to_string(processes + kMoreProcesses) + " processes, " +
                             std::to_string(kMoreProcesses) + " of them with " + std::to_string(kDescriptorsEach) +
                             " descriptors";
    PrintTableHeader("a pseudo-terminal (" + std::to_string(kRuns) + " runs each)");
    PrintRow("going online, " + std::to_string(processes) + " processes", Summarize(online), "ms");
    PrintRow("going offline, " + std::to_string(processes) + " processes", Summarize(offline), "ms");
    PrintRow("going online, " + busy, Summarize(onlineBusy), "ms");
    PrintRow("going offline, " + busy, Summarize(offlineBusy), "ms");

    // Every open file of every process that may hold the terminal is looked at: listing a
    // process's descriptors is most of it (about 2 us each here). A click that goes online
    // is answered within 100 ms, as people take for at once.
    const double withMore = Summarize(onlineBusy).median;
    const double alone = Summarize(online).median;
    PrintTargetHeader();
    PrintTarget("going online, the machine's own processes, median", alone, "<= 16 ms (a frame)", alone <= 16);
    PrintTarget("going online with " + std::to_string(kMoreProcesses) + " more processes, median", withMore,
                "<= 100 ms", withMore <= 100);
    return TargetsResult();
}

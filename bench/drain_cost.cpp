// SPDX-License-Identifier: MIT
// What one drain costs per byte, with a pseudo-terminal's queue as full as it gets (its
// wall time includes the moment it waits for a next byte after the last), and
// what drains take and how long they hold the thread while the other end floods the line
// (the figures the drain's bounds are chosen from).

#include "serial/serial_link.h"
#include "lock_directory.h"
#include "pty_pair.h"
#include "report.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

// Lock files go to a directory of this process's own, never the machine's: made before any
// thread starts.
[[maybe_unused]] const std::string& lockDirectory = PrivateLockDirectory();

namespace {

double ThreadCpuMicroseconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

}  // namespace

int main()
{
    PtyPair line;
    ::setenv("FIWO_COM1", line.SlavePath().c_str(), 1);
    if (!serial::GoOnline()) {
        std::fprintf(stderr, "cannot go online on %s\n", line.SlavePath().c_str());
        return 1;
    }

    // A terminal's input queue holds 4095 bytes; fill it, then time draining it.
    const std::size_t queued = 4095;
    const std::string bytes(queued, 'x');
    std::vector<double> perByteMicroseconds;
    std::vector<double> drainMilliseconds;
    int endedByTime = 0;
    for (int run = 0; run < 50; ++run) {
        line.Send(bytes);
        line.WaitUntilQueued(queued);
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ThreadCpuMicroseconds();
        const std::string taken = serial::Drain();
        const double cpu = ThreadCpuMicroseconds() - cpuStart;
        const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
        if (taken.empty()) {
            std::fprintf(stderr, "drained nothing of %zu bytes\n", queued);
            return 1;
        }
        // On a slow or busy machine the time bound can end a drain first: that is the
        // bound at work; the rest goes, untimed, so the next run starts from an empty queue.
        if (taken.size() < queued) {
            ++endedByTime;
            for (std::size_t rest = queued - taken.size(); rest > 0;)
                rest -= serial::Drain().size();
        }
        perByteMicroseconds.push_back(cpu / static_cast<double>(taken.size()));
        drainMilliseconds.push_back(took.count() / 1000.0);
    }

    // A flood: the other end writes as fast as it can while drains take it.
    std::vector<double> floodDrainMilliseconds;
    std::vector<double> floodDrainKilobytes;
    std::vector<double> floodMegabytesPerSecond;
    {
        const std::string flood(4 << 20, 'y');
        std::thread otherStation([&] { line.Send(flood); });
        std::size_t received = 0;
        while (received < flood.size()) {
            const auto start = std::chrono::steady_clock::now();
            const std::size_t taken = serial::Drain().size();
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            if (taken > 0) {
                floodDrainMilliseconds.push_back(took.count());
                floodDrainKilobytes.push_back(static_cast<double>(taken) / 1024);
                floodMegabytesPerSecond.push_back(static_cast<double>(taken) / 1e3 / took.count());
            }
            received += taken;
        }
        otherStation.join();
    }
    serial::GoOffline();

    PrintMachine();
    PrintTableHeader("drain (50 runs)");
    PrintRow("CPU per byte", Summarize(perByteMicroseconds), "us");
    PrintRow("drain of 4095 queued bytes, wall", Summarize(drainMilliseconds), "ms");
    PrintRow("drain under a flood", Summarize(floodDrainMilliseconds), "ms");
    PrintRow("  bytes it took", Summarize(floodDrainKilobytes), "KiB");
    PrintRow("  its rate", Summarize(floodMegabytesPerSecond), "MB/s");
    std::printf("bounds per drain: %zu bytes, %lld ms; %d of the 50 drains of 4095 bytes ended by the time\n",
                serial::kMaxDrainBytes, static_cast<long long>(serial::kMaxDrainTime.count()), endedByTime);
    return 0;
}

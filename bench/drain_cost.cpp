// What one drain costs per byte, and how long the largest drain holds the thread, with a
// pseudo-terminal's queue as full as it gets.

#include "serial/serial_link.h"
#include "pty_pair.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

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
    for (int run = 0; run < 50; ++run) {
        line.Send(bytes);
        line.WaitUntilQueued(queued);
        const auto start = std::chrono::steady_clock::now();
        const std::string taken = serial::Drain();
        const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
        if (taken.size() != queued) {
            std::fprintf(stderr, "drained %zu of %zu bytes\n", taken.size(), queued);
            return 1;
        }
        perByteMicroseconds.push_back(took.count() / static_cast<double>(queued));
        drainMilliseconds.push_back(took.count() / 1000.0);
    }

    // A flood: the other end writes as fast as it can while drains take it.
    std::vector<double> floodDrainMilliseconds;
    {
        const std::string flood(4 << 20, 'y');
        std::thread otherStation([&] { line.Send(flood); });
        std::size_t received = 0;
        while (received < flood.size()) {
            const auto start = std::chrono::steady_clock::now();
            const std::size_t taken = serial::Drain().size();
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            if (taken > 0)
                floodDrainMilliseconds.push_back(took.count());
            received += taken;
        }
        otherStation.join();
    }
    serial::GoOffline();

    auto row = [](const char* name, std::vector<double> values, const char* unit) {
        std::sort(values.begin(), values.end());
        std::printf("| %-28s | %9.3f | %9.3f | %9.3f | %-5s |\n", name, values.front(), values[values.size() / 2],
                    values.back(), unit);
    };
    std::printf("| %-28s | %9s | %9s | %9s | %-5s |\n", "drain (50 runs)", "min", "median", "max", "unit");
    std::printf("|------------------------------|-----------|-----------|-----------|-------|\n");
    row("cost per byte", perByteMicroseconds, "us");
    row("drain of 4095 queued bytes", drainMilliseconds, "ms");
    row("drain under a flood", floodDrainMilliseconds, "ms");
    std::printf("bounds per drain: %zu bytes, %lld ms\n", serial::kMaxDrainBytes,
                static_cast<long long>(serial::kMaxDrainTime.count()));
    return 0;
}

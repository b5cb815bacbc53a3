// SPDX-License-Identifier: MIT
// The log as it grows: 100,000 and then 1,000,000 entries of 40 bytes, and 1,000 entries
// of 40,000 bytes, appended to the window's list, the window shown, events processed as
// the program's event loop would. Time per append and resident memory per entry at each
// size, and the time one more entry takes at that size (its append and the events that
// follow, the list painted), as a running program pays it for each received text. The
// memory target: at most 1.2 bytes a logged byte, plus 64 bytes an entry.
//
// Each size is filled in a process of its own, so none inherits another's heap.

#include "report.h"
#include "usage.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

// The small fill is over in a moment, so it runs more often to stand against a busy machine.
struct Size {
    long entries;
    long bytes;  // of each entry
    int runs;
    const char* name;
};
constexpr Size kSizes[] = {{100'000, 40, 9, "100,000 x 40 B"},
                           {1'000'000, 40, 3, "1,000,000 x 40 B"},
                           {1'000, 40'000, 3, "1,000 x 40,000 B"}};
// A running program passes through its event loop after every entry. Here it passes
// every 1000 entries, so that a fill of a million stays short.
constexpr long kEntriesBetweenEvents = 1000;
constexpr double kBytesPerLoggedByte = 1.2;
constexpr double kBytesPerEntry = 64;
constexpr int kOneMoreSamples = 11;
constexpr double kGrowthTarget = 1.5;

struct Fill {
    double appendMicroseconds = 0;     // per entry, over the whole fill
    double oneMoreMilliseconds = 0;    // one more entry at the full size, events included
    double residentBytesPerEntry = 0;
};

std::string Entry(long number, long bytes)
{
    char text[64];
    std::snprintf(text, sizeof text, "On: %08lx %-27s", number, "the other station says hi");
    std::string entry;
    while (static_cast<long>(entry.size()) < bytes)
        entry.append(text, 40);
    entry.resize(static_cast<std::size_t>(bytes));
    return entry;
}

// In the process filled: prints the figures as one line for the process that started it.
int FillOnce(long entries, long bytes, int argc, char* argv[])
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    TForm1 form;
    form.show();
    QApplication::processEvents();

    const double residentBefore = ResidentBytes();
    const Clock::time_point start = Clock::now();
    for (long i = 0; i < entries; ++i) {
        form.ListBox1->Append(Entry(i, bytes));
        if ((i + 1) % kEntriesBetweenEvents == 0)
            QApplication::processEvents();
    }
    QApplication::processEvents();
    const Clock::duration filling = Clock::now() - start;
    const double residentAfter = ResidentBytes();

    std::vector<double> oneMore;
    for (int i = 0; i < kOneMoreSamples; ++i) {
        const Clock::time_point before = Clock::now();
        form.ListBox1->Append(Entry(entries + i, bytes));
        QApplication::processEvents();
        oneMore.push_back(Milliseconds(Clock::now() - before));
    }

    std::printf("%.6f %.6f %.3f\n", Milliseconds(filling) * 1000 / static_cast<double>(entries),
                Summarize(oneMore).median, (residentAfter - residentBefore) / static_cast<double>(entries));
    return 0;
}

Fill FillInChild(long entries, long bytes)
{
    const std::string command = "/proc/" + std::to_string(::getpid()) + "/exe --entries " + std::to_string(entries) +
                                " " + std::to_string(bytes);
    Fill fill;
    FILE* child = ::popen(command.c_str(), "r");
    if (!child || std::fscanf(child, "%lf %lf %lf", &fill.appendMicroseconds, &fill.oneMoreMilliseconds,
                              &fill.residentBytesPerEntry) != 3) {
        std::fprintf(stderr, "filling %ld entries failed\n", entries);
        std::exit(1);
    }
    ::pclose(child);
    return fill;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc == 4 && std::strcmp(argv[1], "--entries") == 0)
        return FillOnce(std::atol(argv[2]), std::atol(argv[3]), argc, argv);

    // Per size: append time, one more entry, memory; the sizes taken in turn.
    constexpr int kCount = std::size(kSizes);
    std::vector<double> append[kCount], oneMore[kCount], memory[kCount];
    for (int round = 0; round < 9; ++round) {
        for (int size = 0; size < kCount; ++size) {
            if (round >= kSizes[size].runs)
                continue;
            const Fill fill = FillInChild(kSizes[size].entries, kSizes[size].bytes);
            append[size].push_back(fill.appendMicroseconds);
            oneMore[size].push_back(fill.oneMoreMilliseconds);
            memory[size].push_back(fill.residentBytesPerEntry);
        }
    }

    PrintMachine();
    PrintTableHeader("log (" + std::to_string(kSizes[0].runs) + " / " + std::to_string(kSizes[1].runs) + " / " +
                     std::to_string(kSizes[2].runs) + " runs)");
    for (int size = 0; size < kCount; ++size) {
        const std::string name = kSizes[size].name;
        PrintRow("time per append, " + name, Summarize(append[size]), "us");
        PrintRow("one more entry at " + name, Summarize(oneMore[size]), "ms");
        PrintRow("memory per entry, " + name, Summarize(memory[size]), "bytes");
    }
    const double appendGrowth = Summarize(append[1]).median / Summarize(append[0]).median;
    const double oneMoreGrowth = Summarize(oneMore[1]).median / Summarize(oneMore[0]).median;
    PrintTargetHeader();
    PrintTarget("time per append, 1,000,000 / 100,000", appendGrowth, "<= 1.5", appendGrowth <= kGrowthTarget);
    PrintTarget("one more entry, 1,000,000 / 100,000", oneMoreGrowth, "<= 1.5", oneMoreGrowth <= kGrowthTarget);
    for (int size : {1, 2}) {
        const double bytes = static_cast<double>(kSizes[size].bytes);
        const double bound = kBytesPerLoggedByte * bytes + kBytesPerEntry;
        const double perEntry = Summarize(memory[size]).median;
        PrintTarget("memory per entry, " + std::string(kSizes[size].name), perEntry,
                    "<= " + std::to_string(static_cast<long>(bound)), perEntry <= bound);
    }
    return TargetsResult();
}

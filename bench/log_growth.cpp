// The log as it grows: 100,000 and then 1,000,000 entries of 40 bytes appended to the
// window's list, the window shown, events processed as the program's event loop would.
// Time per append and resident memory per entry at both sizes, and the time one more
// entry takes at that size (its append and the events that follow, the list laid out and
// painted), as a running program pays it for each received text.
//
// Each size is filled in a process of its own, so neither inherits the other's heap.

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
    int runs;
    const char* name;
};
constexpr Size kSizes[] = {{100'000, 9, "100,000"}, {1'000'000, 3, "1,000,000"}};
// A running program passes through its event loop after every entry. Here it passes
// every 1000 entries: at every one, filling a million would take hours, as each pass
// lays out the whole list again.
constexpr long kEntriesBetweenEvents = 1000;
constexpr int kOneMoreSamples = 11;
constexpr double kGrowthTarget = 1.5;

struct Fill {
    double appendMicroseconds = 0;     // per entry, over the whole fill
    double oneMoreMilliseconds = 0;    // one more entry at the full size, events included
    double residentBytesPerEntry = 0;
};

std::string Entry(long number)
{
    char text[64];
    std::snprintf(text, sizeof text, "On: %08lx %-27s", number, "the other station says hi");
    return std::string(text, 40);
}

// In the process filled: prints the figures as one line for the process that started it.
int FillOnce(long entries, int argc, char* argv[])
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    TForm1 form;
    form.show();
    QApplication::processEvents();

    const double residentBefore = ResidentBytes();
    const Clock::time_point start = Clock::now();
    for (long i = 0; i < entries; ++i) {
        form.ListBox1->Append(Entry(i));
        if ((i + 1) % kEntriesBetweenEvents == 0)
            QApplication::processEvents();
    }
    QApplication::processEvents();
    const Clock::duration filling = Clock::now() - start;
    const double residentAfter = ResidentBytes();

    std::vector<double> oneMore;
    for (int i = 0; i < kOneMoreSamples; ++i) {
        const Clock::time_point before = Clock::now();
        form.ListBox1->Append(Entry(entries + i));
        QApplication::processEvents();
        oneMore.push_back(Milliseconds(Clock::now() - before));
    }

    std::printf("%.6f %.6f %.3f\n", Milliseconds(filling) * 1000 / static_cast<double>(entries),
                Summarize(oneMore).median, (residentAfter - residentBefore) / static_cast<double>(entries));
    return 0;
}

Fill FillInChild(long entries)
{
    const std::string command = "/proc/" + std::to_string(::getpid()) + "/exe --entries " + std::to_string(entries);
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
    if (argc == 3 && std::strcmp(argv[1], "--entries") == 0)
        return FillOnce(std::atol(argv[2]), argc, argv);

    // Per size: append time, one more entry, memory; the sizes taken in turn.
    std::vector<double> append[2], oneMore[2], memory[2];
    for (int round = 0; round < std::max(kSizes[0].runs, kSizes[1].runs); ++round) {
        for (int size = 0; size < 2; ++size) {
            if (round >= kSizes[size].runs)
                continue;
            const Fill fill = FillInChild(kSizes[size].entries);
            append[size].push_back(fill.appendMicroseconds);
            oneMore[size].push_back(fill.oneMoreMilliseconds);
            memory[size].push_back(fill.residentBytesPerEntry);
        }
    }

    PrintMachine();
    PrintTableHeader("log, 40-byte entries (" + std::to_string(kSizes[0].runs) + " / " +
                     std::to_string(kSizes[1].runs) + " runs)");
    for (int size = 0; size < 2; ++size) {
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
    return 0;
}

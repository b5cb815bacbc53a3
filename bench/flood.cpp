// SPDX-License-Identifier: MIT
// A flood: the other station writes as fast as the line takes bytes for 10 s, then stops,
// and the window goes on polling until every byte came. How many bytes a second the
// program takes, whether all came in order, and the longest the window's thread was held
// (see hold_probe.h).

#include "hold_probe.h"
#include "online_form.h"
#include "report.h"
#include "stream.h"

#include <QApplication>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

using Clock = OnlineForm::Clock;

namespace {

constexpr auto kFloodTime = std::chrono::seconds(10);
constexpr int kRuns = 3;
constexpr double kHoldTargetMilliseconds = 20;
constexpr double kRateTarget = 100000;

struct Run {
    double bytesPerSecond = 0;
    double longestHoldMilliseconds = 0;  // wall time
    double longestHoldCpuMilliseconds = 0;  // the window's thread's CPU time in that gap
    bool allInOrder = false;
};

Run Flood()
{
    std::string received;
    std::atomic<std::size_t> sent{0};
    std::atomic<bool> sending{true};
    Clock::time_point lastArrival;

    OnlineForm form([&](const std::string& bytes, Clock::time_point when) {
        received += bytes;
        lastArrival = when;
    });

    Run run;
    HoldProbe probe([&] {
        if (!sending && received.size() >= sent)
            QApplication::quit();
    });

    const Clock::time_point start = Clock::now();
    std::thread otherStation([&] {
        // Each write blocks while the line's queue is full, so this is as fast as it takes.
        constexpr std::size_t kChunk = 1024;
        while (Clock::now() - start < kFloodTime) {
            form.Line().Send(StreamBytes(sent, kChunk));
            sent += kChunk;
        }
        sending = false;
    });
    probe.Start();
    // Stopped once the last byte came; should bytes go missing, by this (which goes with
    // the run, so it cannot end a later one).
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] { QApplication::quit(); });
    giveUp.start(kFloodTime * 6);
    QApplication::exec();
    probe.Stop();
    run.longestHoldMilliseconds = probe.LongestMilliseconds();
    run.longestHoldCpuMilliseconds = probe.LongestCpuMilliseconds();
    otherStation.join();

    run.bytesPerSecond = static_cast<double>(received.size()) / std::chrono::duration<double>(lastArrival - start).count();
    run.allInOrder = received.size() == sent && received == StreamBytes(0, sent);
    return run;
}

}  // namespace

int main(int argc, char* argv[])
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);

    std::vector<double> rates, holds, holdCpus;
    bool allInOrder = true;
    for (int i = 0; i < kRuns; ++i) {
        const Run run = Flood();
        rates.push_back(run.bytesPerSecond);
        holds.push_back(run.longestHoldMilliseconds);
        holdCpus.push_back(run.longestHoldCpuMilliseconds);
        allInOrder = allInOrder && run.allInOrder;
    }

    const Summary hold = Summarize(holds);
    PrintMachine();
    PrintTableHeader("flood of 10 s (" + std::to_string(kRuns) + " runs)");
    PrintRow("bytes taken per second", Summarize(rates), "bytes/s");
    PrintRow("longest hold of the thread, wall", hold, "ms");
    PrintRow("  the thread's CPU time in that gap", Summarize(holdCpus), "ms");
    PrintTargetHeader();
    const Summary rate = Summarize(rates);
    PrintTarget("bytes taken per second, median", rate.median, ">= 100000", rate.median >= kRateTarget);
    PrintTarget("longest hold, median of runs", hold.median, "<= 20 ms", hold.median <= kHoldTargetMilliseconds);
    PrintTarget("longest hold, worst run", hold.max, "<= 20 ms", hold.max <= kHoldTargetMilliseconds);
    PrintTarget(allInOrder ? "every byte arrived, in order" : "bytes MISSING or OUT OF ORDER", allInOrder ? 1 : 0,
                "1", allInOrder);
    return TargetsResult();
}

// SPDX-License-Identifier: MIT
#include "hold_probe.h"

#include "report.h"
#include "usage.h"

HoldProbe::HoldProbe(std::function<void()> eachEvent)
{
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this, eachEvent] {
        const auto now = std::chrono::steady_clock::now();
        const double cpu = ThreadCpuMilliseconds();
        // The CPU time kept is that of the longest gap, not a maximum of its own.
        if (Milliseconds(now - last_) > longest_) {
            longest_ = Milliseconds(now - last_);
            longestCpu_ = cpu - lastCpu_;
        }
        // Set from before eachEvent runs, so the callback's own time falls into the next gap.
        last_ = now;
        lastCpu_ = cpu;
        eachEvent();
    });
}

void HoldProbe::Start()
{
    // Without this the first gap would reach back to the clock's epoch.
    last_ = std::chrono::steady_clock::now();
    lastCpu_ = ThreadCpuMilliseconds();
    timer_.start();
}

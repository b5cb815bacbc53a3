// SPDX-License-Identifier: MIT
// How long the window's thread is held: the longest gap between two events of a 1 ms timer
// in the same event loop. The gap's wall time counts whatever else the machine ran
// meanwhile, so the thread's own CPU time in that gap is kept too.
#pragma once

#include <QTimer>
#include <chrono>
#include <functional>

class HoldProbe {
public:
    // `eachEvent` runs at each of the probe's events, to end the loop when its work is done.
    explicit HoldProbe(std::function<void()> eachEvent);

    void Start();
    void Stop() { timer_.stop(); }

    double LongestMilliseconds() const { return longest_; }
    double LongestCpuMilliseconds() const { return longestCpu_; }

private:
    QTimer timer_;
    std::chrono::steady_clock::time_point last_;
    double lastCpu_ = 0;
    double longest_ = 0;
    double longestCpu_ = 0;
};

// SPDX-License-Identifier: MIT
// What every benchmark prints: the machine once, then markdown tables of figures with
// their min, median and max, then the targets with PASS or MISS.
#pragma once

#include <chrono>
#include <string>
#include <vector>

struct Summary {
    double min = 0;
    double median = 0;
    double max = 0;
};

// A duration in milliseconds, fractions kept.
inline double Milliseconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Of at least one value.
Summary Summarize(std::vector<double> values);

// "machine: 2 x AMD EPYC" from nproc and /proc/cpuinfo.
void PrintMachine();

// A table of figures; the title heads the name column (say what and how many runs).
void PrintTableHeader(const std::string& title);
void PrintRow(const std::string& name, const Summary& figures, const std::string& unit);
// A figure measured once: it stands in the median column.
void PrintRow(const std::string& name, double figure, const std::string& unit);

// A table of targets: each figure beside its bound, and whether it is met.
void PrintTargetHeader();
void PrintTarget(const std::string& name, double figure, const std::string& bound, bool met);

// What a benchmark exits with: 0 when it met every target it printed, 1 when it missed
// one, so that a missed target fails the run that started it.
int TargetsResult();

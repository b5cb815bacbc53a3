// SPDX-License-Identifier: MIT
#include "report.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>

// Condenses samples into min, median and max, and prints them as markdown rows whose column widths
// match their headers. PrintTarget also records misses in a flag shared by the whole process,
// which TargetsResult turns into the exit status, so it is to be asked after the last target is
// printed.
Summary Summarize(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // An even count has no middle value: 1, 2, 4, 10 gives (2 + 4) / 2 = 3, while 1, 2, 4 gives 2.
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {values.front(), median, values.back()};
}

void PrintMachine()
{
    std::string model = "unknown CPU";
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("model name", 0) == 0) {
            // Skips the colon and the blank after it; the first processor's entry names the model
            // for all.
            model = line.substr(line.find(':') + 2);
            break;
        }
    }
    std::printf("machine: %u x %s\n\n", std::thread::hardware_concurrency(), model.c_str());
}

void PrintTableHeader(const std::string& title)
{
    std::printf("| %-36s | %11s | %11s | %11s | %-8s |\n", title.c_str(), "min", "median", "max", "unit");
    std::printf("|--------------------------------------|-------------|-------------|-------------|----------|\n");
}

void PrintRow(const std::string& name, const Summary& figures, const std::string& unit)
{
    std::printf("| %-36s | %11.3f | %11.3f | %11.3f | %-8s |\n", name.c_str(), figures.min, figures.median,
                figures.max, unit.c_str());
}

void PrintRow(const std::string& name, double figure, const std::string& unit)
{
    std::printf("| %-36s | %11s | %11.3f | %11s | %-8s |\n", name.c_str(), "", figure, "", unit.c_str());
}

void PrintTargetHeader()
{
    std::printf("\n| %-36s | %11s | %-11s | %-6s |\n", "target", "figure", "bound", "result");
    std::printf("|--------------------------------------|-------------|-------------|--------|\n");
}

namespace {
bool anyMissed = false;
}

void PrintTarget(const std::string& name, double figure, const std::string& bound, bool met)
{
    // Once set it stays set: a later PASS does not undo an earlier MISS.
    anyMissed = anyMissed || !met;
    std::printf("| %-36s | %11.3f | %-11s | %-6s |\n", name.c_str(), figure, bound.c_str(), met ? "PASS" : "MISS");
}

int TargetsResult()
{
    return anyMissed ? 1 : 0;
}

// Online with no traffic: what the FIWO window costs each second it waits (its 500 ms poll
// of the line, its caret blinking), against the bare Qt window of the same controls, the
// focus in its entry and the same 500 ms timer, doing nothing. Both run at the same time,
// each in a process of its own; the CPU is the kernel's scheduler time of each.

#include "peer.h"
#include "pty_pair.h"
#include "report.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {
constexpr int kRounds = 3;
constexpr auto kWait = 20s;
constexpr double kTarget = 1.2;
}  // namespace

int main(int, char* argv[])
{
    const std::string program = argv[0];
    const std::string here = program.substr(0, program.find_last_of('/') + 1);

    std::vector<double> fiwoPerSecond, barePerSecond, ratios;
    for (int round = 0; round < kRounds; ++round) {
        PtyPair line;
        Peer fiwo({here + "fiwo_station"}, {"FIWO_COM1=" + line.SlavePath()});
        Peer bare({here + "bare_window"});
        std::this_thread::sleep_for(3s);  // both started, shown and settled
        const double fiwoStart = fiwo.CpuSeconds();
        const double bareStart = bare.CpuSeconds();
        std::this_thread::sleep_for(kWait);
        const double seconds = std::chrono::duration<double>(kWait).count();
        fiwoPerSecond.push_back((fiwo.CpuSeconds() - fiwoStart) * 1e3 / seconds);
        barePerSecond.push_back((bare.CpuSeconds() - bareStart) * 1e3 / seconds);
        ratios.push_back(fiwoPerSecond.back() / barePerSecond.back());
    }

    const Summary ratio = Summarize(ratios);
    PrintMachine();
    PrintTableHeader("idle online, " + std::to_string(kWait.count()) + " s (" + std::to_string(kRounds) + " rounds)");
    PrintRow("fiwo: CPU per second", Summarize(fiwoPerSecond), "ms");
    PrintRow("bare window: CPU per second", Summarize(barePerSecond), "ms");
    PrintRow("fiwo / bare", ratio, "ratio");
    PrintTargetHeader();
    PrintTarget("CPU per second, fiwo / bare, median", ratio.median, "<= 1.2", ratio.median <= kTarget);
    return TargetsResult();
}

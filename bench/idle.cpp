// SPDX-License-Identifier: MIT
// Online with no traffic: what the FIWO window costs each second it waits (its 500 ms poll
// of the line, its caret blinking), against the bare Qt window of the same controls, the
// focus in its entry and the same 500 ms timer, doing nothing. Beside them, a FIWO window
// whose line was lost (its device gone, as an adapter pulled out): its poll looks each
// time whether the device is back. All run at the same time, each in a process of its
// own; the CPU is the kernel's scheduler time of each.

#include "peer.h"
#include "lock_directory.h"
#include "pty_pair.h"
#include "report.h"

#include <chrono>
#include <memory>
#include <string>
#include <unistd.h>
#include <thread>
#include <vector>

// Lock files go to a directory of this process's own, never the machine's: made before any
// thread starts.
[[maybe_unused]] const std::string& lockDirectory = PrivateLockDirectory();

using namespace std::chrono_literals;

namespace {
constexpr int kRounds = 3;
constexpr auto kWait = 20s;
constexpr double kTarget = 1.2;
constexpr double kWaitingTarget = 1.2;
}  // namespace

int main(int, char* argv[])
{
    const std::string program = argv[0];
    const std::string here = program.substr(0, program.find_last_of('/') + 1);

    std::vector<double> fiwoPerSecond, barePerSecond, waitingPerSecond, ratios, waitingRatios;
    for (int round = 0; round < kRounds; ++round) {
        PtyPair line;
        Peer fiwo({here + "fiwo_station"}, {"FIWO_COM1=" + line.SlavePath()});
        Peer bare({here + "bare_window"});
        // The lost one reaches its device by a name of its own, which goes with the device.
        auto lostLine = std::make_unique<PtyPair>();
        const std::string name = "/tmp/fiwo-bench-lost-" + std::to_string(::getpid());
        ::unlink(name.c_str());
        if (::symlink(lostLine->SlavePath().c_str(), name.c_str()) != 0)
            return 1;
        Peer waiting({here + "fiwo_station"}, {"FIWO_COM1=" + name});
        std::this_thread::sleep_for(3s);  // all started, shown and settled
        lostLine.reset();                 // the device goes
        ::unlink(name.c_str());
        std::this_thread::sleep_for(1s);  // and the window has seen it
        const double fiwoStart = fiwo.CpuSeconds();
        const double bareStart = bare.CpuSeconds();
        const double waitingStart = waiting.CpuSeconds();
        std::this_thread::sleep_for(kWait);
        const double seconds = std::chrono::duration<double>(kWait).count();
        fiwoPerSecond.push_back((fiwo.CpuSeconds() - fiwoStart) * 1e3 / seconds);
        barePerSecond.push_back((bare.CpuSeconds() - bareStart) * 1e3 / seconds);
        waitingPerSecond.push_back((waiting.CpuSeconds() - waitingStart) * 1e3 / seconds);
        ratios.push_back(fiwoPerSecond.back() / barePerSecond.back());
        waitingRatios.push_back(waitingPerSecond.back() / fiwoPerSecond.back());
    }

    const Summary ratio = Summarize(ratios);
    PrintMachine();
    PrintTableHeader("idle online, " + std::to_string(kWait.count()) + " s (" + std::to_string(kRounds) + " rounds)");
    PrintRow("fiwo: CPU per second", Summarize(fiwoPerSecond), "ms");
    PrintRow("bare window: CPU per second", Summarize(barePerSecond), "ms");
    PrintRow("fiwo / bare", ratio, "ratio");
    PrintRow("fiwo waiting for a lost line: CPU per second", Summarize(waitingPerSecond), "ms");
    PrintRow("waiting / online", Summarize(waitingRatios), "ratio");
    const Summary waitingRatio = Summarize(waitingRatios);
    PrintTargetHeader();
    PrintTarget("CPU per second, fiwo / bare, median", ratio.median, "<= 1.2", ratio.median <= kTarget);
    PrintTarget("CPU per second, waiting / online, median", waitingRatio.median, "<= 1.2",
                waitingRatio.median <= kWaitingTarget);
    return TargetsResult();
}

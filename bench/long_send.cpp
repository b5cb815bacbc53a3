// SPDX-License-Identifier: MIT
// A long text sent while the other station reads at the line's rate, 19200 bit/s
// (1,920 bytes a second): 60,000 bytes, half a minute on the line.
// - The window's thread: the real form online on a pseudo-terminal, on Qt's offscreen
//   platform, sends the text with its Send button. How long the thread was held at most
//   (see hold_probe.h), from the click until the text is logged as sent.
// - The CPU it costs: the window as a process of its own (fiwo_station --send) and
//   poll_write, the least a program can do (the text handed to the driver as it takes it,
//   waiting in poll() for room), each on a pseudo-terminal of its own read at the line's
//   rate, side by side. CPU is the kernel's scheduler time of each process. The window
//   also polls the line and runs its event loop while it waits, which poll_write does not:
//   its figure is what it spends beyond a third process beside them, the same window
//   online and idle, its entry field read-only as the sender's is while the text goes out.

#include "hold_probe.h"
#include "line_rate_reader.h"
#include "online_form.h"
#include "peer.h"
#include "lock_directory.h"
#include "pty_pair.h"
#include "report.h"
#include "stream.h"

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <unistd.h>

// Lock files go to a directory of this process's own, never the machine's: made before any
// thread starts.
[[maybe_unused]] const std::string& lockDirectory = PrivateLockDirectory();

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kTextSize = 60000;
constexpr int kHoldRuns = 2;
constexpr int kCpuRounds = 3;
constexpr double kHoldTargetMilliseconds = 20;
constexpr double kCpuTarget = 10;

struct HoldRun {
    double longestHoldMilliseconds = 0;     // wall time
    double longestHoldCpuMilliseconds = 0;  // the window's thread's CPU time in that gap
    double sendSeconds = 0;
    bool allInOrder = false;
};

HoldRun HoldWhileSending()
{
    OnlineForm form([](const std::string&, Clock::time_point) {});
    const std::string text = StreamBytes(0, kTextSize);
    form.Form().Edit1->SetText(text);
    LineRateReader otherStation(form.Line(), text.size());

    HoldRun run;
    HoldProbe probe([&] {
        if (form.Form().ListBox1->Count() > 0)
            QApplication::quit();
    });
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] { QApplication::quit(); });
    giveUp.start(120s);

    const Clock::time_point start = Clock::now();
    probe.Start();
    form.Form().Button2->click();
    QApplication::exec();
    probe.Stop();
    run.longestHoldMilliseconds = probe.LongestMilliseconds();
    run.longestHoldCpuMilliseconds = probe.LongestCpuMilliseconds();
    run.sendSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.allInOrder = form.Form().ListBox1->Line(0) == "My: " + text && otherStation.Finish(30s) == text;
    return run;
}

// One sender on a line of its own, read at the line's rate.
struct Sender {
    std::string name;
    PtyPair line;
    int go[2] = {-1, -1};
    std::unique_ptr<Peer> process;
    std::unique_ptr<LineRateReader> reader;
    double cpuAtStart = 0;

    Sender(std::string senderName, std::vector<std::string> argv, std::vector<std::string> environment)
        : name(std::move(senderName))
    {
        if (::pipe(go) != 0)
            throw std::runtime_error("pipe");
        for (std::string& argument : argv)
            if (argument == "DEVICE")
                argument = line.SlavePath();
        for (std::string& variable : environment)
            variable += line.SlavePath();
        process = std::make_unique<Peer>(argv, environment, go[0]);
        ::close(go[0]);
    }
    ~Sender() { ::close(go[1]); }

    void Start()
    {
        reader = std::make_unique<LineRateReader>(line, kTextSize);
        cpuAtStart = process->CpuSeconds();
        (void)::write(go[1], "\n", 1);
    }
    bool Sent() const { return process->Output().find("sent\n") != std::string::npos; }
};

// What a sender and the idle window had spent, and what the other station had read, at
// one moment.
struct Snapshot {
    double cpu = 0;
    double idleCpu = 0;
    std::size_t read = 0;
};

// CPU per sent byte, in microseconds, for the window and for the floor:
// - over the whole send, from the click until the driver took the last byte;
// - in the steady part, from 1.5 s after the click until the last look before the end,
//   per byte the other station read meanwhile (the driver stays full, so the bytes handed
//   over are the bytes read). The window's start and end are left out of it: there it
//   repaints its entry field, whose cost grows with the text, not with its time on the
//   line. The window's figure is what it spends beyond the same window online and idle.
struct CpuRound {
    double window = 0;        // whole send
    double windowSteady = 0;  // steady part, beyond idle
    double floor = 0;
    double floorSteady = 0;
    bool allArrived = false;
};

CpuRound CpuPerByte(const std::string& here)
{
    PtyPair idleLine;
    Peer idle({here + "fiwo_station", "--read-only"}, {"FIWO_COM1=" + idleLine.SlavePath()});
    Sender fiwo("fiwo", {here + "fiwo_station", "--send", std::to_string(kTextSize)}, {"FIWO_COM1="});
    Sender floor("poll_write", {here + "poll_write", "DEVICE", std::to_string(kTextSize)}, {});
    std::this_thread::sleep_for(3s);  // all started, online and settled
    Sender* senders[] = {&fiwo, &floor};
    auto look = [&](const Sender& sender) {
        return Snapshot{sender.process->CpuSeconds(), idle.CpuSeconds(), sender.reader->Received()};
    };
    const Clock::time_point start = Clock::now();
    const double idleAtStart = idle.CpuSeconds();
    for (Sender* sender : senders)
        sender->Start();
    Snapshot steadyStart[2], lastLook[2], end[2];
    bool steady[2] = {false, false}, done[2] = {false, false};
    while (!(done[0] && done[1]) && Clock::now() < start + 120s) {
        std::this_thread::sleep_for(5ms);
        for (int i = 0; i < 2; ++i) {
            if (done[i])
                continue;
            if (senders[i]->Sent()) {
                done[i] = true;
                end[i] = look(*senders[i]);
            } else if (Clock::now() - start >= 1500ms) {
                lastLook[i] = look(*senders[i]);
                if (!steady[i])
                    steadyStart[i] = lastLook[i];
                steady[i] = true;
            }
        }
    }
    const std::string text = StreamBytes(0, kTextSize);
    CpuRound round;
    round.allArrived = done[0] && done[1] && fiwo.reader->Finish(30s) == text && floor.reader->Finish(30s) == text;
    auto perByte = [](double seconds, std::size_t bytes) { return seconds * 1e6 / static_cast<double>(std::max<std::size_t>(bytes, 1)); };
    round.window = perByte(end[0].cpu - fiwo.cpuAtStart - (end[0].idleCpu - idleAtStart), kTextSize);
    round.windowSteady = perByte(lastLook[0].cpu - steadyStart[0].cpu - (lastLook[0].idleCpu - steadyStart[0].idleCpu),
                                 lastLook[0].read - steadyStart[0].read);
    round.floor = perByte(end[1].cpu - floor.cpuAtStart, kTextSize);
    round.floorSteady = perByte(lastLook[1].cpu - steadyStart[1].cpu, lastLook[1].read - steadyStart[1].read);
    return round;
}

}  // namespace

int main(int argc, char* argv[])
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    const std::string program = argv[0];
    const std::string here = program.substr(0, program.find_last_of('/') + 1);

    std::vector<double> holds, holdCpus, durations;
    bool allInOrder = true;
    for (int i = 0; i < kHoldRuns; ++i) {
        const HoldRun run = HoldWhileSending();
        holds.push_back(run.longestHoldMilliseconds);
        holdCpus.push_back(run.longestHoldCpuMilliseconds);
        durations.push_back(run.sendSeconds);
        allInOrder = allInOrder && run.allInOrder;
    }
    std::vector<double> window, windowSteady, floor, floorSteady, wholeRatios, steadyRatios;
    for (int round = 0; round < kCpuRounds; ++round) {
        const CpuRound figures = CpuPerByte(here);
        allInOrder = allInOrder && figures.allArrived;
        window.push_back(figures.window);
        windowSteady.push_back(figures.windowSteady);
        floor.push_back(figures.floor);
        floorSteady.push_back(figures.floorSteady);
        wholeRatios.push_back(figures.window / figures.floor);
        steadyRatios.push_back(figures.windowSteady / figures.floorSteady);
    }

    const Summary hold = Summarize(holds);
    const Summary steadyRatio = Summarize(steadyRatios);
    PrintMachine();
    PrintTableHeader("a 60,000-byte send at the line's rate (" + std::to_string(kHoldRuns) + " runs)");
    PrintRow("from the click to the entry logged", Summarize(durations), "s");
    PrintRow("longest hold of the thread, wall", hold, "ms");
    PrintRow("  the thread's CPU time in that gap", Summarize(holdCpus), "ms");
    PrintTableHeader("CPU per sent byte, side by side (" + std::to_string(kCpuRounds) + " rounds)");
    PrintRow("fiwo beyond idle, whole send", Summarize(window), "us");
    PrintRow("poll_write, whole send", Summarize(floor), "us");
    PrintRow("fiwo / poll_write, whole send", Summarize(wholeRatios), "ratio");
    PrintRow("fiwo beyond idle, steady part", Summarize(windowSteady), "us");
    PrintRow("poll_write, steady part", Summarize(floorSteady), "us");
    PrintRow("fiwo / poll_write, steady part", steadyRatio, "ratio");
    PrintTargetHeader();
    PrintTarget("longest hold, worst run", hold.max, "<= 20 ms", hold.max <= kHoldTargetMilliseconds);
    PrintTarget("CPU per sent byte, fiwo / poll_write, steady", steadyRatio.median, "<= 10",
                steadyRatio.median <= kCpuTarget);
    PrintTarget(allInOrder ? "every byte arrived, in order; logged once" : "bytes MISSING or OUT OF ORDER",
                allInOrder ? 1 : 0, "1", allInOrder);
    return TargetsResult();
}

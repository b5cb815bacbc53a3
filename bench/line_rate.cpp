// SPDX-License-Identifier: MIT
// The line at its full rate, 19200 bit/s (1920 bytes/s), for a minute, received at the
// same time by three programs, each on a pseudo-terminal of its own fed the same bytes at
// the same moments:
// - fiwo: the real window online (fiwo_station), its 500 ms poll logging what came;
// - picocom, which writes what it receives to its terminal (a pseudo-terminal read here);
// - poll_read, the least a program can do: one read of everything waiting every 500 ms.
// Does every byte arrive, in order; what CPU does each spend per received byte (the
// kernel's scheduler time of the process, all its threads, from the first byte sent to
// the last received). Three rounds: picocom's own cost varies a lot from one to the next
// (most of it is the kernel's time in its writes to its terminal). Then the window alone
// again under strace, at half the line's rate and at its full rate, for the system calls
// one poll costs: a constant, not one a byte.
//
//     bench_line_rate [seconds]      (60 unless given)

#include "peer.h"
#include "lock_directory.h"
#include "pty_pair.h"
#include "report.h"
#include "stream.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <unistd.h>

// Lock files go to a directory of this process's own, never the machine's: made before any
// thread starts.
[[maybe_unused]] const std::string& lockDirectory = PrivateLockDirectory();

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr auto kStep = 50ms;           // the other station writes every 50 ms
constexpr std::size_t kLineChunk = 96; // 96 bytes every 50 ms: 1920 bytes a second
constexpr double kPicocomTarget = 1.0;
constexpr double kFloorTarget = 10.0;
constexpr int kRounds = 3;

// One receiving program and the line it receives on.
struct Receiver {
    explicit Receiver(std::string name = {}) : name(std::move(name)) {}

    std::string name;
    std::unique_ptr<PtyPair> line = std::make_unique<PtyPair>();
    std::unique_ptr<PtyPair> terminal;  // for a program that writes to a terminal
    std::unique_ptr<Peer> process;
    double cpuAtStart = 0;

    const Peer& Program() const { return *process; }
};

std::string Directory(const char* program)
{
    const std::string path = program;
    return path.substr(0, path.find_last_of('/') + 1);
}

// Sends `chunk` bytes of the stream every 50 ms to every line, for `seconds`.
void SendPaced(std::vector<Receiver*> receivers, std::size_t chunk, int seconds)
{
    const Clock::time_point start = Clock::now();
    const std::size_t steps = static_cast<std::size_t>(seconds) * 20;
    for (std::size_t k = 0; k < steps; ++k) {
        std::this_thread::sleep_until(start + k * kStep);
        const std::string bytes = StreamBytes(k * chunk, chunk);
        for (Receiver* receiver : receivers)
            receiver->line->Send(bytes);
    }
}

bool WaitForOutput(const Peer& peer, std::size_t size, std::chrono::seconds timeout)
{
    const Clock::time_point end = Clock::now() + timeout;
    while (peer.OutputSize() < size && Clock::now() < end)
        std::this_thread::sleep_for(10ms);
    return peer.OutputSize() >= size;
}

// The descriptor a process has open on a device, or -1.
int DescriptorOf(const Peer& peer, const std::string& device)
{
    const std::string fds = "/proc/" + std::to_string(peer.Pid()) + "/fd/";
    for (int fd = 0; fd < 256; ++fd) {
        char target[256] = {};
        if (::readlink((fds + std::to_string(fd)).c_str(), target, sizeof target - 1) > 0 && device == target)
            return fd;
    }
    return -1;
}

// Waits for a program to have opened its line: it holds the device open.
bool WaitUntilOpened(const Peer& peer, const std::string& device, std::chrono::seconds timeout)
{
    const Clock::time_point end = Clock::now() + timeout;
    while (DescriptorOf(peer, device) < 0) {
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The system calls the window makes on its port for each poll, over `seconds` of
// receiving `chunk` bytes every 50 ms: strace joins once the window is online and lets go
// as the other station stops, and the polls are counted by the time between.
double PortCallsPerPoll(const std::string& station, std::size_t chunk, int seconds)
{
    Receiver fiwo;
    fiwo.process = std::make_unique<Peer>(std::vector<std::string>{station},
                                          std::vector<std::string>{"FIWO_COM1=" + fiwo.line->SlavePath()});
    if (!WaitUntilOpened(fiwo.Program(), fiwo.line->SlavePath(), 20s))
        return 0;
    const int port = DescriptorOf(fiwo.Program(), fiwo.line->SlavePath());
    const std::string trace = "/tmp/fiwo-bench-strace-" + std::to_string(::getpid());
    auto strace = std::make_unique<Peer>(std::vector<std::string>{
        "/usr/bin/strace", "-f", "-qq", "-e", "trace=read,ioctl,poll,write", "-o", trace, "-p",
        std::to_string(fiwo.Program().Pid())});
    std::this_thread::sleep_for(1s);  // attached
    const Clock::time_point start = Clock::now();
    SendPaced({&fiwo}, chunk, seconds);
    const double polls = std::chrono::duration<double>(Clock::now() - start).count() / 0.5;
    strace.reset();
    // A call on the port names its descriptor first: "read(5, ...", "poll([{fd=5, ...".
    const std::string calls[] = {"read(" + std::to_string(port) + ",", "ioctl(" + std::to_string(port) + ",",
                                 "write(" + std::to_string(port) + ",", "{fd=" + std::to_string(port) + ","};
    std::istringstream lines(ReadWholeFile(trace));
    ::unlink(trace.c_str());
    double count = 0;
    for (std::string line; std::getline(lines, line);)
        for (const std::string& call : calls)
            if (line.find(call) != std::string::npos) {
                ++count;
                break;
            }
    return count / polls;
}

// One round: the three programs receive the same paced stream for `seconds`. Gives each
// one's CPU per received byte (microseconds), and whether every byte came in order.
struct Round {
    std::map<std::string, double> perByte;
    bool allInOrder = true;
};

Round ReceiveSideBySide(const std::string& here, int seconds)
{
    Receiver fiwo("fiwo"), picocom("picocom"), floor("poll_read");
    fiwo.process = std::make_unique<Peer>(std::vector<std::string>{here + "fiwo_station"},
                                          std::vector<std::string>{"FIWO_COM1=" + fiwo.line->SlavePath()});
    floor.process = std::make_unique<Peer>(std::vector<std::string>{here + "poll_read", floor.line->SlavePath()});
    picocom.terminal = std::make_unique<PtyPair>();
    const int picocomTerminal = ::open(picocom.terminal->SlavePath().c_str(), O_RDWR | O_NOCTTY);
    picocom.process = std::make_unique<Peer>(
        std::vector<std::string>{"/usr/bin/picocom", "--quiet", "--baud", "19200", picocom.line->SlavePath()},
        std::vector<std::string>{}, picocomTerminal, picocomTerminal);
    ::close(picocomTerminal);
    picocom.process->Collect(::dup(picocom.terminal->MasterFd()));

    Round round;
    std::vector<Receiver*> receivers = {&fiwo, &picocom, &floor};
    for (Receiver* receiver : receivers) {
        if (!WaitUntilOpened(receiver->Program(), receiver->line->SlavePath(), 20s)) {
            std::fprintf(stderr, "%s did not open its line\n", receiver->name.c_str());
            std::exit(1);
        }
    }
    std::this_thread::sleep_for(1s);  // each settles into waiting for bytes

    const std::size_t total = kLineChunk * 20 * static_cast<std::size_t>(seconds);
    for (Receiver* receiver : receivers)
        receiver->cpuAtStart = receiver->Program().CpuSeconds();
    SendPaced(receivers, kLineChunk, seconds);
    for (Receiver* receiver : receivers) {
        WaitForOutput(receiver->Program(), total, 5s);
        const double cpu = receiver->Program().CpuSeconds() - receiver->cpuAtStart;
        const std::string received = receiver->Program().Output();
        round.allInOrder = round.allInOrder && received == StreamBytes(0, total);
        round.perByte[receiver->name] = cpu * 1e6 / static_cast<double>(received.empty() ? 1 : received.size());
    }
    return round;
}

}  // namespace

int main(int argc, char* argv[])
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: %s [seconds]\n", argv[0]);
        return 2;
    }
    const std::string here = Directory(argv[0]);

    std::map<std::string, std::vector<double>> perByte;
    bool allInOrder = true;
    for (int round = 0; round < kRounds; ++round) {
        const Round result = ReceiveSideBySide(here, seconds);
        allInOrder = allInOrder && result.allInOrder;
        for (const auto& [name, figure] : result.perByte)
            perByte[name].push_back(figure);
    }

    // At half the rate and at the full rate: the same number of calls on the port a poll.
    const int countSeconds = std::min(seconds, 20);
    const double half = PortCallsPerPoll(here + "fiwo_station", kLineChunk / 2, countSeconds);
    const double full = PortCallsPerPoll(here + "fiwo_station", kLineChunk, countSeconds);

    PrintMachine();
    PrintTableHeader("line rate, " + std::to_string(seconds) + " s side by side (" + std::to_string(kRounds) +
                     " rounds)");
    for (const char* name : {"fiwo", "picocom", "poll_read"})
        PrintRow(std::string(name) + ": CPU per received byte", Summarize(perByte[name]), "us");
    PrintTableHeader("system calls on the port a poll (" + std::to_string(countSeconds) + " s each, strace)");
    PrintRow("at 960 bytes/s (480 a poll)", half, "calls");
    PrintRow("at 1920 bytes/s (960 a poll)", full, "calls");

    const double fiwo = Summarize(perByte["fiwo"]).median;
    const double versusPicocom = fiwo / Summarize(perByte["picocom"]).median;
    const double versusFloor = fiwo / Summarize(perByte["poll_read"]).median;
    const double callGrowth = half > 0 ? full / half : 0;
    PrintTargetHeader();
    PrintTarget(allInOrder ? "every byte received, in order, by all" : "bytes MISSING or OUT OF ORDER",
                allInOrder ? 1 : 0, "1", allInOrder);
    PrintTarget("CPU per byte, fiwo / picocom, medians", versusPicocom, "<= 1.0", versusPicocom <= kPicocomTarget);
    PrintTarget("CPU per byte, fiwo / poll_read, medians", versusFloor, "<= 10", versusFloor <= kFloorTarget);
    PrintTarget("calls on the port a poll, 1920 / 960 B/s", callGrowth, "1 (+-10%)", callGrowth > 0.9 && callGrowth < 1.1);
    return TargetsResult();
}

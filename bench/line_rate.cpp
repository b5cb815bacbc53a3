// The line at its full rate, 19200 bit/s (1920 bytes/s), for a minute, received at the
// same time by three programs, each on a pseudo-terminal of its own fed the same bytes at
// the same moments:
// - fiwo: the real window online (fiwo_station), its 500 ms poll logging what came;
// - picocom, which writes what it receives to its terminal (a pseudo-terminal read here);
// - poll_read, the least a program can do: one read of everything waiting every 500 ms.
// Does every byte arrive, in order; what CPU does each spend per received byte (the
// kernel's scheduler time of the process, all its threads, from the first byte sent to
// the last received). Then the window alone again under strace, at half the line's rate
// and at its full rate, for the system calls one poll costs: a constant, not one a byte.
//
//     bench_line_rate [seconds]      (60 unless given)

#include "peer.h"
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

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr auto kStep = 50ms;           // the other station writes every 50 ms
constexpr std::size_t kLineChunk = 96; // 96 bytes every 50 ms: 1920 bytes a second
constexpr double kPicocomTarget = 1.0;
constexpr double kFloorTarget = 10.0;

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

// Waits for a program to have opened its line: it holds the device open.
bool WaitUntilOpened(const Peer& peer, const std::string& device, std::chrono::seconds timeout)
{
    const Clock::time_point end = Clock::now() + timeout;
    const std::string fds = "/proc/" + std::to_string(peer.Pid()) + "/fd/";
    while (Clock::now() < end) {
        for (int fd = 0; fd < 64; ++fd) {
            char target[256] = {};
            if (::readlink((fds + std::to_string(fd)).c_str(), target, sizeof target - 1) > 0 && device == target)
                return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// System calls of the window, by name, over `seconds` of receiving `chunk` bytes every
// 50 ms; strace joins once the window is online, so its start-up is not counted.
std::map<std::string, double> CountSystemCalls(const std::string& station, std::size_t chunk, int seconds)
{
    Receiver fiwo;
    fiwo.process = std::make_unique<Peer>(std::vector<std::string>{station},
                                          std::vector<std::string>{"FIWO_COM1=" + fiwo.line->SlavePath()});
    if (!WaitUntilOpened(fiwo.Program(), fiwo.line->SlavePath(), 20s))
        return {};
    const std::string counts = "/tmp/fiwo-bench-strace-" + std::to_string(::getpid());
    auto strace = std::make_unique<Peer>(std::vector<std::string>{"/usr/bin/strace", "-f", "-qq", "-c", "-U",
                                                                  "name,calls", "-o", counts, "-p",
                                                                  std::to_string(fiwo.Program().Pid())});
    std::this_thread::sleep_for(1s);
    SendPaced({&fiwo}, chunk, seconds);
    WaitForOutput(fiwo.Program(), chunk * 20 * static_cast<std::size_t>(seconds), 5s);
    strace.reset();  // it writes its counts as it lets go
    std::map<std::string, double> calls;
    std::istringstream table(ReadWholeFile(counts));
    ::unlink(counts.c_str());
    for (std::string line; std::getline(table, line);) {
        std::istringstream row(line);
        std::string name;
        double count = 0;
        if (row >> name >> count && name != "total")
            calls[name] = count;
    }
    return calls;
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
    const std::string station = here + "fiwo_station";

    Receiver fiwo("fiwo"), picocom("picocom"), floor("poll_read");
    fiwo.process = std::make_unique<Peer>(std::vector<std::string>{station},
                                          std::vector<std::string>{"FIWO_COM1=" + fiwo.line->SlavePath()});
    floor.process = std::make_unique<Peer>(std::vector<std::string>{here + "poll_read", floor.line->SlavePath()});
    picocom.terminal = std::make_unique<PtyPair>();
    const int picocomTerminal = ::open(picocom.terminal->SlavePath().c_str(), O_RDWR | O_NOCTTY);
    picocom.process = std::make_unique<Peer>(
        std::vector<std::string>{"/usr/bin/picocom", "--quiet", "--baud", "19200", picocom.line->SlavePath()},
        std::vector<std::string>{}, picocomTerminal, picocomTerminal);
    ::close(picocomTerminal);
    picocom.process->Collect(::dup(picocom.terminal->MasterFd()));

    std::vector<Receiver*> receivers = {&fiwo, &picocom, &floor};
    for (Receiver* receiver : receivers) {
        if (!WaitUntilOpened(receiver->Program(), receiver->line->SlavePath(), 20s)) {
            std::fprintf(stderr, "%s did not open its line\n", receiver->name.c_str());
            return 1;
        }
    }
    std::this_thread::sleep_for(1s);  // each settles into waiting for bytes

    const std::size_t total = kLineChunk * 20 * static_cast<std::size_t>(seconds);
    for (Receiver* receiver : receivers)
        receiver->cpuAtStart = receiver->Program().CpuSeconds();
    SendPaced(receivers, kLineChunk, seconds);

    PrintMachine();
    PrintTableHeader("line rate, 19200 bit/s for " + std::to_string(seconds) + " s, side by side");
    std::map<std::string, double> perByte;
    bool allInOrder = true;
    for (Receiver* receiver : receivers) {
        WaitForOutput(receiver->Program(), total, 5s);
        const double cpu = receiver->Program().CpuSeconds() - receiver->cpuAtStart;
        const std::string received = receiver->Program().Output();
        const bool inOrder = received == StreamBytes(0, total);
        allInOrder = allInOrder && inOrder;
        perByte[receiver->name] = cpu * 1e6 / static_cast<double>(received.empty() ? 1 : received.size());
        PrintRow(receiver->name + ": bytes received" + (inOrder ? "" : " (WRONG)"),
                 static_cast<double>(received.size()), "bytes");
        PrintRow(receiver->name + ": CPU per received byte", perByte[receiver->name], "us");
    }
    fiwo.process.reset();
    picocom.process.reset();
    floor.process.reset();

    // At half the rate and at the full rate: the same number of calls a poll.
    const int countSeconds = std::min(seconds, 20);
    const double ticks = countSeconds * 2.0;
    const auto half = CountSystemCalls(station, kLineChunk / 2, countSeconds);
    const auto full = CountSystemCalls(station, kLineChunk, countSeconds);
    auto perTick = [ticks](const std::map<std::string, double>& calls, const std::string& name) {
        const auto found = calls.find(name);
        return found == calls.end() ? 0.0 : found->second / ticks;
    };
    auto allPerTick = [ticks](const std::map<std::string, double>& calls) {
        double sum = 0;
        for (const auto& [name, count] : calls)
            sum += count;
        return sum / ticks;
    };
    PrintTableHeader("system calls of the window a poll, " + std::to_string(countSeconds) + " s each (strace)");
    PrintRow("read, 960 bytes/s", perTick(half, "read"), "calls");
    PrintRow("read, 1920 bytes/s", perTick(full, "read"), "calls");
    PrintRow("ioctl, 960 bytes/s", perTick(half, "ioctl"), "calls");
    PrintRow("ioctl, 1920 bytes/s", perTick(full, "ioctl"), "calls");
    PrintRow("all, 960 bytes/s", allPerTick(half), "calls");
    PrintRow("all, 1920 bytes/s", allPerTick(full), "calls");

    const double versusPicocom = perByte["fiwo"] / perByte["picocom"];
    const double versusFloor = perByte["fiwo"] / perByte["poll_read"];
    const double callGrowth = allPerTick(half) > 0 ? allPerTick(full) / allPerTick(half) : 0;
    PrintTargetHeader();
    PrintTarget("every byte received, in order, by all", allInOrder ? 1 : 0, "1", allInOrder);
    PrintTarget("CPU per byte, fiwo / picocom", versusPicocom, "<= 1.0", versusPicocom <= kPicocomTarget);
    PrintTarget("CPU per byte, fiwo / poll_read", versusFloor, "<= 10", versusFloor <= kFloorTarget);
    PrintTarget("calls a poll, 1920 / 960 bytes/s", callGrowth, "1 (+-10%)", callGrowth > 0.9 && callGrowth < 1.1);
    return 0;
}

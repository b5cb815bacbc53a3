// The line at its full rate, 19200 bit/s (1920 bytes/s), from the other station for a
// minute: does every byte reach the log, in order; what CPU does the program spend on
// them; and how long after a byte arrived does its entry come into the log (at most one
// poll of the window's 500 ms timer, plus the poll's own time).
//
//     bench_line_rate [seconds]      (60 unless given)

#include "online_form.h"
#include "report.h"
#include "stream.h"
#include "usage.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

using Clock = OnlineForm::Clock;

int main(int argc, char* argv[])
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: %s [seconds]\n", argv[0]);
        return 2;
    }
    QApplication application(argc, argv);

    // 96 bytes every 50 ms is 1920 bytes a second, in steps a real line would not make
    // much smoother.
    constexpr std::size_t kChunk = 96;
    constexpr auto kStep = std::chrono::milliseconds(50);
    const std::size_t chunks = static_cast<std::size_t>(seconds) * 20;
    const std::size_t total = chunks * kChunk;

    std::mutex mutex;  // guards sentAt, shared with the other station's thread
    std::vector<Clock::time_point> sentAt(chunks);
    std::string received;
    std::vector<double> delayMilliseconds;
    delayMilliseconds.reserve(total);
    double cpuAtEnd = 0;

    OnlineForm form([&](const std::string& bytes, Clock::time_point when) {
        std::lock_guard lock(mutex);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const std::size_t chunk = (received.size() + i) / kChunk;
            if (chunk < chunks)
                delayMilliseconds.push_back(std::chrono::duration<double, std::milli>(when - sentAt[chunk]).count());
        }
        received += bytes;
        if (received.size() >= total) {
            cpuAtEnd = CpuSeconds();
            QApplication::quit();
        }
    });

    const double cpuAtStart = CpuSeconds();
    std::thread otherStation([&] {
        const Clock::time_point start = Clock::now();
        for (std::size_t k = 0; k < chunks; ++k) {
            std::this_thread::sleep_until(start + k * kStep);
            const std::string bytes = StreamBytes(k * kChunk, kChunk);
            {
                std::lock_guard lock(mutex);
                sentAt[k] = Clock::now();
            }
            form.Line().Send(bytes);
        }
    });
    // Should bytes go missing, the run still ends.
    QTimer::singleShot(std::chrono::seconds(seconds + 10), [] { QApplication::quit(); });
    application.exec();
    otherStation.join();
    if (cpuAtEnd == 0)
        cpuAtEnd = CpuSeconds();

    const bool inOrder = received == StreamBytes(0, received.size());
    const double ratio = static_cast<double>(received.size()) / static_cast<double>(total);
    const double megabytes = static_cast<double>(received.size()) / 1e6;

    PrintMachine();
    PrintTableHeader("line rate, 19200 bit/s for " + std::to_string(seconds) + " s");
    PrintRow("bytes sent", static_cast<double>(total), "bytes");
    PrintRow("bytes received", static_cast<double>(received.size()), "bytes");
    PrintRow("CPU per received megabyte", megabytes > 0 ? (cpuAtEnd - cpuAtStart) / megabytes : 0, "s/MB");
    if (!delayMilliseconds.empty())
        PrintRow("arrival to log entry, over bytes", Summarize(delayMilliseconds), "ms");
    PrintTargetHeader();
    PrintTarget(inOrder ? "received / sent, in order" : "received / sent, OUT OF ORDER", ratio, "1, in order",
                ratio == 1.0 && inOrder);
    return 0;
}

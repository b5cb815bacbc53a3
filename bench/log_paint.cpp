// SPDX-License-Identifier: MIT
// The log's view painted whole, as after a scroll or an uncovered window: the view of the
// window's list full of entries of 40,000 bytes, scrolled to their middle, for three kinds
// of entry: text, every byte value in turn, and only bytes no font draws (each drawn as a
// box with its hex digits). The time one repaint of the view takes. The targets: a view of
// boxes or of every byte paints within a frame of a 60 Hz screen, and within a few times
// the time a view of text takes.

#include "report.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QScrollBar>
#include <cstdlib>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kEntries = 40;  // more than the view shows
constexpr std::size_t kBytes = 40'000;
constexpr int kRepaints = 50;
constexpr double kFrameMilliseconds = 1000.0 / 60;
constexpr double kRatioTarget = 3;

struct Kind {
    const char* name;
    std::string (*entry)();
};

std::string Text()
{
    std::string text;
    while (text.size() < kBytes)
        text += "the other station says hi, ";
    return text.substr(0, kBytes);
}

std::string EveryByte()
{
    std::string bytes(kBytes, '\0');
    for (std::size_t i = 0; i < kBytes; ++i)
        bytes[i] = static_cast<char>(i % 256);
    return bytes;
}

std::string Boxes()
{
    std::string bytes(kBytes, '\0');
    for (std::size_t i = 0; i < kBytes; ++i)
        bytes[i] = static_cast<char>(i % 32);  // the control bytes
    return bytes;
}

const Kind kKinds[] = {{"text", Text}, {"every byte", EveryByte}, {"bytes drawn as boxes", Boxes}};

Summary Repaints(const Kind& kind)
{
    TForm1 form;
    form.show();
    for (int i = 0; i < kEntries; ++i)
        form.ListBox1->Append("On: " + kind.entry());
    QApplication::processEvents();
    QScrollBar* across = form.ListBox1->horizontalScrollBar();
    across->setValue(across->maximum() / 2);
    QApplication::processEvents();
    std::vector<double> times;
    for (int i = 0; i < kRepaints; ++i) {
        const Clock::time_point before = Clock::now();
        form.ListBox1->viewport()->repaint();
        times.push_back(Milliseconds(Clock::now() - before));
    }
    return Summarize(times);
}

}  // namespace

int main(int argc, char* argv[])
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    std::vector<Summary> repaints;
    for (const Kind& kind : kKinds)
        repaints.push_back(Repaints(kind));

    PrintMachine();
    PrintTableHeader("the log's view repainted (" + std::to_string(kRepaints) + " runs)");
    for (std::size_t i = 0; i < repaints.size(); ++i)
        PrintRow(std::string("a view of ") + kKinds[i].name, repaints[i], "ms");
    PrintTargetHeader();
    for (std::size_t i = 1; i < repaints.size(); ++i) {
        const double median = repaints[i].median;
        const double ratio = median / repaints[0].median;
        PrintTarget(std::string(kKinds[i].name) + ", median", median, "<= 16.7 ms", median <= kFrameMilliseconds);
        PrintTarget(std::string(kKinds[i].name) + " / text, medians", ratio, "<= 3", ratio <= kRatioTarget);
    }
    return TargetsResult();
}

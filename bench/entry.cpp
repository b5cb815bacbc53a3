// SPDX-License-Identifier: MIT
// The entry field with a long text in it: the field alone, shown and focused, 5 MB of text
// in it (five million bytes, one a character). On the X server DISPLAY names, where there is
// one (scripts/bench runs each benchmark in Xvfb), as on a desktop: there the field offers
// what it selects as the X selection, which must cost no copy of it; on Qt's offscreen
// platform otherwise.
// - One key at a time, each handed to the window's event loop as a keyboard would: how long
//   the thread was held at most (see hold_probe.h), the key's work and the repaint it asks
//   for together.
// - All 5 MB selected, then a letter typed over it: the longest hold, and the memory the
//   letter took, as malloc counts the bytes in use (the text typed over goes to the undo
//   history as it is, never copied; the resident memory would not show a copy made into
//   memory freed before).
// - 50 MB in the field (fifty million characters), a selection of most or all of it made,
//   typed over or deleted, and that undone: the longest hold, the memory each step took
//   (heap in use) and its peak (the resident set's high-water mark, reset before each
//   step). Making or taking out a selection must not copy it, into the text, the undo
//   history or the X selection.
// - One paste of 5 MB into the empty field, the same way.
// - The caret's blink (a repaint of the caret's rectangle) and a repaint of the whole field,
//   with 5 MB and with 10 bytes in the field.
// The targets: a key holds the thread no longer than 20 ms (the letter over the selection
// too, taking less than 1 MB), a paste no longer than 200 ms, and a blink or a repaint costs
// no more with 5 MB than 1.5 times what it costs with 10 bytes. With 50 MB, a selection
// made or taken out takes less than 1 MB at its peak.

#include "hold_probe.h"
#include "platform/vcl/TEdit.h"
#include "report.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kLongText = 5'000'000;
constexpr std::size_t kHugeText = 50'000'000;
constexpr int kKeyRuns = 3;
constexpr int kRepaints = 50;
constexpr double kKeyTargetMilliseconds = 20;
constexpr double kPasteTargetMilliseconds = 200;
constexpr double kTypedOverTargetMegabytes = 1;
constexpr double kRatioTarget = 1.5;

std::string TextOf(std::size_t size)
{
    std::string text;
    while (text.size() < size)
        text += "the other station says hi, ";
    return text.substr(0, size);
}

// The bytes malloc has handed out and not had back.
double HeapBytesInUse()
{
    const struct mallinfo2 heap = mallinfo2();
    return static_cast<double>(heap.uordblks + heap.hblkhd);
}

// The resident set's high-water mark since it was last reset, in bytes.
double PeakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) * 1024;
    return 0;
}

double ResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) * 1024;
    return 0;
}

void ResetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Key {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* text;
};

// In the order a user might press them: each starts where the one before left the caret.
const Key kKeys[] = {
    {"a letter typed at the end", Qt::Key_A, Qt::NoModifier, "a"},
    {"BackSpace at the end", Qt::Key_Backspace, Qt::NoModifier, ""},
    {"Ctrl+Left at the end", Qt::Key_Left, Qt::ControlModifier, ""},
    {"Home", Qt::Key_Home, Qt::NoModifier, ""},
    {"a letter typed at the start", Qt::Key_B, Qt::NoModifier, "b"},
    {"Delete at the start", Qt::Key_Delete, Qt::NoModifier, ""},
    {"Ctrl+Z", Qt::Key_Z, Qt::ControlModifier, ""},
    {"Shift+End (all selected)", Qt::Key_End, Qt::ShiftModifier, ""},
    {"Right (selection dropped)", Qt::Key_Right, Qt::NoModifier, ""},
};

TEdit* ShownField()
{
    auto* field = new TEdit;
    field->resize(400, 30);
    field->show();
    field->activateWindow();
    field->setFocus();
    // On an X server the window is mapped a little later: a repaint before is no paint.
    const Clock::time_point shown = Clock::now();
    do
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    while (!field->windowHandle()->isExposed() && Clock::now() - shown < 5s);
    return field;
}

struct Hold {
    double wall = 0;
    double cpu = 0;  // the thread's own CPU time in that gap
};

// How long the window's thread was held at most while it took what `act` gave it.
Hold LongestHold(const std::function<void()>& act)
{
    HoldProbe probe([] {});
    probe.Start();
    QTimer::singleShot(30ms, act);
    QTimer::singleShot(150ms, [] { QApplication::quit(); });
    QApplication::exec();
    probe.Stop();
    return {probe.LongestMilliseconds(), probe.LongestCpuMilliseconds()};
}

void Press(TEdit* field, const Key& key)
{
    QKeyEvent press(QEvent::KeyPress, key.key, key.modifiers, key.text);
    QApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, key.key, key.modifiers, key.text);
    QApplication::sendEvent(field, &release);
}

Summary Repaints(TEdit* field, bool caretOnly)
{
    std::vector<double> times;
    for (int i = 0; i < kRepaints; ++i) {
        const QRect caret = field->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const Clock::time_point before = Clock::now();
        if (caretOnly)
            field->repaint(caret.adjusted(-1, -1, 1, 1));
        else
            field->repaint();
        times.push_back(Milliseconds(Clock::now() - before));
    }
    return Summarize(times);
}

}  // namespace

int main(int argc, char* argv[])
{
    ::setenv("QT_QPA_PLATFORM", std::getenv("DISPLAY") != nullptr ? "xcb" : "offscreen", 0);
    QApplication application(argc, argv);
    const std::string longText = TextOf(kLongText);

    // Keys, with 5 MB in the field.
    std::vector<std::vector<double>> keyHolds(std::size(kKeys));
    std::vector<double> keyCpus;
    for (int run = 0; run < kKeyRuns; ++run) {
        TEdit* field = ShownField();
        field->SetText(longText);
        QApplication::processEvents();
        for (std::size_t i = 0; i < std::size(kKeys); ++i)
        {
            const Hold hold = LongestHold([&] { Press(field, kKeys[i]); });
            keyHolds[i].push_back(hold.wall);
            keyCpus.push_back(hold.cpu);
        }
        delete field;
    }

    // All of it selected, then a letter typed over it.
    std::vector<double> typedOverHolds, typedOverGrowth;
    for (int run = 0; run < kKeyRuns; ++run) {
        TEdit* field = ShownField();
        field->SetText(longText);
        Press(field, {"Ctrl+A", Qt::Key_A, Qt::ControlModifier, ""});
        QApplication::processEvents();
        const double before = HeapBytesInUse();
        const Hold hold = LongestHold([&] { Press(field, {"a letter", Qt::Key_X, Qt::NoModifier, "x"}); });
        typedOverGrowth.push_back((HeapBytesInUse() - before) / 1e6);
        typedOverHolds.push_back(hold.wall);
        delete field;
    }

    // 50 MB: a selection made or taken out, and that undone.
    struct HugeStep {
        const char* name;
        std::vector<Key> select;  // from the caret at the end
        Key key;
    };
    const HugeStep hugeSteps[] = {
        {"all selected, a letter", {{"Ctrl+A", Qt::Key_A, Qt::ControlModifier, ""}}, {"x", Qt::Key_X, Qt::NoModifier, "x"}},
        // The X selection, where there is one, was the text selected whole, shared: the
        // letter typed after End had to copy the text before changing it.
        {"all selected, End, a letter", {{"Ctrl+A", Qt::Key_A, Qt::ControlModifier, ""}, {"End", Qt::Key_End, Qt::NoModifier, ""}},
         {"x", Qt::Key_X, Qt::NoModifier, "x"}},
        {"all but the first selected, a letter",
         {{"Home", Qt::Key_Home, Qt::NoModifier, ""}, {"Right", Qt::Key_Right, Qt::NoModifier, ""},
          {"Shift+End", Qt::Key_End, Qt::ShiftModifier, ""}},
         {"x", Qt::Key_X, Qt::NoModifier, "x"}},
        // Selecting is a step too: where there is an X selection, it is offered there.
        {"Home, Right, Shift+End (all but the first selected)",
         {{"Home", Qt::Key_Home, Qt::NoModifier, ""}, {"Right", Qt::Key_Right, Qt::NoModifier, ""}},
         {"Shift+End", Qt::Key_End, Qt::ShiftModifier, ""}},
        {"all but the first selected, Delete",
         {{"Home", Qt::Key_Home, Qt::NoModifier, ""}, {"Right", Qt::Key_Right, Qt::NoModifier, ""},
          {"Shift+End", Qt::Key_End, Qt::ShiftModifier, ""}},
         {"Delete", Qt::Key_Delete, Qt::NoModifier, ""}},
    };
    struct HugeFigures {
        std::vector<double> hold, growth, peak, undoHold, undoGrowth, undoPeak;
    };
    std::vector<HugeFigures> huge(std::size(hugeSteps));
    {
        const QString hugeText = QString::fromLatin1(TextOf(kHugeText).data(), static_cast<int>(kHugeText));
        for (std::size_t s = 0; s < std::size(hugeSteps); ++s) {
            for (int run = 0; run < kKeyRuns; ++run) {
                TEdit* field = ShownField();
                field->setText(hugeText);
                for (const Key& key : hugeSteps[s].select)
                    Press(field, key);
                QApplication::processEvents();
                auto measured = [&](const Key& key, std::vector<double>& hold, std::vector<double>& growth,
                                    std::vector<double>& peak) {
                    const double heapBefore = HeapBytesInUse(), residentBefore = ResidentBytes();
                    ResetPeakResident();
                    hold.push_back(LongestHold([&] { Press(field, key); }).wall);
                    growth.push_back((HeapBytesInUse() - heapBefore) / 1e6);
                    peak.push_back((PeakResidentBytes() - residentBefore) / 1e6);
                };
                measured(hugeSteps[s].key, huge[s].hold, huge[s].growth, huge[s].peak);
                measured({"Ctrl+Z", Qt::Key_Z, Qt::ControlModifier, ""}, huge[s].undoHold, huge[s].undoGrowth,
                         huge[s].undoPeak);
                delete field;
            }
        }
    }

    // A paste of 5 MB into the empty field.
    std::vector<double> pasteHolds, pasteCpus;
    bool pastedWhole = true;
    QApplication::clipboard()->setText(QString::fromLatin1(longText.data(), static_cast<int>(longText.size())));
    for (int run = 0; run < kKeyRuns; ++run) {
        TEdit* field = ShownField();
        const Hold hold = LongestHold([&] { Press(field, {"Ctrl+V", Qt::Key_V, Qt::ControlModifier, ""}); });
        pasteHolds.push_back(hold.wall);
        pasteCpus.push_back(hold.cpu);
        pastedWhole = pastedWhole && field->Text() == longText;
        delete field;
    }

    // The caret's blink and a whole repaint, with 5 MB and with 10 bytes.
    struct Paints {
        Summary caret, whole;
    };
    auto paints = [&](const std::string& text) {
        TEdit* field = ShownField();
        field->SetText(text);
        QApplication::processEvents();
        Paints figures{Repaints(field, true), Repaints(field, false)};
        delete field;
        return figures;
    };
    const Paints shortPaints = paints(TextOf(10));
    const Paints longPaints = paints(longText);

    std::vector<double> allKeys;
    for (const auto& holds : keyHolds)
        allKeys.insert(allKeys.end(), holds.begin(), holds.end());
    const Summary keys = Summarize(allKeys);
    const Summary paste = Summarize(pasteHolds);
    const Summary typedOver = Summarize(typedOverHolds);
    const Summary typedOverMemory = Summarize(typedOverGrowth);
    const double caretRatio = longPaints.caret.median / shortPaints.caret.median;
    const double wholeRatio = longPaints.whole.median / shortPaints.whole.median;

    PrintMachine();
    PrintTableHeader("one key, 5 MB in the field (" + std::to_string(kKeyRuns) + " runs)");
    for (std::size_t i = 0; i < std::size(kKeys); ++i)
        PrintRow(kKeys[i].name, Summarize(keyHolds[i]), "ms");
    PrintRow("  the thread's CPU time in those gaps", Summarize(keyCpus), "ms");
    PrintTableHeader("all 5 MB selected, then a letter (" + std::to_string(kKeyRuns) + " runs)");
    PrintRow("longest hold of the thread, wall", typedOver, "ms");
    PrintRow("memory the letter took (heap in use)", typedOverMemory, "MB");
    double hugePeakWorst = 0;
    for (std::size_t s = 0; s < std::size(hugeSteps); ++s) {
        PrintTableHeader(std::string("50 MB, ") + hugeSteps[s].name + " (" + std::to_string(kKeyRuns) + " runs)");
        PrintRow("longest hold of the thread, wall", Summarize(huge[s].hold), "ms");
        PrintRow("memory it took (heap in use)", Summarize(huge[s].growth), "MB");
        PrintRow("its peak over what was resident (high-water mark)", Summarize(huge[s].peak), "MB");
        PrintRow("Ctrl+Z: longest hold of the thread, wall", Summarize(huge[s].undoHold), "ms");
        PrintRow("Ctrl+Z: memory it took (heap in use)", Summarize(huge[s].undoGrowth), "MB");
        PrintRow("Ctrl+Z: its peak over what was resident", Summarize(huge[s].undoPeak), "MB");
        hugePeakWorst = std::max(hugePeakWorst, Summarize(huge[s].peak).max);
    }
    PrintTableHeader("a paste of 5 MB (" + std::to_string(kKeyRuns) + " runs)");
    PrintRow("longest hold of the thread, wall", paste, "ms");
    PrintRow("  the thread's CPU time in that gap", Summarize(pasteCpus), "ms");
    PrintTableHeader("repaints (" + std::to_string(kRepaints) + " runs)");
    PrintRow("caret's blink, 10 bytes", shortPaints.caret, "ms");
    PrintRow("caret's blink, 5 MB", longPaints.caret, "ms");
    PrintRow("whole field, 10 bytes", shortPaints.whole, "ms");
    PrintRow("whole field, 5 MB", longPaints.whole, "ms");
    PrintTargetHeader();
    PrintTarget("longest hold for one key, worst", keys.max, "<= 20 ms", keys.max <= kKeyTargetMilliseconds);
    PrintTarget("longest hold for a letter over all, worst", typedOver.max, "<= 20 ms",
                typedOver.max <= kKeyTargetMilliseconds);
    PrintTarget("memory a letter over all took, worst", typedOverMemory.max, "< 1 MB",
                typedOverMemory.max < kTypedOverTargetMegabytes);
    PrintTarget("50 MB, peak for a selection made or taken out, worst", hugePeakWorst, "< 1 MB",
                hugePeakWorst < kTypedOverTargetMegabytes);
    PrintTarget("longest hold for the paste, worst", paste.max, "<= 200 ms", paste.max <= kPasteTargetMilliseconds);
    PrintTarget(pastedWhole ? "the paste taken whole" : "the paste CUT OR CHANGED", pastedWhole ? 1 : 0, "1",
                pastedWhole);
    PrintTarget("caret's blink, 5 MB / 10 bytes, medians", caretRatio, "<= 1.5", caretRatio <= kRatioTarget);
    PrintTarget("whole repaint, 5 MB / 10 bytes, medians", wholeRatio, "<= 1.5", wholeRatio <= kRatioTarget);
    return TargetsResult();
}

// SPDX-License-Identifier: MIT
#include "sequence_steps.h"

#include <map>
#include <utility>

namespace {

// Each kind with its name and how often it is drawn: the user's sends and the other end's
// writes most, the changes of the path least.
struct KindInfo {
    StepKind kind;
    const char* name;
    int weight;
};
// NameOf, KindNamed and RandomSequence all work from this table, so a kind without a row here is
// printed as "?", cannot be parsed and is never drawn. The weights are relative: they add up to
// 84, so with nothing left out a draw gives Check 14 times in 84, or one in six.
const KindInfo kKinds[] = {
    {StepKind::Check, "Check", 14},
    {StepKind::Uncheck, "Uncheck", 4},
    {StepKind::SendEmpty, "SendEmpty", 2},
    {StepKind::SendShort, "SendShort", 12},
    {StepKind::SendLong, "SendLong", 6},
    {StepKind::CloseWindow, "CloseWindow", 1},
    {StepKind::PeerWrites, "PeerWrites", 12},
    {StepKind::PeerStopsReading, "PeerStopsReading", 5},
    {StepKind::PeerReads, "PeerReads", 5},
    {StepKind::PeerReadsInSlowSteps, "PeerReadsInSlowSteps", 4},
    {StepKind::PeerHangsUp, "PeerHangsUp", 2},
    {StepKind::NewPort, "NewPort", 4},
    {StepKind::UnreadyPort, "UnreadyPort", 1},
    {StepKind::PortGetsReady, "PortGetsReady", 2},
    {StepKind::PathBecomesFifo, "PathBecomesFifo", 1},
    {StepKind::PathBecomesFile, "PathBecomesFile", 1},
    {StepKind::Wait, "Wait", 8},
};

// Both bounds can come up: Between(random, 0, 1) gives 0 or 1.
int Between(std::mt19937_64& random, int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(random);
}

}  // namespace

std::string NameOf(StepKind kind)
{
    for (const KindInfo& info : kKinds)
        if (info.kind == kind)
            return info.name;
    return "?";
}

// Compares whole names, case included; `kind` is left as it was when none matches.
bool KindNamed(const std::string& name, StepKind& kind)
{
    for (const KindInfo& info : kKinds)
        if (name == info.name) {
            kind = info.kind;
            return true;
        }
    return false;
}

std::string Describe(const Step& step)
{
    std::string text = NameOf(step.kind);
    switch (step.kind) {
    case StepKind::SendEmpty:
        return text + (step.byEnter ? "(Enter)" : "(button)");
    case StepKind::SendShort:
    case StepKind::SendLong:
        return text + (step.byEnter ? "(Enter, " : "(button, ") + std::to_string(step.size) + " B)";
    case StepKind::PeerWrites:
        return text + "(" + std::to_string(step.size) + " B)";
    case StepKind::Wait:
        return text + "(" + std::to_string(step.milliseconds) + " ms)";
    default:
        return text;
    }
}

// One numbered line per step, for reading. ParseSequence does not take this form, as "1. Check"
// names no kind.
std::string Describe(const std::vector<Step>& steps)
{
    std::string text;
    for (std::size_t i = 0; i < steps.size(); ++i)
        text += "  " + std::to_string(i + 1) + ". " + Describe(steps[i]) + "\n";
    return text;
}

// Appends to `steps` without clearing it; on a step it cannot read it stops, and the steps before
// that one stay in the vector.
bool ParseSequence(const std::string& text, std::vector<Step>& steps)
{
    std::size_t at = 0;
    while (at < text.size()) {
        // A name ends at whichever comes first, so the comma inside "SendLong(Enter, 30000 B)"
        // does not split the step: the "(" at index 8 is found before it.
        const std::size_t open = text.find_first_of("(,", at);
        std::size_t end = open == std::string::npos ? text.size() : open;
        Step step{StepKind::Wait};
        std::string name = text.substr(at, end - at);
        // Allows spaces after a comma. A name of spaces alone becomes empty and is refused, while
        // a single comma at the very end just ends the loop.
        name.erase(0, name.find_first_not_of(' '));
        if (!KindNamed(name, step.kind))
            return false;
        if (end < text.size() && text[end] == '(') {
            const std::size_t close = text.find(')', end);
            if (close == std::string::npos)
                return false;
            const std::string arguments = text.substr(end + 1, close - end - 1);
            step.byEnter = arguments.rfind("Enter", 0) == 0;
            const std::size_t digit = arguments.find_first_of("0123456789");
            // std::stol stops at the first character that is no digit, so "Enter, 30000 B" gives
            // 30000; arguments without a digit, such as "button", give 0.
            const long number = digit == std::string::npos ? 0 : std::stol(arguments.substr(digit));
            // The number goes into both fields, since the kind decides which one counts.
            step.size = static_cast<std::size_t>(number);
            step.milliseconds = static_cast<int>(number);
            end = close + 1;
        }
        steps.push_back(step);
        // `end` is past the ")" by now, so the comma found is the one between steps.
        at = text.find(',', end);
        at = at == std::string::npos ? text.size() : at + 1;
    }
    return !steps.empty();
}

std::vector<Step> RandomSequence(std::mt19937_64& random, std::size_t length, const std::set<StepKind>& leftOut)
{
    std::vector<const KindInfo*> kinds;
    std::vector<int> weights;
    for (const KindInfo& info : kKinds)
        if (!leftOut.count(info.kind)) {
            kinds.push_back(&info);
            weights.push_back(info.weight);
        }
    // Draws an index into `kinds`, so both vectors must be filled in step. Leaving a kind out
    // raises the share of the others: without Check, Uncheck comes 4 times in 70.
    std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
    std::vector<Step> steps;
    // Most sequences start online: that is where the line has the most to do.
    if (!leftOut.count(StepKind::Check))
        steps.push_back({StepKind::Check});
    while (steps.size() < length) {
        Step step{kinds[pick(random)]->kind};
        // Drawn for every kind, even those that ignore it. Adding, dropping or reordering draws
        // changes the steps that a given seed leads to.
        step.byEnter = Between(random, 0, 1) == 1;
        if (step.kind == StepKind::SendShort)
            step.size = static_cast<std::size_t>(Between(random, 0, 80));
        if (step.kind == StepKind::SendLong)  // more than a terminal queue holds, up to more than a pty takes
            step.size = static_cast<std::size_t>(Between(random, 5000, 60000));
        if (step.kind == StepKind::PeerWrites)
            step.size = static_cast<std::size_t>(Between(random, 1, 1500));
        if (step.kind == StepKind::Wait)
            step.milliseconds = Between(random, 200, 4500);
        steps.push_back(step);
    }
    return steps;
}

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
const KindInfo kKinds[] = {
    {StepKind::Check, "Check", 10},
    {StepKind::Uncheck, "Uncheck", 4},
    {StepKind::SendEmpty, "SendEmpty", 3},
    {StepKind::SendShort, "SendShort", 12},
    {StepKind::SendLong, "SendLong", 6},
    {StepKind::CloseWindow, "CloseWindow", 1},
    {StepKind::PeerWrites, "PeerWrites", 12},
    {StepKind::PeerStopsReading, "PeerStopsReading", 4},
    {StepKind::PeerReads, "PeerReads", 5},
    {StepKind::PeerReadsInSlowSteps, "PeerReadsInSlowSteps", 3},
    {StepKind::PeerHangsUp, "PeerHangsUp", 2},
    {StepKind::NewPort, "NewPort", 3},
    {StepKind::UnreadyPort, "UnreadyPort", 1},
    {StepKind::PortGetsReady, "PortGetsReady", 2},
    {StepKind::PathBecomesFifo, "PathBecomesFifo", 1},
    {StepKind::PathBecomesFile, "PathBecomesFile", 1},
    {StepKind::Wait, "Wait", 8},
};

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

std::string Describe(const std::vector<Step>& steps)
{
    std::string text;
    for (std::size_t i = 0; i < steps.size(); ++i)
        text += "  " + std::to_string(i + 1) + ". " + Describe(steps[i]) + "\n";
    return text;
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
    std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
    std::vector<Step> steps;
    // Most sequences start online: that is where the line has the most to do.
    if (!leftOut.count(StepKind::Check))
        steps.push_back({StepKind::Check});
    while (steps.size() < length) {
        Step step{kinds[pick(random)]->kind};
        step.byEnter = Between(random, 0, 1) == 1;
        if (step.kind == StepKind::SendShort)
            step.size = static_cast<std::size_t>(Between(random, 0, 80));
        if (step.kind == StepKind::SendLong)  // more than a pseudo-terminal takes at once
            step.size = static_cast<std::size_t>(Between(random, 20'000, 60'000));
        if (step.kind == StepKind::PeerWrites)
            step.size = static_cast<std::size_t>(Between(random, 1, 1500));
        if (step.kind == StepKind::Wait)
            step.milliseconds = Between(random, 200, 4500);
        steps.push_back(step);
    }
    return steps;
}

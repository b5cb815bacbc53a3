// SPDX-License-Identifier: MIT
// The steps of a random sequence: what a user does in the window and what happens on the
// line under it, drawn from a seed so that a failing sequence can be played again.
#pragma once

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

enum class StepKind {
    // the user
    Check,
    Uncheck,
    SendEmpty,
    SendShort,
    SendLong,
    CloseWindow,
    // the other end
    PeerWrites,
    PeerStopsReading,
    PeerReads,
    PeerReadsInSlowSteps,
    PeerHangsUp,
    // the port's path
    NewPort,          // the link is removed and made again for a new pseudo-terminal
    UnreadyPort,      // the link leads to a node that cannot be opened yet
    PortGetsReady,
    PathBecomesFifo,
    PathBecomesFile,
    // time
    Wait,
};

struct Step {
    StepKind kind;
    bool byEnter = false;    // a send: Enter rather than the Send button
    std::size_t size = 0;    // a text's body, or what the other end writes
    int milliseconds = 0;    // a wait
};

std::string NameOf(StepKind kind);
// A kind by its name; false when there is none.
bool KindNamed(const std::string& name, StepKind& kind);
std::string Describe(const Step& step);
std::string Describe(const std::vector<Step>& steps);

// A sequence written as Describe writes one step, comma-separated, such as
// "Check,PeerStopsReading,SendLong(Enter, 30000 B),Wait(4000 ms)"; false when a step is
// not understood.
bool ParseSequence(const std::string& text, std::vector<Step>& steps);

// A sequence of `length` steps, none of the kinds left out.
std::vector<Step> RandomSequence(std::mt19937_64& random, std::size_t length, const std::set<StepKind>& leftOut);

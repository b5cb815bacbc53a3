// SPDX-License-Identifier: MIT
// Another program that takes something and holds it until it is ended: a process of its
// own, holding none of this one's descriptors, killed when this goes.
#pragma once

#include <functional>
#include <sys/types.h>

class HoldingChild {
public:
    // `take` runs in the child as its one piece of work: what it opens stays open, and
    // whether it took what it was to take is reported back.
    explicit HoldingChild(const std::function<bool()>& take);
    ~HoldingChild();
    HoldingChild(const HoldingChild&) = delete;
    HoldingChild& operator=(const HoldingChild&) = delete;

    pid_t Pid() const { return pid_; }
    bool Took() const { return took_; }

private:
    pid_t pid_ = -1;
    bool took_ = false;
};

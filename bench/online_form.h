// SPDX-License-Identifier: MIT
// The FIWO window online on a pseudo-terminal, as the program runs it: the form shown,
// its connection box checked, its own 500 ms timer polling the line in the event loop.
// Each entry it logs as received is handed on with the moment it came into the list.
#pragma once

#include "pty_pair.h"
#include "ui/Unit1.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class OnlineForm {
public:
    using Clock = std::chrono::steady_clock;
    // The bytes of one "On: ..." entry, without its prefix, and when the entry came in.
    using Received = std::function<void(const std::string& bytes, Clock::time_point when)>;

    // Needs the QApplication; throws when the form cannot go online.
    explicit OnlineForm(Received received);
    // Unchecks the box, which takes the link offline.
    ~OnlineForm();
    OnlineForm(const OnlineForm&) = delete;
    OnlineForm& operator=(const OnlineForm&) = delete;

    // The other station's end of the line.
    PtyPair& Line() { return line_; }
    TForm1& Form() { return *form_; }

private:
    PtyPair line_;
    std::unique_ptr<TForm1> form_;
};

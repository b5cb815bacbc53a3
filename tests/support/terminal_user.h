// SPDX-License-Identifier: MIT
// Another program using a pseudo-terminal as its terminal, as a terminal window's shell
// does: a process of its own, ended when this goes.
#pragma once

#include "holding_child.h"

#include <string>

class TerminalUser : public HoldingChild {
public:
    enum class Use {
        ControllingTerminal,  // its session's controlling terminal, no descriptor kept
        HeldOpen,             // a descriptor kept open, as a program reading it does
    };

    TerminalUser(const std::string& path, Use use);

    // Whether it took the terminal as told.
    bool Ready() const { return Took(); }
};

// What a use is called, for a test's messages.
const char* NameOf(TerminalUser::Use use);

// SPDX-License-Identifier: MIT
// Another program using a pseudo-terminal as its terminal, as a terminal window's shell
// does: a process of its own, ended when this goes.
#pragma once

#include <string>
#include <sys/types.h>

class TerminalUser {
public:
    enum class Use {
        ControllingTerminal,  // its session's controlling terminal, no descriptor kept
        HeldOpen,             // a descriptor kept open, as a program reading it does
    };

    TerminalUser(const std::string& path, Use use);
    ~TerminalUser();
    TerminalUser(const TerminalUser&) = delete;
    TerminalUser& operator=(const TerminalUser&) = delete;

    pid_t Pid() const { return pid_; }
    // Whether it took the terminal as told.
    bool Ready() const { return ready_; }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

// What a use is called, for a test's messages.
const char* NameOf(TerminalUser::Use use);

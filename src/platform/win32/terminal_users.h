// SPDX-License-Identifier: MIT
// Who else uses a pseudo-terminal as a terminal.
//
// The kernel gives a freed pseudo-terminal's number to the next one made: a terminal
// window's shell, a bridge, another program. A port named /dev/pts/N may therefore lead
// to somebody's terminal, and raw mode and a program's texts must never be put on it.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

// Whether the device is the slave side of a pseudo-terminal.
bool IsPseudoTerminal(dev_t rdev);

struct TerminalUser {
    pid_t pid = 0;
    std::string program;      // its name, as the kernel keeps it
    bool controlling = false;  // the terminal of its session; otherwise it holds it open
};

// A process other than this one that uses the pseudo-terminal `rdev`, of the user `owner`,
// as its terminal: a session whose controlling terminal it is, or a process that holds it
// open without holding its master side (a program that made the pair, such as a bridge,
// holds both, and offers the slave to be opened). For the second, only the processes that
// may have opened it are looked at, the owner's and root's, as far as this user may see
// their open files; every session is seen for the first. Nothing when none is found.
// Looks under `proc` (the machine's /proc).
std::optional<TerminalUser> OtherUserOfTerminal(dev_t rdev, uid_t owner, const std::string& proc = "/proc");

// Whether `path` is a symbolic link made before the pseudo-terminal it now leads to
// (`terminal`, its node's status): a link is made for a terminal that is there, so such a
// link was made for an earlier one, and this one only took its number.
bool LinkMadeBefore(const std::string& path, const struct stat& terminal);

// The name the kernel keeps for a process ("minicom"); empty when it is gone.
std::string ProgramOf(pid_t pid, const std::string& proc = "/proc");

// Whether a port's path can come back as the same line once its line is lost: not a
// pseudo-terminal named by its own path (/dev/pts/N: the next pseudo-terminal made takes
// the number), but a device under its own name, or a link that whoever made it makes again
// (a bridge's link=, a stable name in /dev/serial).
bool NameOutlivesLine(const std::string& path);

// SPDX-License-Identifier: MIT
#include "terminal_user.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

// The base class runs this lambda in the child process, and its result becomes Ready(). A
// held-open terminal keeps its descriptor; a controlling one is claimed by a new session and its
// descriptor closed.
TerminalUser::TerminalUser(const std::string& path, Use use)
    : HoldingChild([&] {
          if (use == Use::HeldOpen)
              return ::open(path.c_str(), O_RDWR | O_NOCTTY) >= 0;
          // A new session's leader takes the first terminal it opens without O_NOCTTY.
          const int fd = ::setsid() >= 0 ? ::open(path.c_str(), O_RDWR) : -1;
          // TIOCSCTTY also succeeds when the terminal is already this session's, so it confirms
          // the claim; closing the descriptor does not give the terminal up.
          return fd >= 0 && ::ioctl(fd, TIOCSCTTY, 0) == 0 && ::close(fd) == 0;
      })
{
}

const char* NameOf(TerminalUser::Use use)
{
    return use == TerminalUser::Use::ControllingTerminal ? "a session's controlling terminal"
                                                         : "a terminal another process holds open";
}

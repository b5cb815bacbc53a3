// SPDX-License-Identifier: MIT
// A socat bridge between the program's port and the other station, as virtual and network
// serial ports reach a desktop: the program opens a pseudo-terminal of socat's, by a link
// of its own, and socat copies what comes there to the far end's pseudo-terminal as that
// takes it, a block at a time.
#pragma once

#include <string>
#include <sys/types.h>

class SocatBridge {
public:
    // Bridges a new pseudo-terminal, linked at Path(), to the device at `farEnd`.
    explicit SocatBridge(const std::string& farEnd);
    ~SocatBridge();
    SocatBridge(const SocatBridge&) = delete;
    SocatBridge& operator=(const SocatBridge&) = delete;

    // The program's end.
    const std::string& Path() const { return path_; }

private:
    std::string directory_;
    std::string path_;
    pid_t socat_ = -1;
};

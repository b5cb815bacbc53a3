// SPDX-License-Identifier: MIT
#include "socat_bridge.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Makes a new folder under /tmp, starts socat with its link in there, and waits up to 10 seconds
// for the link to appear. The destructor ends socat and waits for it before removing the link and
// then the folder, which rmdir takes only when empty.
SocatBridge::SocatBridge(const std::string& farEnd)
{
    char directory[] = "/tmp/fiwo-bridge-XXXXXX";
    if (!::mkdtemp(directory))
        throw std::runtime_error("no folder for the bridge");
    directory_ = directory;
    path_ = directory_ + "/com1";
    const std::string near = "pty,rawer,link=" + path_;
    const std::string far = farEnd + ",rawer";
    socat_ = ::fork();
    if (socat_ == 0) {
        ::execlp("socat", "socat", near.c_str(), far.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::access(path_.c_str(), F_OK) != 0) {
        // With WNOHANG, 0 means socat still runs; its pid means it has ended, so a socat that
        // cannot be started (exit 127) fails here without waiting out the 10 seconds.
        if (std::chrono::steady_clock::now() > end || ::waitpid(socat_, nullptr, WNOHANG) != 0)
            throw std::runtime_error("socat made no bridge");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

SocatBridge::~SocatBridge()
{
    ::kill(socat_, SIGTERM);
    ::waitpid(socat_, nullptr, 0);
    ::unlink(path_.c_str());
    ::rmdir(directory_.c_str());
}

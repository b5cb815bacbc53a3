// SPDX-License-Identifier: MIT
#include "closing_ports.h"

#include "system_calls.h"

#include <algorithm>
#include <csignal>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <vector>

namespace {

std::mutex closingLock;
std::vector<dev_t> closing;  // one entry for each close going on

void Closed(dev_t device)
{
    const std::lock_guard<std::mutex> lock(closingLock);
    closing.erase(std::find(closing.begin(), closing.end(), device));
}

}  // namespace

void CloseApart(int fd, dev_t device)
{
    {
        const std::lock_guard<std::mutex> lock(closingLock);
        closing.push_back(device);
    }
    // The thread takes no signal: each one ends the process as it would, on another
    // thread, and the process's end cuts the wait short.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    try {
        std::thread([fd, device] {
            sys::close(fd);
            Closed(device);
        }).detach();
    } catch (const std::system_error&) {
        sys::close(fd);  // no thread to be had: the close waits here
        Closed(device);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

bool StillClosing(dev_t device)
{
    const std::lock_guard<std::mutex> lock(closingLock);
    return std::find(closing.begin(), closing.end(), device) != closing.end();
}

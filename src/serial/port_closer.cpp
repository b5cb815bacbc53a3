// SPDX-License-Identifier: MIT
#include "serial/port_closer.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>

namespace serial {

namespace {

std::atomic<bool> closing{false};
std::once_flag exitWaitInstalled;

void WaitAtExit()
{
    WaitUntilClosed();
}

}  // namespace

void CloseApartFromWindow(HANDLE port)
{
    WaitUntilClosed();
    // Before the exit hooks that release the ports left: those run after this one.
    std::call_once(exitWaitInstalled, [] { std::atexit(WaitAtExit); });
    closing.store(true);
    // The thread takes no signal: one that ends the process runs its handler on another
    // thread, which releases the port as for every port held.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    try {
        std::thread([port] {
            CloseHandle(port);
            closing.store(false);
        }).detach();
    } catch (const std::system_error&) {
        CloseHandle(port);  // no thread to be had: the close waits here
        closing.store(false);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

bool StillClosing()
{
    return closing.load();
}

void WaitUntilClosed()
{
    while (closing.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace serial

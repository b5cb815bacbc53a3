#include "open_ports.h"

#include "uucp_lock.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <sys/ioctl.h>

namespace {

std::array<std::atomic<OpenPort*>, 16> openPorts;
std::once_flag exitHooksInstalled;

void ReleaseAllOpenPorts()
{
    for (auto& slot : openPorts)
        if (OpenPort* port = slot.load())
            ReleaseWhatOutlivesClose(*port);
}

void OnTerminatingSignal(int signal)
{
    ReleaseAllOpenPorts();
    // The handler was installed with SA_RESETHAND: the signal now ends the process as it
    // would have without us, once this handler returns.
    std::raise(signal);
}

void InstallExitHooks()
{
    std::atexit(ReleaseAllOpenPorts);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction current {};
        // Leave a handler the program installed, or an ignored signal, as it is.
        if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
            continue;
        struct sigaction ours {};
        ours.sa_handler = OnTerminatingSignal;
        ours.sa_flags = SA_RESETHAND;
        sigemptyset(&ours.sa_mask);
        sigaction(signal, &ours, nullptr);
    }
}

}  // namespace

bool RegisterOpenPort(OpenPort* port)
{
    std::call_once(exitHooksInstalled, InstallExitHooks);
    for (auto& slot : openPorts) {
        OpenPort* empty = nullptr;
        if (slot.compare_exchange_strong(empty, port))
            return true;
    }
    return false;
}

bool IsOpenPort(const void* handle)
{
    if (handle == nullptr)
        return false;
    for (auto& slot : openPorts)
        if (slot.load() == handle)
            return true;
    return false;
}

bool UnregisterOpenPort(OpenPort* port)
{
    if (port == nullptr)
        return false;
    for (auto& slot : openPorts) {
        OpenPort* expected = port;
        if (slot.compare_exchange_strong(expected, nullptr))
            return true;
    }
    return false;
}

void ReleaseWhatOutlivesClose(const OpenPort& port)
{
    if (port.exclusive)
        ::ioctl(port.fd, TIOCNXCL);
    ReleaseUucpLock(port.lockPath);
}

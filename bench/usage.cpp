// SPDX-License-Identifier: MIT
#include "usage.h"

#include <fstream>
#include <string>
#include <ctime>
#include <sys/resource.h>

// Asks the kernel for CPU time through getrusage and the thread clock, and for resident memory
// through /proc, where pid 0 means this process.
double CpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double ThreadCpuMilliseconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double ResidentBytes(pid_t pid)
{
    std::ifstream status(pid ? "/proc/" + std::to_string(pid) + "/status" : std::string("/proc/self/status"));
    // "VmRSS:  2048 kB" gives 2048 * 1024 = 2097152: stod skips the blanks and stops at the unit.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) * 1024;  // given in kB
    return 0;
}

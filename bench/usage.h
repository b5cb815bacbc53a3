// SPDX-License-Identifier: MIT
// What a process uses of the machine, as the kernel counts it.
#pragma once

#include <sys/types.h>

// User and system CPU time of this whole process so far, all its threads.
double CpuSeconds();

// CPU time of the calling thread so far, in milliseconds.
double ThreadCpuMilliseconds();

// The resident memory of a process (VmRSS), in bytes; 0 when it cannot be read.
double ResidentBytes(pid_t pid = 0);

// SPDX-License-Identifier: MIT
// Another program run beside the benchmark: started with its standard input and output
// on given descriptors, its output collected by a thread, its CPU time read from the
// kernel's scheduler statistics (nanoseconds, all its threads), ended with SIGTERM.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

class Peer {
public:
    // Starts `argv` with `environment` added to this process's. Its standard input is
    // `input` (or /dev/null), its standard output `output` (or a pipe the peer collects);
    // its standard error is this process's.
    Peer(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {}, int input = -1,
         int output = -1);
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    pid_t Pid() const { return pid_; }
    // CPU time the process has used so far, in seconds.
    double CpuSeconds() const;
    // Whether it is still running.
    bool Running() const;

    // Reads `fd` in a thread into what Output() gives (a terminal the peer writes to).
    void Collect(int fd);
    std::size_t OutputSize() const;
    std::string Output() const;

private:
    pid_t pid_ = -1;
    int collected_ = -1;
    std::atomic<bool> collecting_{false};
    std::thread collector_;
    mutable std::mutex mutex_;
    std::string output_;
};

// Reads the whole text of a file, such as one under /proc.
std::string ReadWholeFile(const std::string& path);

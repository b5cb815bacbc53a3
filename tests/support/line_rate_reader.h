// SPDX-License-Identifier: MIT
// The other station reading what comes at the line's rate, 19200 bit/s (1,920 bytes a
// second), on a thread of its own, as a peer at the far end of a real cable takes it.
#pragma once

#include "pty_pair.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

class LineRateReader {
public:
    // Reads until it has `count` bytes, or until Finish.
    LineRateReader(PtyPair& line, std::size_t count);
    ~LineRateReader();
    LineRateReader(const LineRateReader&) = delete;
    LineRateReader& operator=(const LineRateReader&) = delete;

    // What it has read so far.
    std::size_t Received() const;

    // Stops reading at the line's rate, takes what is still to come of `count` within
    // `rest`, and gives everything it read.
    std::string Finish(std::chrono::milliseconds rest = std::chrono::seconds(5));

private:
    PtyPair& line_;
    std::size_t count_;
    std::atomic<bool> atLineRate_{true};
    mutable std::mutex mutex_;
    std::string received_;
    std::thread reader_;
};

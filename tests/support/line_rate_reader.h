// SPDX-License-Identifier: MIT
// The other station reading what comes at a pace, on a thread of its own: at the line's
// rate, 19200 bit/s (1,920 bytes a second), as a peer at the far end of a real cable takes
// it, or in steps seconds apart, as a bridge between a pseudo-terminal and a slow reader
// takes it.
#pragma once

#include "pty_pair.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

class PacedReader {
public:
    // Reads `bytesAStep` every `step` until it has `count` bytes, or until Finish.
    PacedReader(PtyPair& line, std::size_t count, std::size_t bytesAStep, std::chrono::milliseconds step);
    ~PacedReader();
    PacedReader(const PacedReader&) = delete;
    PacedReader& operator=(const PacedReader&) = delete;

    // What it has read so far.
    std::size_t Received() const;

    // Stops reading at its pace, takes what is still to come of `count` within `rest`, and
    // gives everything it read.
    std::string Finish(std::chrono::milliseconds rest = std::chrono::seconds(5));

private:
    PtyPair& line_;
    std::size_t count_;
    std::atomic<bool> atPace_{true};
    mutable std::mutex mutex_;
    std::string received_;
    std::thread reader_;
};

class LineRateReader : public PacedReader {
public:
    // 96 bytes every 50 ms: 1,920 a second.
    LineRateReader(PtyPair& line, std::size_t count) : PacedReader(line, count, 96, std::chrono::milliseconds(50)) {}
};

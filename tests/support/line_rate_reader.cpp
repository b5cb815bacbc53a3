// SPDX-License-Identifier: MIT
#include "line_rate_reader.h"

#include <algorithm>

// A thread of its own takes bytes from the pair in paced steps and appends them to received_ under
// the mutex that Received() takes too. Finish and the destructor clear atPace_ before joining the
// thread, and Finish reads the remainder on the caller's thread.
PacedReader::PacedReader(PtyPair& line, std::size_t count, std::size_t bytesAStep, std::chrono::milliseconds step)
    : line_(line), count_(count)
{
    using namespace std::chrono_literals;
    reader_ = std::thread([this, bytesAStep, step] {
        auto next = std::chrono::steady_clock::now();
        while (atPace_ && Received() < count_) {
            // The wait is cut to 200 ms even for longer steps, so a cleared atPace_ is soon
            // noticed.
            const std::string taken = line_.Receive(std::min(bytesAStep, count_ - Received()), std::min(step, 200ms));
            {
                std::lock_guard lock(mutex_);
                received_ += taken;
            }
            // Counted from the last deadline, not from now: a late step shortens the next wait and
            // the average rate holds.
            next += step;
            while (atPace_ && std::chrono::steady_clock::now() < next)  // Finish need not wait a step out
                std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                    10ms, next - std::chrono::steady_clock::now()));
        }
    });
}

PacedReader::~PacedReader()
{
    atPace_ = false;
    if (reader_.joinable())
        reader_.join();
}

std::size_t PacedReader::Received() const
{
    std::lock_guard lock(mutex_);
    return received_.size();
}

std::string PacedReader::Finish(std::chrono::milliseconds rest)
{
    atPace_ = false;
    if (reader_.joinable())
        reader_.join();
    // With the thread joined, nothing else appends; when `count` bytes are already here, this asks
    // for 0 and returns at once.
    received_ += line_.Receive(count_ - received_.size(), rest);
    return received_;
}

// SPDX-License-Identifier: MIT
#include "line_rate_reader.h"

namespace {
// 96 bytes every 50 ms: 1,920 a second.
constexpr std::size_t kBytesAStep = 96;
constexpr auto kStep = std::chrono::milliseconds(50);
}  // namespace

LineRateReader::LineRateReader(PtyPair& line, std::size_t count) : line_(line), count_(count)
{
    reader_ = std::thread([this] {
        auto next = std::chrono::steady_clock::now();
        while (atLineRate_ && Received() < count_) {
            const std::string step = line_.Receive(std::min(kBytesAStep, count_ - Received()), kStep);
            std::lock_guard lock(mutex_);
            received_ += step;
            std::this_thread::sleep_until(next += kStep);
        }
    });
}

LineRateReader::~LineRateReader()
{
    atLineRate_ = false;
    if (reader_.joinable())
        reader_.join();
}

std::size_t LineRateReader::Received() const
{
    std::lock_guard lock(mutex_);
    return received_.size();
}

std::string LineRateReader::Finish(std::chrono::milliseconds rest)
{
    atLineRate_ = false;
    if (reader_.joinable())
        reader_.join();
    received_ += line_.Receive(count_ - received_.size(), rest);
    return received_;
}

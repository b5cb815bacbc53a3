// SPDX-License-Identifier: MIT
// The texts handed over whole to a line whose driver counts nothing (a pseudo-terminal, a
// bridge behind one): none is ever known to have been read, so a line lost names those
// that may not have arrived. A pseudo-terminal holds at most kMostUnreadUncounted bytes
// its other end has not read (its buffers, at most 64 KiB, and its line discipline's
// 4 KiB; Linux 6.18's took 13,824 to 22,048 bytes), so the texts kept are those with bytes among
// the last that many handed over. A bridge behind it may hold any number more: whether
// earlier texts were handed over is kept too.
#pragma once

#include <cstddef>
#include <deque>

constexpr std::size_t kMostUnreadUncounted = std::size_t{68} * 1024;  // 64 KiB and 4 KiB

class SentTexts {
public:
    // A text of `bytes` bytes was handed over whole.
    void Sent(std::size_t bytes);

    // The texts with bytes among the last kMostUnreadUncounted handed over, and their bytes.
    std::size_t Count() const { return sizes_.size(); }
    std::size_t Bytes() const { return bytes_; }
    // Whether texts were handed over before those.
    bool Earlier() const { return earlier_; }

private:
    std::deque<std::size_t> sizes_;  // oldest first
    std::size_t bytes_ = 0;
    bool earlier_ = false;
};

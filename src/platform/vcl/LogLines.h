// SPDX-License-Identifier: MIT
// The lines of a long log, kept as the bytes they are: one byte a character, plus a small
// fixed cost a line. Short lines are packed into large blocks, long ones get a block of
// their own, so a million short lines do not cost a million allocations and a long line
// wastes nothing. Lines are only ever added at the end.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

class LogLines {
public:
    void Append(std::string_view line);
    std::size_t Count() const { return lines_.size(); }
    std::string_view operator[](std::size_t index) const { return lines_[index]; }

private:
    std::vector<std::string_view> lines_;  // each points into one of the blocks
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t blockLeft_ = 0;  // free bytes at the end of the last shared block
    char* blockEnd_ = nullptr;   // where they start
};

// SPDX-License-Identifier: MIT
#include "LogLines.h"

#include <cstring>

namespace {
constexpr std::size_t kBlockSize = std::size_t{64} * 1024;
// A line longer than this gets its own block: packing it would leave up to its size
// unused at the end of a shared block.
constexpr std::size_t kLongLine = kBlockSize / 16;
}  // namespace

void LogLines::Append(std::string_view line)
{
    char* place = nullptr;
    if (line.size() > kLongLine) {
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(line.size()));
        place = blocks_.back().get();
    } else {
        if (line.size() > blockLeft_) {
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
            blockEnd_ = blocks_.back().get();
            blockLeft_ = kBlockSize;
        }
        place = blockEnd_;
        blockEnd_ += line.size();
        blockLeft_ -= line.size();
    }
    if (!line.empty())
        std::memcpy(place, line.data(), line.size());
    lines_.emplace_back(place, line.size());
}

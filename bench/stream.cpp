// SPDX-License-Identifier: MIT
#include "stream.h"

#include <cstdio>

// Builds whole numbered blocks, then cuts the wanted range out of them.
std::string StreamBytes(std::size_t from, std::size_t count)
{
    constexpr std::size_t kBlock = 16;
    std::string bytes;
    bytes.reserve(count + kBlock);
    // From 20, count 10: starts at block 1, needs 14 bytes, drops the first 4.
    for (std::size_t block = from / kBlock; bytes.size() < count + from % kBlock; ++block) {
        char text[kBlock + 1];
        std::snprintf(text, sizeof text, "%08zx........", block % 0x100000000);
        bytes.append(text, kBlock);
    }
    return bytes.substr(from % kBlock, count);
}

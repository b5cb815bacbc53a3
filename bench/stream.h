// SPDX-License-Identifier: MIT
// The bytes the other station sends: an endless stream of numbered 16-byte blocks
// ("0000002a........"), so a received text shows at once whether any byte went missing,
// came twice or out of order.
#pragma once

#include <cstddef>
#include <string>

// The stream's bytes from position `from`, `count` of them.
std::string StreamBytes(std::size_t from, std::size_t count);

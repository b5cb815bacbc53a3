// SPDX-License-Identifier: MIT
// The Windows integer types that both platform layers speak in: the serial calls' and
// the window classes' key codes.
#pragma once

#include <cstdint>

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;

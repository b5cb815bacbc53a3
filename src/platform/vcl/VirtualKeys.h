// SPDX-License-Identifier: MIT
// The platform's virtual-key codes, as key handlers receive them.
#pragma once

#include "platform/win_types.h"

constexpr WORD VK_RETURN = 13;

// The virtual-key code of a Qt key: Enter on the main keyboard and on the keypad are both
// VK_RETURN, the one key the program acts on. 0 for the others, which then raise no key
// event (a code is added here once a handler needs it).
WORD VirtualKeyOf(int qtKey);

// The platform's virtual-key codes, as key handlers receive them.
#pragma once

#include "platform/win_types.h"

constexpr WORD VK_RETURN = 13;

// The virtual-key code of a Qt key; Enter on the main keyboard and on the keypad are both
// VK_RETURN. 0 for a key that has none.
WORD VirtualKeyOf(int qtKey);

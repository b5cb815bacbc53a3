// SPDX-License-Identifier: MIT
// Whether the window system the program would show its window on is there at all.
#pragma once

// False when Qt would find no display to connect to: no X display and no Wayland
// display named, and no platform chosen that needs none (QT_QPA_PLATFORM=offscreen).
bool DisplayNamed();

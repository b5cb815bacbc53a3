// SPDX-License-Identifier: MIT
// Whether the window system the program would show its window on is there at all.
#pragma once

#include <string>

// Empty when Qt can start one of the platforms it would try; else why it cannot and what
// to do, on one line, for the program named `program`: no display named at all, a Wayland
// display where no compositor answers, or a Wayland session without Qt's Wayland plugin,
// each with no X display named for Qt to fall back on. Qt itself would abort there.
std::string NoDisplayReason(const std::string& program);

// SPDX-License-Identifier: MIT
// How a key held down reaches the program's widgets.
#pragma once

#include <QtGlobal>
#include <set>

// Asks the window system to deliver a key held down as repeated presses and one release,
// when the key is let go. Once is enough; more calls do nothing. Without a display to ask
// (Qt's offscreen platform), keys are left as they come.
void UseOneReleaseAHeldKey();

// The keys held down at this moment, by their native scan codes (X key codes); none where
// there is no X display to ask.
std::set<quint32> KeysHeldDown();

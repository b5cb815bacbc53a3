// SPDX-License-Identifier: MIT
// The two Xlib keyboard requests the program makes, apart from Qt so that Xlib's macros
// never meet Qt's names.
#pragma once

typedef struct _XDisplay Display;

// Asks for a held key as repeated presses and one release; true where the server can.
bool AskDetectableAutoRepeat(Display* display);
// Fills the 256-bit map of the keys held down; false where the request failed.
bool QueryKeymap(Display* display, char keys[32]);

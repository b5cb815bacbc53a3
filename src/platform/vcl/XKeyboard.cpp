// SPDX-License-Identifier: MIT
#include "XKeyboard.h"

#include <X11/XKBlib.h>

// Makes two Xlib keyboard requests and turns each integer answer into a bool for the caller.
bool AskDetectableAutoRepeat(Display* display)
{
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);
    return supported == True;
}

bool QueryKeymap(Display* display, char keys[32])
{
    return XQueryKeymap(display, keys) != 0;
}

// SPDX-License-Identifier: MIT
// Gives a port back apart from the window's thread: what its driver still holds goes out
// while the line takes it (once the line has shown no progress for its stall time, the
// rest is discarded, as CloseHandle says), and the window goes on meanwhile. The port and its lock stay held until then, so
// no other program takes the device half closed. The process's exit waits for it.
#pragma once

#include "platform/win32/win32_serial.h"

namespace serial {

// Closes the port (CloseHandle) on a thread of its own; the handle is not used again.
// Only one port closes apart at a time: a second waits here for the first.
void CloseApartFromWindow(HANDLE port);

// Whether a port given to CloseApartFromWindow has not been given back yet.
bool StillClosing();

// Waits until it has. Runs at the process's exit too, before the ports left are released.
void WaitUntilClosed();

}  // namespace serial

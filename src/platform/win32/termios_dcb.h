// SPDX-License-Identifier: MIT
// The line settings of a Win32 device control block, on termios.
#pragma once

#include "win32_serial.h"

#include <termios.h>

// Puts a terminal in the raw mode a Win32 port always has: every byte passes unchanged
// both ways (no echo, line editing, CR/LF translation, signals or XON/XOFF), reads wait
// for one byte, the receiver is on and modem lines do not hang it up. Character size,
// parity, stop bits and hardware flow control keep what the driver has.
void MakeRaw(termios& settings);

// The block that describes the terminal's settings.
DCB DcbOfTermios(const termios& settings);

// Changes the settings to what the block defines (rate, character size, parity, stop
// bits, flow control, XON/XOFF characters), leaving everything else. False when the
// block asks for something a terminal cannot do (an unknown rate, 1.5 stop bits).
bool ApplyDcb(const DCB& block, termios& settings);

// Whether the terminal holds what the block defines: Linux accepts a change of which it
// applied only a part.
bool HoldsDcb(const termios& actual, const termios& wanted);

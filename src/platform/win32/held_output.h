// SPDX-License-Identifier: MIT
// What a port's driver still holds for the line, and letting it go out before the port is
// given back. Safe in a signal handler: system calls and the monotonic clock only.
#pragma once

#include <chrono>

// How long the line may go without taking a byte before a wait on it ends: a write fails
// then (see serial_port.h for lines that count nothing), and a port given back discards
// what its driver still holds. A line that stops taking bytes (a peer that never raises
// CTS) must not hold the window's thread, or the process's end, for ever.
constexpr auto kWriteStall = std::chrono::seconds(2);

// What the driver still holds for the line; 0 when it does not count (a pseudo-terminal)
// or cannot say.
int OutputQueued(int fd);

// Lets what the driver still holds go out while the line takes it, and discards the rest
// once the line has taken no byte for kWriteStall. A real serial driver's own close would
// wait up to 30 s (its closing wait) for it; a driver that counts nothing returns at once,
// and what it holds stays for the other side to read.
void LetOutputDrain(int fd);

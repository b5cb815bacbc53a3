// SPDX-License-Identifier: MIT
// What a port's driver still holds for the line, and letting it go out before the port is
// given back. Safe in a signal handler: system calls and the monotonic clock only.
#pragma once

// What the driver still holds for the line; 0 when it does not count (a pseudo-terminal)
// or cannot say.
int OutputQueued(int fd);

// Lets what the driver still holds go out while its count falls, and discards the rest
// once it has not fallen for line_pace::kClosingStall (a real serial driver's own close
// would wait up to 30 s, its closing wait, for it). Gives what the driver still holds
// then: 0, but for a driver that cannot discard its queue (cdc_acm). A driver that counts
// nothing returns at once, and what it holds stays for the other side to read.
int LetOutputDrain(int fd);

// Waits, for at most kTransmitterWait, until the port's transmitter has sent its last byte
// where the driver can tell (a UART's or an FTDI adapter's line status): the bytes that
// left the driver's queue may still be in the hardware, and a change of the line settings
// would garble them. A driver that cannot tell is not waited for.
void WaitForTransmitter(int fd);

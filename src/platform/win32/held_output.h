// SPDX-License-Identifier: MIT
// What a port's driver still holds for the line, and letting it go out before the port is
// given back. Safe in a signal handler: system calls and the monotonic clock only.
#pragma once

#include <chrono>

// What the driver still holds for the line; 0 when it does not count (a pseudo-terminal)
// or cannot say.
int OutputQueued(int fd);

// Discards what the driver holds for the line, and gives what it still holds after: 0,
// but for a driver that cannot discard its queue (cdc_acm of Linux 6.1 has no flush).
// cdc_acm of later kernels discards by cancelling its USB transfers, whose ends come a
// moment after: the count is read again while it falls, for at most kDiscardWait.
int DiscardOutput(int fd);

// What going offline did with what the driver held, by the driver's count.
struct DrainedOutput {
    int discarded = 0;  // held when the line had shown no progress for long, and discarded
    int left = 0;       // held still: the driver could not discard it
};

// Lets what the driver still holds go out while its count falls, and discards the rest
// once it has not fallen for `stall` (a real serial driver's own close would wait up to
// 30 s, its closing wait, for it). A driver that counts nothing returns at once, and what
// it holds stays for the other side to read.
DrainedOutput LetOutputDrain(int fd, std::chrono::steady_clock::duration stall);

// Whether the port's transmitter still has bytes to send, where the driver can tell (a
// UART's or an FTDI adapter's line status; QEMU's FTDI adapter never says it is empty).
bool TransmitterBusy(int fd);

// Waits, for at most kTransmitterWait, until the port's transmitter has sent its last byte
// where the driver can tell (a UART's or an FTDI adapter's line status): the bytes that
// left the driver's queue may still be in the hardware, and a change of the line settings
// would garble them. A driver that cannot tell is not waited for.
void WaitForTransmitter(int fd);

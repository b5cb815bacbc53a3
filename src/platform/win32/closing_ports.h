// SPDX-License-Identifier: MIT
// Ports whose close goes on apart from the window.
//
// A tty's last close waits, up to the driver's closing wait (30 s), for what the driver
// still holds for the line, and a driver that can neither send it (a board that stopped
// reading) nor discard it (cdc_acm of Linux 6.1) holds it all that time. Meanwhile the
// kernel lets no other open of the device through. So such a close runs on a thread of its
// own, and an open of the same device in this process is refused until it has ended,
// rather than waiting for it.
#pragma once

#include <sys/types.h>

// Closes the descriptor of `device` (its device number) on a thread of its own.
void CloseApart(int fd, dev_t device);

// Whether a close of the device is still going on.
bool StillClosing(dev_t device);

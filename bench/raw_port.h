/* SPDX-License-Identifier: MIT */
/* The floor programs' way to open a serial line: without waiting for a carrier, raw, at
 * 19200 bit/s. Gives the descriptor, or -1 after saying why. */
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <termios.h>

static inline int open_raw_port(const char* device)
{
    int fd = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK);
    struct termios settings;
    if (fd < 0 || tcgetattr(fd, &settings) != 0) {
        perror(device);
        return -1;
    }
    cfmakeraw(&settings);
    cfsetspeed(&settings, B19200);
    tcsetattr(fd, TCSANOW, &settings);
    return fd;
}

/* SPDX-License-Identifier: MIT */
/* The least a program can do to receive from a serial line: every 500 ms, one read of
 * everything waiting, written to standard output. The floor the benchmarks measure the
 * FIWO window's receiving against.
 *
 *     poll_read DEVICE */

#include "raw_port.h"

#include <poll.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s DEVICE\n", argv[0]);
        return 2;
    }
    int fd = open_raw_port(argv[1]);
    if (fd < 0)
        return 1;
    static char buffer[1 << 16];
    for (;;) {
        poll(NULL, 0, 500);
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0 && write(STDOUT_FILENO, buffer, (size_t)n) != n)
            return 1;
    }
}

/* SPDX-License-Identifier: MIT */
/* The least a program can do to send a long text on a serial line: the whole text handed
 * to the driver as it takes it, waiting in poll() for room in between. The floor the
 * benchmarks measure the FIWO window's sending against.
 *
 *     poll_write DEVICE COUNT
 *
 * It sends COUNT bytes of the benchmarks' stream once a line comes on standard input,
 * says "sent" on standard output once the driver has taken them, then waits to be ended. */

#include "raw_port.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char* argv[])
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s DEVICE COUNT\n", argv[0]);
        return 2;
    }
    int fd = open_raw_port(argv[1]);
    if (fd < 0)
        return 1;

    /* The stream: numbered 16-byte blocks, "0000002a........". */
    size_t count = strtoul(argv[2], NULL, 10);
    char* text = malloc(count + 17);
    for (size_t block = 0; block * 16 < count; ++block)
        snprintf(text + block * 16, 17, "%08x........", (unsigned)(block & 0xffffffffu));

    char go;
    if (read(STDIN_FILENO, &go, 1) != 1)
        return 1;
    for (size_t done = 0; done < count;) {
        ssize_t n = write(fd, text + done, count - done);
        if (n > 0) {
            done += (size_t)n;
        } else if (n < 0 && errno == EAGAIN) {
            struct pollfd room = {fd, POLLOUT, 0};
            poll(&room, 1, -1);
        } else if (!(n < 0 && errno == EINTR)) {
            perror(argv[1]);
            return 1;
        }
    }
    if (write(STDOUT_FILENO, "sent\n", 5) != 5)
        return 1;
    for (;;)
        pause();
}

/* The least a program can do to receive from a serial line: every 500 ms, one read of
 * everything waiting, written to standard output. The floor the benchmarks measure the
 * FIWO window's receiving against.
 *
 *     poll_read DEVICE */

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s DEVICE\n", argv[0]);
        return 2;
    }
    int fd = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK);
    struct termios settings;
    if (fd < 0 || tcgetattr(fd, &settings) != 0) {
        perror(argv[1]);
        return 1;
    }
    cfmakeraw(&settings);
    cfsetspeed(&settings, B19200);
    tcsetattr(fd, TCSANOW, &settings);
    static char buffer[1 << 16];
    for (;;) {
        poll(NULL, 0, 500);
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0 && write(STDOUT_FILENO, buffer, (size_t)n) != n)
            return 1;
    }
}

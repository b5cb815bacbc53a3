// SPDX-License-Identifier: MIT
// The board's side of the guest's CDC-ACM gadget (/dev/ttyGS0), as a board's firmware
// reads its serial input: at the line's rate, in steps, or as fast as bytes come. What it
// reads is appended to a file, so the test can check that a text arrived whole.
//   board DEVICE FILE BYTES MILLISECONDS
// reads at most BYTES at a time, then sleeps MILLISECONDS, for ever: 192 bytes every
// 100 ms is the line's rate, 19200 bit/s. SIGSTOP stops it reading, SIGCONT goes on.

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: board DEVICE FILE BYTES MILLISECONDS\n");
        return 2;
    }
    const int line = ::open(argv[1], O_RDWR | O_NOCTTY);
    const int out = ::open(argv[2], O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (line < 0 || out < 0) {
        std::perror("board");
        return 1;
    }
    termios raw{};
    ::tcgetattr(line, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(line, TCSANOW, &raw);
    std::vector<char> buffer(std::strtoul(argv[3], nullptr, 10));
    const long pause = std::strtol(argv[4], nullptr, 10);
    const timespec step{pause / 1000, (pause % 1000) * 1'000'000};
    for (;;) {
        const ssize_t n = ::read(line, buffer.data(), buffer.size());
        if (n <= 0)
            return n == 0 ? 0 : 1;
        if (::write(out, buffer.data(), static_cast<size_t>(n)) != n)
            return 1;
        ::nanosleep(&step, nullptr);
    }
}

// SPDX-License-Identifier: MIT
// The board's side of the guest's CDC-ACM gadget (/dev/ttyGS0), as a board's firmware
// reads its serial input: at the line's rate, in steps, or as fast as bytes come. What it
// reads is appended to a file, so the test can check that a text arrived whole.
//   board DEVICE FILE PACE
// Before each read it takes its pace from the file PACE, "BYTES MILLISECONDS": it reads at
// most BYTES, then sleeps MILLISECONDS (192 bytes every 100 ms is the line's rate, 19200
// bit/s); as fast as bytes come while PACE is missing. SIGSTOP stops it reading, SIGCONT
// goes on. It keeps the line open all along, as a board's firmware does (the gadget's side
// takes nothing while it is closed, and may not start again after a close at a bad
// moment), and opens it again when the board was detached and attached again.

#include <cstdio>
#include <fcntl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

struct Pace {
    unsigned long bytes = 65536;
    long milliseconds = 0;
};

Pace PaceFrom(const char* path)
{
    Pace pace;
    if (std::FILE* file = std::fopen(path, "r")) {
        if (std::fscanf(file, "%lu %ld", &pace.bytes, &pace.milliseconds) != 2 || pace.bytes == 0)
            pace = Pace{};
        std::fclose(file);
    }
    return pace;
}

// The board's side of the line, raw, once it can be opened.
int OpenLine(const char* device)
{
    int line;
    const timespec retry{0, 100'000'000};
    while ((line = ::open(device, O_RDWR | O_NOCTTY)) < 0)
        ::nanosleep(&retry, nullptr);
    termios raw{};
    ::tcgetattr(line, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(line, TCSANOW, &raw);
    return line;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: board DEVICE FILE PACE\n");
        return 2;
    }
    const int out = ::open(argv[2], O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (out < 0) {
        std::perror("board");
        return 1;
    }
    int line = OpenLine(argv[1]);
    std::vector<char> buffer;
    for (;;) {
        const Pace pace = PaceFrom(argv[3]);
        buffer.resize(pace.bytes);
        const ssize_t n = ::read(line, buffer.data(), buffer.size());
        if (n <= 0) {  // detached: its side hung up
            ::close(line);
            line = OpenLine(argv[1]);
            continue;
        }
        if (::write(out, buffer.data(), static_cast<size_t>(n)) != n)
            return 1;
        const timespec pause{pace.milliseconds / 1000, (pace.milliseconds % 1000) * 1'000'000};
        ::nanosleep(&pause, nullptr);
    }
}

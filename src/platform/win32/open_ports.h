// The ports this process holds, so that its end releases them however it comes.
//
// The kernel drops a descriptor and its flock when a process ends, but not two things a
// port's open took: the UUCP lock file, and the TIOCEXCL flag on a pseudo-terminal (it
// belongs to the terminal, which outlives the descriptor while its other side is open).
// A normal exit and the signals that end a desktop program (SIGTERM, SIGINT, SIGHUP)
// release both. A process killed outright leaves its lock file; the next open finds
// its process gone and takes it over.
#pragma once

#include <climits>
#include <string>

struct OpenPort {
    std::string portName;         // COM1
    std::string device;           // the device it leads to
    int fd = -1;
    bool exclusive = false;       // TIOCEXCL is set on fd
    char lockPath[PATH_MAX] = {}; // the UUCP lock file taken, or empty
};

// Adds a port that was just opened; false when the table is full.
bool RegisterOpenPort(OpenPort* port);

// Whether a handle is a port this process holds open.
bool IsOpenPort(const void* handle);

// Removes a port before it is closed; false when it is not one this process holds.
bool UnregisterOpenPort(OpenPort* port);

// Undoes what the descriptor's own close would not: the TIOCEXCL flag and the lock file.
// Safe in a signal handler.
void ReleaseWhatOutlivesClose(const OpenPort& port);

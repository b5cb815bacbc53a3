// SPDX-License-Identifier: MIT
// For tests: makes a chosen system call of the serial layer fail, and tells which call
// sites a run reached. Only in the library built for the tests (fiwo_win32_faults); the
// program's library calls the system directly (see system_calls.h).
#pragma once

#include <string>
#include <vector>

namespace sys {

enum class Call {
    Open, Close, Read, Write, Poll, Ioctl, Tcgetattr, Tcsetattr, Tcflush, Flock, Fstat, Stat,
    Lstat, Linkat, Unlink, Kill, Realpath, Fchmod, Futimens,
};

// The call's name as its manual page has it: "tcsetattr".
const char* NameOf(Call call);

// What a call that fails does in place of its work.
struct Fault {
    enum class Kind {
        Error,   // returns -1 (a null path for realpath) with errno `error`
        NoByte,  // a read or write that returns 0: a read at the end of the file, a
                 // write the driver took nothing of
        Short,   // a read or write of half the bytes asked for (at least one)
    } kind = Kind::Error;
    int error = 0;
};

// A place in the layer's sources that makes a system call, as "file.cpp:line Function".
struct CallSite {
    Call call;
    std::string where;
    unsigned calls = 0;  // since the sites were last forgotten
};

// From now on, the `nth` call (counting from 1) of `call` made at `where` (a site's
// `where`; any site of that call when empty) fails as `fault` says, once.
void FailCall(Call call, const std::string& where, int nth, Fault fault);

// No call fails any more; whether the one set to fail did.
bool ClearFault();

// The sites reached since ForgetReachedSites, in the order first reached.
std::vector<CallSite> ReachedSites();
void ForgetReachedSites();

}  // namespace sys

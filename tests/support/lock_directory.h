// SPDX-License-Identifier: MIT
// A lock directory of this test process's own, so that no test touches the machine's.
#pragma once

#include <string>

// The lock directory /var/lock (on Debian a link to /run/lock), made this process's own:
// an empty tmpfs mounted there in a mount namespace of the process's own, which every
// program it starts shares (a peer such as minicom finds the same lock files) and which
// ends with them. As root it needs nothing more; otherwise it takes a user namespace that
// maps the user to itself. Done at the first call, which must come before the process
// starts a thread (a namespace is entered by one thread only): in a static initializer, as
// `[[maybe_unused]] const std::string& lockDirectory = PrivateLockDirectory();`, or at the
// top of main. Later calls give the same path; a first call too late throws. A PtyPair
// calls it as it is made.
const std::string& PrivateLockDirectory();

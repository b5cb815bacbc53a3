// SPDX-License-Identifier: MIT
// The lock directory of this test process, so that no test touches the machine's.
#pragma once

#include <string>

// A new directory under the temporary directory, named to the serial layer by
// FIWO_LOCK_DIR and removed with what is in it when the process ends; or the directory
// FIWO_LOCK_DIR already names (a runner that gives its tests one), left as it is. The
// layer reads the variable once, at the first lock it takes: this must come first. A
// PtyPair calls it as it is made.
const std::string& TestLockDirectory();

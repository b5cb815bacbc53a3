// SPDX-License-Identifier: MIT
// What a user can do when a port's device cannot be opened, for the two reasons met most:
// a device the user may not open, and a device that is not there.
#pragma once

#include <string>
#include <sys/types.h>

// For a device refused with "Permission denied": which group owns it and whether this user
// is in it, with the command that puts the user in (or that a new login is wanted, when
// the group was given since this login). Empty when the group allows it already.
// The accounts are read from the group and passwd files in `accounts`.
std::string PermissionAdvice(const std::string& device, const std::string& accounts = "/etc");

// For a device that is not there, or no serial port: the serial ports that are (those with
// a device node in /dev), by their stable names where they have one, and how to choose
// one, also for a start from the desktop's menu, where no shell sets FIWO_COM1; or that
// none is. Looks under `root` (the machine's "/").
std::string PresentPortsAdvice(const std::string& root = "/");

// For a stale lock file this user cannot remove (the process it names is gone, or it names
// none, and it is another user's in a directory that keeps it theirs): whose it is, and
// the command that removes it. The accounts are read from the passwd file in `accounts`.
std::string StaleLockAdvice(const std::string& lockFile, pid_t holder, uid_t owner,
                            const std::string& accounts = "/etc");

// Whether the device `rdev` is a port its driver found no chip for: the 8250 driver makes
// /dev/ttyS0 to ttyS3 whether or not a UART answers there (on most PCs today none does),
// and says type 0 (unknown) of those. Looks under `root`.
bool NoChipBehind(dev_t rdev, const std::string& root = "/");

// SPDX-License-Identifier: MIT
// Where a Windows port name leads on this machine.
#pragma once

#include <optional>
#include <string>

// The device of a port named "COMn": the path in the environment variable FIWO_COMn when
// it is set and not empty, /dev/ttyS<n-1> otherwise. Nothing for a name that is not a
// COM port. This is how a user points the program at a USB adapter
// (FIWO_COM1=/dev/ttyUSB0).
std::optional<std::string> DevicePathOfPort(const std::string& portName);

// The device a path leads to, through any symbolic links (/dev/serial/by-id/... leads to
// /dev/ttyUSB0); the path itself when it leads nowhere.
std::string ResolvedDevicePath(const std::string& path);

// The UUCP lock file's name for a device: "LCK.." and its path under /dev, a '/' in it
// written '_', as other serial programs name it (/dev/ttyUSB0 -> LCK..ttyUSB0,
// /dev/pts/3 -> LCK..pts_3).
std::string UucpLockName(const std::string& devicePath);

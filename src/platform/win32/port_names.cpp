// SPDX-License-Identifier: MIT
#include "port_names.h"

#include "system_calls.h"

#include <cctype>
#include <climits>
#include <cstdlib>

// Turns a Windows port name into a device path, follows a path's links to the device itself, and
// builds a lock file name from a path. The three functions share no state. The lock name comes
// from the text as given, so a link and its target can get different names unless the path is
// resolved first.
std::optional<std::string> DevicePathOfPort(const std::string& portName)
{
    if (portName.size() < 4 || portName.compare(0, 3, "COM") != 0)
        return std::nullopt;
    const std::string digits = portName.substr(3);
    for (char c : digits)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    const unsigned long number = std::strtoul(digits.c_str(), nullptr, 10);
    // strtoul gives ULONG_MAX for more digits than it can hold, so this range refuses those names
    // too.
    if (number < 1 || number > 256)
        return std::nullopt;

    // The parsed number is used, not the text, so COM01 and COM1 both look up FIWO_COM1.
    const std::string variable = "FIWO_COM" + std::to_string(number);
    if (const char* path = std::getenv(variable.c_str()); path && *path)
        return std::string(path);
    return "/dev/ttyS" + std::to_string(number - 1);
}

std::string UucpLockName(const std::string& devicePath)
{
    const std::string devices = "/dev/";
    std::string name;
    if (devicePath.compare(0, devices.size(), devices) == 0) {
        name = devicePath.substr(devices.size());
        for (char& c : name)
            if (c == '/')
                c = '_';
    } else {
        const auto slash = devicePath.find_last_of('/');
        name = slash == std::string::npos ? devicePath : devicePath.substr(slash + 1);
    }
    return "LCK.." + name;
}

std::string ResolvedDevicePath(const std::string& path)
{
    char resolved[PATH_MAX];
    return sys::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

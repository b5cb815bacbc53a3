// SPDX-License-Identifier: MIT
#include "Display.h"

#include <cstdlib>
#include <string_view>

namespace {

bool Set(const char* variable)
{
    const char* value = std::getenv(variable);
    return value && *value;
}

}  // namespace

bool DisplayNamed()
{
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    const std::string_view platform = chosen ? chosen : "";
    if (platform.starts_with("xcb"))
        return Set("DISPLAY");
    if (platform.starts_with("wayland"))
        return Set("WAYLAND_DISPLAY");
    if (!platform.empty())
        return true;  // offscreen, vnc, eglfs...: Qt needs no display server for these
    return Set("DISPLAY") || Set("WAYLAND_DISPLAY");
}

// SPDX-License-Identifier: MIT
#include "Display.h"

#include <QDir>
#include <QLibraryInfo>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool Set(const char* variable)
{
    const char* value = std::getenv(variable);
    return value && *value;
}

// The platforms Qt tries in turn: those QT_QPA_PLATFORM names, else Wayland first where the
// session is one, then X.
QStringList PlatformsTried()
{
    const QString chosen = QString::fromLocal8Bit(std::getenv("QT_QPA_PLATFORM"));
    if (!chosen.isEmpty())
        return chosen.split(';', Qt::SkipEmptyParts);
    const char* session = std::getenv("XDG_SESSION_TYPE");
    if (Set("WAYLAND_DISPLAY") || (session && std::string_view(session) == "wayland"))
        return {"wayland", "xcb"};
    return {"xcb"};
}

// Whether one of the folders Qt loads its platform plugins from has a Wayland one.
bool WaylandPluginThere()
{
    QStringList folders{QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms"};
    for (const QString& folder : QString::fromLocal8Bit(std::getenv("QT_PLUGIN_PATH")).split(':', Qt::SkipEmptyParts))
        folders << folder + "/platforms";
    folders << QString::fromLocal8Bit(std::getenv("QT_QPA_PLATFORM_PLUGIN_PATH"));
    for (const QString& folder : folders) {
        if (!folder.isEmpty() && !QDir(folder).entryList({"libqwayland*.so"}, QDir::Files).isEmpty())
            return true;
    }
    return false;
}

// The socket a Wayland client connects to, as libwayland-client finds it; empty when it
// finds none.
std::string CompositorSocket()
{
    const char* named = std::getenv("WAYLAND_DISPLAY");
    std::string name = named && *named ? named : "wayland-0";
    if (name.front() == '/')
        return name;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime ? std::string(runtime) + "/" + name : std::string();
}

bool CompositorAnswers(const std::string& path)
{
    if (Set("WAYLAND_SOCKET"))
        return true;  // a connection handed over by whoever started the program
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return false;
    const bool answered = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return answered;
}

}  // namespace

std::string NoDisplayReason(const std::string& program)
{
    bool waylandTried = false;
    bool compositorAnswered = false;
    for (const QString& platform : PlatformsTried()) {
        if (platform.startsWith("xcb")) {
            if (Set("DISPLAY"))
                return {};
        } else if (platform.startsWith("wayland")) {
            waylandTried = true;
            compositorAnswered = CompositorAnswers(CompositorSocket());
            if (compositorAnswered && WaylandPluginThere())
                return {};
        } else {
            return {};  // offscreen, vnc, eglfs...: Qt needs no display server for these
        }
    }
    const std::string virtualX =
        "start it in a desktop session, or in a virtual X server: xvfb-run -a " + program + " (sudo apt install xvfb xauth)";
    if (compositorAnswered)
        return "cannot show the window in this Wayland session: Qt's Wayland plugin is not installed, and no X "
               "display is named (DISPLAY): sudo apt install qt6-wayland";
    if (waylandTried) {
        const std::string socket = CompositorSocket();
        return "no display to show the window on: " +
               (socket.empty() ? "no Wayland compositor is named" : "no Wayland compositor answers at " + socket) +
               ", and no X display is named (DISPLAY): " + virtualX;
    }
    return "no display to show the window on: " + virtualX;
}

// SPDX-License-Identifier: MIT
#include "port_advice.h"

#include "system_calls.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The fields of the line of a colon-separated account file (/etc/group, /etc/passwd)
// whose third field is `id`: read directly, so that a program linked statically needs no
// name service at run time.
std::vector<std::string> AccountLine(const std::string& file, unsigned id)
{
    std::ifstream lines(file);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::stringstream parts(line);
        for (std::string field; std::getline(parts, field, ':');)
            fields.push_back(field);
        if (fields.size() >= 3 && fields[2] == std::to_string(id))
            return fields;
    }
    return {};
}

// Whether this process has the group now, as it got its groups at login.
bool ProcessHasGroup(gid_t gid)
{
    if (::getegid() == gid)
        return true;
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(0, ::getgroups(0, nullptr))));
    const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
    return std::find(groups.begin(), groups.begin() + std::max(0, count), gid) != groups.begin() + std::max(0, count);
}

bool IsDirectory(const fs::path& path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

// The entries of a directory, none when it cannot be read. Never throws (it runs in the
// window's slots): an entry that fails to be read ends the list there.
std::vector<fs::path> Entries(const fs::path& directory)
{
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator entry(directory, error), end; !error && entry != end; entry.increment(error))
        entries.push_back(entry->path());
    return entries;
}

std::string FirstLine(const fs::path& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

}  // namespace

std::string PermissionAdvice(const std::string& device, const std::string& accounts)
{
    struct stat node {};
    if (sys::stat(device.c_str(), &node) != 0)
        return {};
    const std::vector<std::string> group = AccountLine(accounts + "/group", node.st_gid);
    if (group.empty())
        return {};
    const std::string& groupName = group[0];
    if ((node.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) {
        std::ostringstream mode;
        mode << std::oct << (node.st_mode & 0777);
        return "its group " + groupName + " may not open it yet (mode " + mode.str() + ")";
    }
    if (ProcessHasGroup(node.st_gid))
        return {};
    const std::vector<std::string> user = AccountLine(accounts + "/passwd", ::geteuid());
    std::vector<std::string> members;
    std::stringstream memberList(group.size() > 3 ? group[3] : "");
    for (std::string member; std::getline(memberList, member, ',');)
        members.push_back(member);
    const bool given = user.size() > 3 && (std::find(members.begin(), members.end(), user[0]) != members.end() ||
                                           user[3] == std::to_string(node.st_gid));
    if (given)
        return "you were put in its group " + groupName + " since you logged in: log in again";
    return "it belongs to the group " + groupName + ", which you are not in: sudo adduser \"$USER\" " + groupName +
           ", then log in again";
}

std::string StaleLockAdvice(const std::string& lockFile, pid_t holder, uid_t owner, const std::string& accounts)
{
    const std::vector<std::string> account = AccountLine(accounts + "/passwd", owner);
    const std::string user = account.empty() ? std::to_string(owner) : account[0];
    return "the port is free, but a stale lock file is in the way: " + lockFile +
           (holder ? " names process " + std::to_string(holder) + ", which is gone," : " names no process") +
           " and belongs to the user " + user + ", so this user cannot remove it; remove it with: sudo rm " + lockFile;
}

bool NoChipBehind(dev_t rdev, const std::string& root)
{
    const fs::path node = fs::path(root) / "sys/dev/char" / (std::to_string(major(rdev)) + ":" + std::to_string(minor(rdev)));
    std::error_code error;
    return fs::exists(node / "type", error) && FirstLine(node / "type") == "0";
}

std::string PresentPortsAdvice(const std::string& root)
{
    // The kernel's name of each port there is, and its stable name where it has one.
    std::map<std::string, std::string> ports;
    std::error_code error;
    for (const fs::path& entry : Entries(fs::path(root) / "sys/class/tty")) {
        // A port has a device behind it; a serial driver's port with no UART there says
        // type 0 (unknown).
        if (!IsDirectory(entry / "device") || (fs::exists(entry / "type", error) && FirstLine(entry / "type") == "0"))
            continue;
        // Only a port with a device node can be opened: a container's or a chroot's /dev
        // may lack nodes the kernel has ports for.
        if (!fs::exists(fs::path(root) / "dev" / entry.filename(), error))
            continue;
        ports["/dev/" + entry.filename().string()];
    }
    for (const fs::path& entry : Entries(fs::path(root) / "dev/serial/by-id")) {
        const fs::path target = fs::read_symlink(entry, error);
        if (error)
            continue;
        const std::string kernelName = "/dev/" + target.filename().string();
        if (ports.contains(kernelName))
            ports[kernelName] = "/dev/serial/by-id/" + entry.filename().string();
    }
    if (ports.empty())
        return "no serial port is present";
    std::string list;
    for (const auto& [kernelName, stableName] : ports) {
        if (!list.empty())
            list += ", ";
        if (stableName.empty())
            list += kernelName;
        else
            list.append(stableName).append(" (").append(kernelName).append(")");
    }
    // The example is a port with a stable name where there is one: a USB adapter or board,
    // most likely what was plugged in to be used.
    const auto named = std::find_if(ports.begin(), ports.end(), [](const auto& port) { return !port.second.empty(); });
    const std::string example = "FIWO_COM1=" + (named != ports.end() ? named->second : ports.begin()->first);
    return "serial ports here: " + list + "; choose one with FIWO_COM1 (" + example +
           " fiwo; for the desktop's menu, the line " + example +
           " in ~/.config/environment.d/fiwo.conf, then log in again)";
}

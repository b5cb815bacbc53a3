// SPDX-License-Identifier: MIT
#include "terminal_users.h"

#include "system_calls.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The kernel's numbers for pseudo-terminals: slaves on majors 136 to 143, the master
// side opened through /dev/ptmx.
constexpr unsigned kFirstSlaveMajor = 136;
constexpr unsigned kSlaveMajors = 8;
const dev_t kMasterDevice = makedev(5, 2);

// The number of a slave, as /dev/pts/N and a master's fdinfo ("tty-index") give it.
unsigned TerminalIndex(dev_t rdev)
{
    return (major(rdev) - kFirstSlaveMajor) * 256 + minor(rdev);
}

struct ProcessStat {
    std::string program;
    dev_t terminal = 0;  // its controlling terminal, 0 when it has none
};

// From /proc/PID/stat: the name between the first '(' and the last ')' (a name may hold
// either), then the state, the parent, the group, the session and the terminal.
bool ReadProcessStat(const fs::path& process, ProcessStat& stat)
{
    std::ifstream file(process / "stat");
    std::string line;
    if (!std::getline(file, line))
        return false;
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    stat.program = line.substr(open + 1, close - open - 1);
    std::istringstream fields(line.substr(close + 1));
    std::string state;
    long parent = 0, group = 0, session = 0;
    unsigned long terminal = 0;
    if (!(fields >> state >> parent >> group >> session >> terminal))
        return false;
    // The kernel's own encoding of a device number in that field.
    stat.terminal = terminal == 0 ? 0 : makedev((terminal >> 8) & 0xfff, (terminal & 0xff) | ((terminal >> 12) & 0xfff00));
    return true;
}

// Whether the master descriptor `fd` of the process is that of the slave numbered `index`.
bool IsMasterOf(const fs::path& process, const std::string& fd, unsigned index)
{
    std::ifstream info(process / "fdinfo" / fd);
    for (std::string line; std::getline(info, line);)
        if (line.rfind("tty-index:", 0) == 0)
            return std::strtoul(line.c_str() + 10, nullptr, 10) == index;
    return false;
}

// Whether the process holds the slave open, and whether it holds its master too. A
// process whose open files this user may not see holds neither, as far as it can tell.
void LookAtOpenFiles(const fs::path& process, dev_t rdev, bool& holdsSlave, bool& holdsMaster)
{
    std::error_code error;
    for (fs::directory_iterator fd(process / "fd", error), end; !error && fd != end; fd.increment(error)) {
        struct stat file {};
        if (sys::stat(fd->path().c_str(), &file) != 0 || !S_ISCHR(file.st_mode))
            continue;
        if (file.st_rdev == rdev)
            holdsSlave = true;
        else if (file.st_rdev == kMasterDevice && IsMasterOf(process, fd->path().filename(), TerminalIndex(rdev)))
            holdsMaster = true;
    }
}

}  // namespace

bool IsPseudoTerminal(dev_t rdev)
{
    return major(rdev) >= kFirstSlaveMajor && major(rdev) < kFirstSlaveMajor + kSlaveMajors;
}

std::optional<TerminalUser> OtherUserOfTerminal(dev_t rdev, const std::string& proc)
{
    const std::string self = std::to_string(::getpid());
    std::error_code error;
    for (fs::directory_iterator entry(proc, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || name == self)
            continue;
        ProcessStat stat;
        if (!ReadProcessStat(entry->path(), stat))
            continue;  // it ended meanwhile
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (stat.terminal == rdev)
            return TerminalUser{pid, stat.program, true};
        bool holdsSlave = false, holdsMaster = false;
        LookAtOpenFiles(entry->path(), rdev, holdsSlave, holdsMaster);
        if (holdsSlave && !holdsMaster)
            return TerminalUser{pid, stat.program, false};
    }
    return std::nullopt;
}

std::string ProgramOf(pid_t pid, const std::string& proc)
{
    std::ifstream file(proc + "/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(file, name);
    return name;
}

bool NameOutlivesLine(const std::string& path)
{
    struct stat node {};
    if (sys::lstat(path.c_str(), &node) == 0) {
        if (S_ISLNK(node.st_mode))
            return true;
        if (S_ISCHR(node.st_mode))
            return !IsPseudoTerminal(node.st_rdev);
    }
    return path.rfind("/dev/pts/", 0) != 0;
}

// SPDX-License-Identifier: MIT
#include "terminal_users.h"

#include "system_calls.h"

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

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

// A directory or file under an open directory, opened to be read; closed when it goes.
class Opened {
public:
    Opened(int directory, const char* name, int flags = O_RDONLY)
        : fd_(::openat(directory, name, flags | O_CLOEXEC | O_NOFOLLOW))
    {
    }
    ~Opened()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    int fd() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// What a small file of /proc says, whole (a process's stat line, a descriptor's fdinfo).
std::string ReadSmall(int directory, const char* name)
{
    const Opened file(directory, name);
    char text[1024];
    const ssize_t n = file.fd() >= 0 ? ::read(file.fd(), text, sizeof text - 1) : -1;
    return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
}

struct ProcessStat {
    std::string program;
    dev_t terminal = 0;  // its controlling terminal, 0 when it has none
};

// From /proc/PID/stat: the name between the first '(' and the last ')' (a name may hold
// either), then the state, the parent, the group, the session and the terminal.
bool ReadProcessStat(int process, ProcessStat& stat)
{
    const std::string line = ReadSmall(process, "stat");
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
bool IsMasterOf(int process, const char* fd, unsigned index)
{
    const std::string info = ReadSmall(process, ("fdinfo/" + std::string(fd)).c_str());
    const auto field = info.find("tty-index:");
    return field != std::string::npos && std::strtoul(info.c_str() + field + 10, nullptr, 10) == index;
}

// Whether the process holds the slave open, and whether it holds its master too. A
// process whose open files this user may not see holds neither, as far as it can tell.
void LookAtOpenFiles(int process, dev_t rdev, bool& holdsSlave, bool& holdsMaster)
{
    Opened fds(process, "fd", O_RDONLY | O_DIRECTORY);
    const int directory = fds.fd();
    DIR* list = directory >= 0 ? ::fdopendir(directory) : nullptr;
    if (!list)
        return;
    fds.Release();  // the list closes it
    while (const dirent* entry = ::readdir(list)) {
        struct stat file {};
        if (entry->d_name[0] == '.' || ::fstatat(directory, entry->d_name, &file, 0) != 0 || !S_ISCHR(file.st_mode))
            continue;
        if (file.st_rdev == rdev)
            holdsSlave = true;
        else if (file.st_rdev == kMasterDevice && IsMasterOf(process, entry->d_name, TerminalIndex(rdev)))
            holdsMaster = true;
    }
    ::closedir(list);
}

// Whether a process of the user `owner` may hold a descriptor of a terminal of the user
// `terminalOwner`: its own, or root's processes (a pseudo-terminal is its maker's, and
// only they and root open it for reading). A session of another user on it shows as its
// controlling terminal.
bool MayHold(uid_t owner, uid_t terminalOwner)
{
    return owner == terminalOwner || owner == 0;
}

}  // namespace

bool IsPseudoTerminal(dev_t rdev)
{
    return major(rdev) >= kFirstSlaveMajor && major(rdev) < kFirstSlaveMajor + kSlaveMajors;
}

std::optional<TerminalUser> OtherUserOfTerminal(dev_t rdev, uid_t owner, const std::string& proc)
{
    DIR* processes = ::opendir(proc.c_str());
    const int directory = processes ? ::dirfd(processes) : -1;
    if (directory < 0) {
        if (processes)
            ::closedir(processes);
        return std::nullopt;
    }
    std::optional<TerminalUser> user;
    for (const dirent* entry; !user && (entry = ::readdir(processes));) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == ::getpid())
            continue;
        const Opened process(directory, entry->d_name, O_RDONLY | O_DIRECTORY);
        ProcessStat stat;
        struct stat itsOwner {};
        if (process.fd() < 0 || !ReadProcessStat(process.fd(), stat) || ::fstat(process.fd(), &itsOwner) != 0)
            continue;  // it ended meanwhile
        bool holdsSlave = false, holdsMaster = false;
        if (stat.terminal != rdev && MayHold(itsOwner.st_uid, owner))
            LookAtOpenFiles(process.fd(), rdev, holdsSlave, holdsMaster);
        if (stat.terminal == rdev || (holdsSlave && !holdsMaster))
            user = TerminalUser{static_cast<pid_t>(pid), stat.program, stat.terminal == rdev};
    }
    ::closedir(processes);
    return user;
}

bool LinkMadeBefore(const std::string& path, const struct stat& terminal)
{
    struct stat link {};
    if (sys::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
        return false;
    return link.st_ctim.tv_sec < terminal.st_ctim.tv_sec ||
           (link.st_ctim.tv_sec == terminal.st_ctim.tv_sec && link.st_ctim.tv_nsec < terminal.st_ctim.tv_nsec);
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

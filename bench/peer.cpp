// SPDX-License-Identifier: MIT
#include "peer.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// Runs a child program on chosen descriptors, gathers its output in a thread and reads its CPU
// time from /proc. Without a given output, the constructor hands the read end of a pipe to
// Collect, whose thread appends to a text that the accessors copy or measure under the same mutex.
// The destructor ends the child, then the thread, and closes the descriptor last. A file that
// cannot be opened reads as an empty text.
std::string ReadWholeFile(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

Peer::Peer(const std::vector<std::string>& argv, const std::vector<std::string>& environment, int input, int output)
{
    int pipeEnds[2] = {-1, -1};
    if (output < 0 && ::pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    // Everything the child needs is made before the fork: other threads may hold the
    // allocator's lock at that moment.
    std::vector<char*> arguments;
    for (const std::string& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    std::vector<char*> variables;  // the added ones first: the first of a name counts
    for (const std::string& variable : environment)
        variables.push_back(const_cast<char*>(variable.c_str()));
    for (char** variable = environ; *variable; ++variable)
        variables.push_back(*variable);
    variables.push_back(nullptr);
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);

    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("fork");
    // The copies dup2 makes stay open across execve, while the O_CLOEXEC originals close. Only a
    // failed execve reaches _exit, which skips the exit handlers inherited from the parent.
    if (pid_ == 0) {
        ::setsid();
        ::dup2(input >= 0 ? input : devNull, STDIN_FILENO);
        ::dup2(output >= 0 ? output : pipeEnds[1], STDOUT_FILENO);
        ::execve(arguments[0], arguments.data(), variables.data());
        ::_exit(127);
    }
    ::close(devNull);
    // The parent gives up its write end: while it stayed open, the collecting thread would never
    // read end of file.
    if (output < 0) {
        ::close(pipeEnds[1]);
        Collect(pipeEnds[0]);
    }
}

Peer::~Peer()
{
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    // The thread sees this within about 100 ms, at its next poll timeout; it is joined before the
    // descriptor it reads is closed.
    collecting_ = false;
    if (collector_.joinable())
        collector_.join();
    if (collected_ >= 0)
        ::close(collected_);
}

void Peer::Collect(int fd)
{
    collected_ = fd;
    collecting_ = true;
    // Started last, since the thread reads both the descriptor and the flag.
    collector_ = std::thread([this] {
        char buffer[1 << 16];
        while (collecting_) {
            pollfd ready{collected_, POLLIN, 0};
            // The timeout brings a silent line back to the loop's condition.
            if (::poll(&ready, 1, 100) <= 0)
                continue;
            const ssize_t n = ::read(collected_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            std::lock_guard lock(mutex_);
            output_.append(buffer, static_cast<std::size_t>(n));
        }
    });
}

std::size_t Peer::OutputSize() const
{
    std::lock_guard lock(mutex_);
    return output_.size();
}

std::string Peer::Output() const
{
    std::lock_guard lock(mutex_);
    return output_;
}

bool Peer::Running() const
{
    return ::waitpid(pid_, nullptr, WNOHANG) == 0;
}

double Peer::CpuSeconds() const
{
    const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
    double nanoseconds = 0;
    if (DIR* directory = ::opendir(tasks.c_str())) {
        while (const dirent* task = ::readdir(directory)) {
            if (task->d_name[0] == '.')
                continue;
            // atof stops at the first blank, so only the leading run time counts: "2500000000 81
            // 7" adds 2.5 s. A thread that has just gone reads as empty and adds 0.
            nanoseconds += std::atof(ReadWholeFile(tasks + "/" + task->d_name + "/schedstat").c_str());
        }
        ::closedir(directory);
    }
    return nanoseconds / 1e9;
}

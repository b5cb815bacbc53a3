// SPDX-License-Identifier: MIT
// The UUCP lock file when many programs want the same port at the same moment: however
// the lock was left, exactly one of them takes it and the others find it held by that one.
// And the lock as the tools on Qt's QSerialPort see it, through Qt's own QLockFile.

#include "platform/win32/uucp_lock.h"
#include "holding_child.h"
#include "lock_directory.h"

#include <QLockFile>
#include <gtest/gtest.h>

#include <climits>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <ctime>
#include <iterator>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Lock files go to a directory of this test's own, never the machine's.
[[maybe_unused]] const std::string& lockDirectory = PrivateLockDirectory();

constexpr int kPrograms = 16;
constexpr int kRounds = 25;

// What one racing program reports of its attempt.
struct Attempt {
    pid_t pid;
    UucpLock::Outcome outcome;
    pid_t holder;
};

// A lock file's text in the HDB format other programs read: ten digits, blank-padded.
std::string HdbText(pid_t pid)
{
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

// The whole lock file of a process of this program: the HDB line, then the program's name
// and the host's, as Qt's QLockFile writes them.
std::string LockText(pid_t pid)
{
    char exe[PATH_MAX] = {};
    const std::string path(exe, static_cast<std::size_t>(std::max<ssize_t>(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0)));
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return HdbText(pid) + path.substr(path.rfind('/') + 1) + "\n" + host + "\n";
}

pid_t GonePid()
{
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    return gone;
}

void WriteFile(const std::string& path, const std::string& text)
{
    FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr) << path;
    std::fputs(text.c_str(), file);
    std::fclose(file);
}

std::string Contents(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Programs that each try to take the lock of `device` at once. Each waits on a pipe
// until all are started, tries, reports, and lives on (so that its lock stays live)
// until the race is over.
std::vector<Attempt> Race(const std::string& device)
{
    int start[2], reports[2], over[2];
    if (::pipe(start) != 0 || ::pipe(reports) != 0 || ::pipe(over) != 0)
        throw std::runtime_error("pipe");
    std::vector<pid_t> programs;
    for (int i = 0; i < kPrograms; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(start[1]);
            ::close(over[1]);
            char go;
            (void)::read(start[0], &go, 1);  // returns when the write end closes
            const UucpLock lock = TakeUucpLock(device);
            const Attempt attempt{::getpid(), lock.outcome, lock.holder};
            (void)::write(reports[1], &attempt, sizeof attempt);
            (void)::read(over[0], &go, 1);
            ::_exit(0);
        }
        programs.push_back(pid);
    }
    ::close(start[0]);
    ::close(over[0]);
    ::close(reports[1]);
    ::close(start[1]);  // all go

    std::vector<Attempt> attempts;
    Attempt attempt;
    while (attempts.size() < programs.size() && ::read(reports[0], &attempt, sizeof attempt) == sizeof attempt)
        attempts.push_back(attempt);
    ::close(reports[0]);
    ::close(over[1]);  // all end
    for (pid_t pid : programs)
        ::waitpid(pid, nullptr, 0);
    return attempts;
}

class UucpLockRace : public testing::Test {
protected:
    void SetUp() override
    {
        device_ = "/tmp/fiwo-lock-race-" + std::to_string(::getpid());
        WriteFile(device_, "");
        lockFile_ = UucpLockPath(device_);
    }
    void TearDown() override
    {
        ::unlink(lockFile_.c_str());
        ::unlink(device_.c_str());
    }

    std::string device_;
    std::string lockFile_;
};

// One round: the lock left as `left` says, then the race.
void RaceOnce(const std::string& device, const std::string& lockFile, const std::string& left, int round)
{
    ::unlink(lockFile.c_str());
    if (left == "a stale lock")
        WriteFile(lockFile, HdbText(GonePid()));
    else if (left == "a lock that names no process")
        WriteFile(lockFile, "");

    const std::vector<Attempt> attempts = Race(device);
    ASSERT_EQ(attempts.size(), static_cast<std::size_t>(kPrograms));
    std::vector<pid_t> winners;
    for (const Attempt& attempt : attempts)
        if (attempt.outcome == UucpLock::Outcome::Taken)
            winners.push_back(attempt.pid);
    ASSERT_EQ(winners.size(), 1u) << left << ", round " << round;
    const pid_t winner = winners.front();
    EXPECT_EQ(Contents(lockFile), LockText(winner)) << left << ", round " << round;
    for (const Attempt& attempt : attempts) {
        if (attempt.pid != winner) {
            EXPECT_EQ(attempt.outcome, UucpLock::Outcome::Held) << left << ", round " << round;
            EXPECT_EQ(attempt.holder, winner) << left << ", round " << round;
        }
    }
}

TEST_F(UucpLockRace, OfManyProgramsThatFindTheSameLockExactlyOneTakesIt)
{
    for (const char* left : {"no lock", "a stale lock", "a lock that names no process"}) {
        const bool failedBefore = HasFailure();
        for (int round = 0; round < kRounds && (failedBefore || !HasFailure()); ++round)
            RaceOnce(device_, lockFile_, left, round);
    }
}

// A child process that tries QLockFile on the path at once, as QSerialPort does when it
// opens a port, as the user `user`: 0 when it took the lock (and removed it again), 1 when
// it found it held by the process `holder`, 2 otherwise.
int QtToolTries(const std::string& path, pid_t holder, uid_t user = 0)
{
    const pid_t tool = ::fork();
    if (tool == 0) {
        if (user != 0 && (::setgid(user) != 0 || ::setuid(user) != 0))
            ::_exit(4);
        QLockFile lock(QString::fromStdString(path));
        if (lock.tryLock(0)) {
            lock.unlock();
            ::_exit(0);
        }
        qint64 pid = 0;
        QString host, application;
        ::_exit(lock.error() == QLockFile::LockFailedError && lock.getLockInfo(&pid, &host, &application) &&
                        pid == holder
                    ? 1
                    : 2);
    }
    int status = 0;
    ::waitpid(tool, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

TEST_F(UucpLockRace, AToolOnQtsSerialPortSeesTheLockHeldAndIsSeenHolding)
{
    // This program holds it: QLockFile finds the lock live, and leaves it.
    ASSERT_EQ(TakeUucpLock(device_).outcome, UucpLock::Outcome::Taken);
    EXPECT_EQ(QtToolTries(lockFile_, ::getpid()), 1) << Contents(lockFile_);
    EXPECT_EQ(Contents(lockFile_), LockText(::getpid())) << "the lock stays this program's";
    ReleaseUucpLock(lockFile_.c_str());
    EXPECT_EQ(QtToolTries(lockFile_, 0), 0) << "and takes it once it is given back";

    // A tool holds it: this program finds it held by the tool, and takes it over once the
    // tool is gone without giving it back (killed).
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t tool = ::fork();
    if (tool == 0) {
        QLockFile lock(QString::fromStdString(lockFile_));
        const char took = lock.tryLock(0) ? 'y' : 'n';
        (void)::write(ready[1], &took, 1);
        for (;;)
            ::pause();
    }
    char took = 'n';
    ASSERT_EQ(::read(ready[0], &took, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_EQ(took, 'y');
    const UucpLock held = TakeUucpLock(device_);
    EXPECT_EQ(held.outcome, UucpLock::Outcome::Held);
    EXPECT_EQ(held.holder, tool);
    ::kill(tool, SIGKILL);
    ::waitpid(tool, nullptr, 0);
    EXPECT_EQ(TakeUucpLock(device_).outcome, UucpLock::Outcome::Taken) << "a stale lock of Qt's is taken over";
    ReleaseUucpLock(lockFile_.c_str());
}

// A process of its own that takes the lock of `device` as the user `user`, then lets go
// of its flock where told (as a lock file written without one would be), and holds the
// lock until it is ended.
class LockHolder : public HoldingChild {
public:
    LockHolder(const std::string& device, uid_t user, bool keepsFlock)
        : HoldingChild([&] {
              if (::setgid(user) != 0 || ::setuid(user) != 0)
                  return false;
              const UucpLock lock = TakeUucpLock(device);
              return lock.outcome == UucpLock::Outcome::Taken && (keepsFlock || ::flock(lock.fd, LOCK_UN) == 0);
          })
    {
    }
};

void Age(const std::string& path, int seconds)
{
    const timespec then{::time(nullptr) - seconds, 0};
    const timespec times[2] = {then, then};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// QLockFile takes a lock file older than 30 s for stale, live holder or not, and removes
// it when it can flock it: a held lock keeps its flock, so that the tools on Qt's
// QSerialPort leave it however long the port is held, run as root or as the holder's user.
TEST_F(UucpLockRace, QtsToolsLeaveAHeldLockAloneHoweverOld)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the holder and the tool as another user";
    ASSERT_EQ(::chmod(lockDirectory.c_str(), 01777), 0);
    struct Case {
        const char* name;
        uid_t user;
        int age;
        bool flocked;
    };
    for (const Case& c : {Case{"root, just taken", 0, 0, true}, Case{"root, 35 s old", 0, 35, true},
                          Case{"a user, just taken", 65534, 0, true}, Case{"a user, 35 s old", 65534, 35, true},
                          Case{"root, 35 s old, without its flock", 0, 35, false}}) {
        const LockHolder holder(device_, c.user, c.flocked);
        ASSERT_TRUE(holder.Took()) << c.name;
        Age(lockFile_, c.age);
        const bool kept = c.flocked || c.age < 30;
        EXPECT_EQ(QtToolTries(lockFile_, holder.Pid(), c.user), kept ? 1 : 0) << c.name;
        if (kept) {
            EXPECT_EQ(Contents(lockFile_), LockText(holder.Pid())) << c.name << ": the lock stays the holder's";
        }
        ::unlink(lockFile_.c_str());
    }
}

// While the device is held, its lock is kept as other programs must find it, whatever one
// of them did to it meanwhile.
TEST_F(UucpLockRace, AHeldLockIsKeptFreshAndPutBackWhenRemoved)
{
    const pid_t living = ::getppid();
    struct Case {
        const char* done;
        std::function<void()> doIt;
        LockKept kept;
        std::string left;  // what the lock file says then
        bool fresh;
    };
    const Case cases[] = {
        {"nothing, 5 s old", [&] { Age(lockFile_, 5); }, LockKept::Kept, LockText(::getpid()), false},
        {"nothing, 35 s old", [&] { Age(lockFile_, 35); }, LockKept::Kept, LockText(::getpid()), true},
        {"removed it", [&] { ::unlink(lockFile_.c_str()); }, LockKept::PutBack, LockText(::getpid()), true},
        {"removed it and left a stale one",
         [&] {
             ::unlink(lockFile_.c_str());
             WriteFile(lockFile_, HdbText(GonePid()));
         },
         LockKept::PutBack, LockText(::getpid()), true},
        {"removed it and placed its own",
         [&] {
             ::unlink(lockFile_.c_str());
             WriteFile(lockFile_, HdbText(living));
         },
         LockKept::PlacedByAnother, HdbText(living), true},
    };
    for (const Case& c : cases) {
        UucpLock lock = TakeUucpLock(device_);
        ASSERT_EQ(lock.outcome, UucpLock::Outcome::Taken) << c.done;
        c.doIt();
        pid_t holder = 0;
        EXPECT_EQ(KeepUucpLock(device_, lock.fd, holder), c.kept) << c.done;
        EXPECT_EQ(Contents(lockFile_), c.left) << c.done;
        struct stat file {};
        EXPECT_EQ(::stat(lockFile_.c_str(), &file), 0) << c.done;
        EXPECT_EQ(file.st_mtime >= ::time(nullptr) - 2, c.fresh) << c.done;
        if (c.kept == LockKept::PlacedByAnother) {
            EXPECT_EQ(holder, living) << c.done;
            EXPECT_EQ(lock.fd, -1) << c.done << ": its own is let go";
        } else {
            EXPECT_EQ(QtToolTries(lockFile_, ::getpid()), 1) << c.done << ": and held against Qt's tools";
        }
        ReleaseUucpLock(lockFile_.c_str());
        if (lock.fd >= 0)
            ::close(lock.fd);
        ::unlink(lockFile_.c_str());
    }
}

}  // namespace

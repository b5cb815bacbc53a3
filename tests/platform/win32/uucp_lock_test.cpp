// SPDX-License-Identifier: MIT
// The UUCP lock file when many programs want the same port at the same moment: however
// the lock was left, exactly one of them takes it and the others find it held by that one.

#include "platform/win32/uucp_lock.h"
#include "lock_directory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Lock files go to a directory of this test's own, never the machine's.
[[maybe_unused]] const std::string& lockDirectory = TestLockDirectory();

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
    EXPECT_EQ(Contents(lockFile), HdbText(winner)) << left << ", round " << round;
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

}  // namespace

// SPDX-License-Identifier: MIT
// The link against a pseudo-terminal as the other station.

#include "platform/win32/port_names.h"
#include "platform/win32/uucp_lock.h"
#include "serial/serial_link.h"
#include "line_rate_reader.h"
#include "lock_directory.h"
#include "pty_pair.h"
#include "scoped_env.h"
#include "socat_bridge.h"
#include "terminal_user.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <regex>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Lock files go to a directory of this test's own, never the machine's.
[[maybe_unused]] const std::string& lockDirectory = PrivateLockDirectory();

// Base for the tests that hold one pseudo-terminal for their whole run. The code under test opens
// the slave side through FIWO_COM1, while the test plays the other station through `line`.
class SerialLink : public testing::Test {
protected:
    PtyPair line;
    // Declared after `line` because its initializer reads the slave path: members are built in
    // declaration order and destroyed in reverse, so the variable never outlives the pair it
    // names.
    ScopedEnv port{"FIWO_COM1", line.SlavePath()};

    // The link is shared by the whole process, so a test that stops at a failed ASSERT would leave
    // it online for the next one. This runs before the members are destroyed, so the port is given
    // up while its terminal still exists.
    void TearDown() override
    {
        if (serial::IsOnline())
            serial::GoOffline();
    }

    // What the other station sent, once it is all in the port's queue.
    void OtherStationSends(const std::string& bytes)
    {
        // A failed ASSERT returns from this helper only, not from the test that called it.
        ASSERT_TRUE(line.SendAndWait(bytes));
    }
};

std::string AllByteValues()
{
    std::string bytes;
    // The counter is an int because an eight-bit one would wrap from 255 to 0 and never end the
    // loop. The values include NUL, CR, LF and the XON/XOFF characters, which a terminal not in
    // raw mode would change or swallow.
    for (int value = 0; value < 256; ++value)
        bytes += static_cast<char>(value);
    return bytes;
}

// Pseudo-terminal pairs made until one has the freed number `path` (the kernel gives the
// lowest free one), at most 64; all are held, so that each takes a new number. Another
// program may take the number first (a terminal opened meanwhile, another test): then the
// last pair has another, and the case is made again.
constexpr int kTriesForAFreedNumber = 5;
std::vector<std::unique_ptr<PtyPair>> PairsUntilOneIs(const std::string& path)
{
    std::vector<std::unique_ptr<PtyPair>> pairs;
    // The empty check comes first so that back() has an element to look at. At least one pair is
    // therefore made, and callers may use back() on the result, but they must compare its path
    // themselves: the loop also ends at 64 without a match.
    while (pairs.size() < 64 && (pairs.empty() || pairs.back()->SlavePath() != path))
        pairs.push_back(std::make_unique<PtyPair>());
    return pairs;
}

}  // namespace

TEST_F(SerialLink, GoingOnlineSetsTheRateAndNothingElse)
{
    // The slave is first given 9600 baud, two stop bits and hardware flow control, so that a link
    // which reset the format as well as the rate would show up in the comparison below.
    termios before = line.SlaveSettings();
    cfsetispeed(&before, B9600);
    cfsetospeed(&before, B9600);
    before.c_cflag |= CSTOPB | CRTSCTS;
    line.SetSlaveSettings(before);

    ASSERT_TRUE(serial::GoOnline());
    EXPECT_TRUE(serial::IsOnline());
    const termios after = line.SlaveSettings();
    EXPECT_EQ(cfgetospeed(&after), B19200);
    EXPECT_EQ(cfgetispeed(&after), B19200);
    // Only the format bits are compared. On Linux c_cflag also carries the speed, which is meant
    // to differ here.
    const tcflag_t format = CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS;
    EXPECT_EQ(after.c_cflag & format, before.c_cflag & format);
}

TEST_F(SerialLink, AHeldPortCannotBeTakenAndIsFreeAgainAfterGoingOffline)
{
    ASSERT_TRUE(serial::GoOnline());
    // The global handle is kept aside and put back after the second open, so that GoOffline
    // releases the one GoOnline obtained, whatever the refused open leaves in the global.
    HANDLE held = PortHandle;
    testing::internal::CaptureStderr();
    EXPECT_EQ(CreateFileA("COM1", GENERIC_ALL, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    testing::internal::GetCapturedStderr();
    PortHandle = held;

    serial::GoOffline();
    EXPECT_FALSE(serial::IsOnline());
    EXPECT_EQ(PortHandle, INVALID_HANDLE_VALUE) << "no handle to a port that is gone";
    ASSERT_TRUE(serial::GoOnline()) << "the port was released";
}

TEST_F(SerialLink, WritesTheTextsBytesExactlyAndNothingForAnEmptyText)
{
    ASSERT_TRUE(serial::GoOnline());
    EXPECT_TRUE(serial::Write("ahoj"));
    EXPECT_EQ(line.Receive(4), "ahoj");
    EXPECT_TRUE(serial::Write(""));
    // Silence can only be shown by waiting for it: nothing may turn up within 200 ms.
    EXPECT_EQ(line.ReceiveFor(200ms), "");
}

// A text going out is read where the link keeps it until its write ends: a second start
// meanwhile fails and leaves it whole.
TEST_F(SerialLink, AStartWhileATextGoesOutFailsAndLeavesItWhole)
{
    ASSERT_TRUE(serial::GoOnline());
    // Long enough that the write cannot finish while nobody reads, so StartWrite must answer
    // Going. The letters repeat every 26 bytes (byte 25 is 'z', byte 26 is 'a' again), so a lost
    // or doubled stretch shifts the rest unless its length is a multiple of 26.
    std::string text(40000, '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>('a' + i % 26);
    ASSERT_EQ(serial::StartWrite(text), serial::WriteState::Going);
    // The refused text is as long as the first but made of 'X', which the first never contains, so
    // any byte of it that slipped into the kept text would show in the comparison.
    EXPECT_EQ(serial::StartWrite(std::string(40000, 'X')), serial::WriteState::Failed);
    std::string received;
    // Reading starts only after the second start was refused, so the first write was certainly
    // still under way then. It has its own thread because this one has to keep calling
    // ContinueWrite.
    std::thread otherStation([&] { received = line.Receive(text.size(), 10s); });
    serial::WriteState state = serial::WriteState::Going;
    // Ends on Done or on Failed alike; the state is checked after the loop. The thread is joined
    // before `received` is looked at, since that thread writes it.
    while (state == serial::WriteState::Going) {
        std::this_thread::sleep_for(20ms);
        state = serial::ContinueWrite();
    }
    otherStation.join();
    EXPECT_EQ(state, serial::WriteState::Done);
    // Compared inside EXPECT_TRUE so that a failure prints the number of bytes and not two texts
    // of 40000.
    EXPECT_TRUE(received == text) << received.size() << " bytes arrived";
}

TEST_F(SerialLink, EveryByteValueCrossesBothWays)
{
    ASSERT_TRUE(serial::GoOnline());
    const std::string bytes = AllByteValues();
    // The write finishes before anyone reads, as 256 bytes fit in the terminal's queue. No second
    // thread is needed here, unlike in the tests with long texts.
    EXPECT_TRUE(serial::Write(bytes));
    EXPECT_EQ(line.Receive(bytes.size()), bytes);

    OtherStationSends(bytes);
    EXPECT_EQ(serial::Drain(), bytes);
}

TEST_F(SerialLink, DrainsTakeWhatWaitedWithoutFraming)
{
    ASSERT_TRUE(serial::GoOnline());
    EXPECT_EQ(serial::Drain(), "") << "nothing waiting";

    // Each send waits until its bytes are queued, so what a drain must return is certain: "Dob"
    // alone, and further down both texts at once.
    OtherStationSends("Dob");
    EXPECT_EQ(serial::Drain(), "Dob") << "one text split over two drains";
    OtherStationSends("ry den\r\n");
    EXPECT_EQ(serial::Drain(), "ry den\r\n");

    OtherStationSends("first");
    OtherStationSends("second");
    EXPECT_EQ(serial::Drain(), "firstsecond") << "two texts joined in one drain";
    EXPECT_EQ(serial::Drain(), "");
}

TEST_F(SerialLink, AFloodIsTakenInBoundedDrainsInOrder)
{
    ASSERT_TRUE(serial::GoOnline());
    std::string flood(1 << 20, '\0');
    // 31 is odd, so each run of 256 bytes holds every value once, and i / 256 moves each run on by
    // one: byte 0 is 0, while byte 256 is (7936 + 1) % 256 = 1. Neighbouring runs thus differ, and
    // a dropped or swapped one is noticed. The pattern repeats after 65536 bytes.
    for (std::size_t i = 0; i < flood.size(); ++i)
        flood[i] = static_cast<char>((i * 31 + i / 256) % 256);
    // A mebibyte is far more than the terminal queues, so sending has to run beside the draining.
    std::thread otherStation([&] { line.Send(flood); });

    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // The deadline ends the loop if bytes go missing, so that the size check below reports it
    // instead of the test hanging.
    while (received.size() < flood.size() && std::chrono::steady_clock::now() < deadline) {
        const std::string taken = serial::Drain();
        ASSERT_LE(taken.size(), serial::kMaxDrainBytes);
        received += taken;
        // Pauses only when nothing was waiting; after a full drain the next one follows at once.
        if (taken.empty())
            std::this_thread::sleep_for(1ms);
    }
    otherStation.join();
    EXPECT_EQ(received.size(), flood.size());
    EXPECT_TRUE(received == flood) << "every byte, in order";
}

TEST_F(SerialLink, AHungUpLineFailsWritesAndDrainsEndEmpty)
{
    ASSERT_TRUE(serial::GoOnline());
    line.HangUp();
    testing::internal::CaptureStderr();
    // The link's messages about the loss are captured to keep them out of the test log; the
    // wording is checked in the LinkedDevice tests.
    EXPECT_FALSE(serial::Write("lost?"));
    EXPECT_EQ(serial::Drain(), "");
    testing::internal::GetCapturedStderr();
    serial::GoOffline();
    EXPECT_FALSE(serial::IsOnline());
}

// A device by a name of its own, as /dev/serial/by-id gives an adapter: the name goes
// with the device and comes back with it, leading to whichever node it has then.
class LinkedDevice : public testing::Test {
protected:
    // The process number keeps two runs of these tests on one machine from using the same link.
    std::string name = "/tmp/fiwo-link-test-" + std::to_string(::getpid());
    // Names the link and not the slave, so the device behind it can change while the configured
    // name stays the same.
    ScopedEnv port{"FIWO_COM1", name};
    // Held by pointer so that a test can destroy the pair or put another in its place in mid-run.
    std::unique_ptr<PtyPair> line = std::make_unique<PtyPair>();

    void SetUp() override { PlugIn(); }
    void TearDown() override
    {
        // Called without asking IsOnline first, because a lost link is not online and yet still
        // waiting; going offline ends that too.
        serial::GoOffline();
        ::unlink(name.c_str());
    }
    // symlink fails if the name already exists, so the old link has to be removed before plugging
    // in again.
    void PlugIn() { ASSERT_EQ(::symlink(line->SlavePath().c_str(), name.c_str()), 0); }
    // The device goes, and its name with it.
    void Unplug()
    {
        // The pair object stays until PlugInAnother replaces it; only its line is hung up here.
        line->HangUp();
        ::unlink(name.c_str());
    }
    void PlugInAnother()
    {
        line = std::make_unique<PtyPair>();
        PlugIn();
    }
    // Built from the node the link leads to, not from the link's name, so the result changes once
    // `line` is replaced.
    std::string LockFile() const { return UucpLockPath(line->SlavePath()); }
    void ExpectTheLinkLeftAloneThenTakenWhenMadeAgain(const std::string& number, PtyPair& other);
};

TEST_F(LinkedDevice, ALostLineIsGivenBackAtOnceAndTakenAgainWhenItComesBack)
{
    ASSERT_TRUE(serial::GoOnline());
    // Kept now, because the check after the loss is about the lock file of this node.
    const std::string lockFile = LockFile();
    ASSERT_EQ(::access(lockFile.c_str(), F_OK), 0);
    line->HangUp();

    testing::internal::CaptureStderr();
    // Draining is what notices the loss: it reports it, closes the port and leaves the link
    // waiting for ComeBack.
    EXPECT_EQ(serial::Drain(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "COM1: lost " + name + " (Input/output error); waiting for it to come back\n");
    EXPECT_TRUE(serial::IsLost());
    EXPECT_FALSE(serial::IsOnline());
    EXPECT_NE(::access(lockFile.c_str(), F_OK), 0) << "the port was given back";

    ::unlink(name.c_str());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(serial::ComeBack()) << "its name leads nowhere: nothing is opened";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    PlugInAnother();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(serial::ComeBack());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "COM1: " + name + " is back\n");
    EXPECT_TRUE(serial::IsOnline());
    EXPECT_FALSE(serial::IsLost());
    EXPECT_TRUE(line->SlaveIsExclusive()) << "taken as going online takes it";
    EXPECT_EQ(::access(LockFile().c_str(), F_OK), 0) << "its lock file named after the node it leads to now";
    EXPECT_TRUE(serial::Write("zpet"));
    EXPECT_EQ(line->Receive(4), "zpet");
    ASSERT_TRUE(line->SendAndWait("tady"));
    EXPECT_EQ(serial::Drain(), "tady");
}

// A pseudo-terminal counts nothing of what its other end has not read, and a bridge behind
// one holds more: a line lost names every text that did not arrive, however long after
// the last one it is lost.
TEST_F(LinkedDevice, ALostLineNamesEveryTextThatDidNotArrive)
{
    // One way of losing a line: what is written in which pieces, whether it passes through a
    // bridge, whether anyone reads it, and how long after the last text the line goes.
    struct Row {
        const char* what;
        bool bridged;
        std::vector<std::size_t> texts;
        bool readerReads;  // at the line's rate, until the loss
        std::chrono::seconds lostAfter;
    } rows[] = {
        {"a pseudo-terminal nobody reads, lost 1 s later", false, {1000, 1000, 1000, 1000, 1000}, false, 1s},
        {"a pseudo-terminal read at the line's rate, lost 1 s later", false, std::vector<std::size_t>(10, 300), true, 1s},
        {"a short text after a long one, nobody reading, lost 5 s later", false, {8000, 10}, false, 5s},
        {"a pseudo-terminal nobody reads, lost 15 s later", false, {1000, 1000, 1000, 1000, 1000}, false, 15s},
        {"a bridge nobody reads, lost 1 s later", true, std::vector<std::size_t>(6, 4000), false, 1s},
        {"a bridge read at the line's rate, lost 5 s later", true, std::vector<std::size_t>(10, 1000), true, 5s},
    };
    // Captures the number of texts and the number of bytes; "texts?" also accepts the singular for
    // a single text.
    const std::regex named("the last (\\d+) texts? sent \\((\\d+) bytes\\) may not have arrived");
    for (const Row& row : rows) {
        std::unique_ptr<SocatBridge> bridge;
        if (row.bridged) {
            // The bridge sits on the pair's slave and the name is moved to the bridge's own end.
            // The link then opens the bridge, while the test still reads what comes through at
            // `line`.
            bridge = std::make_unique<SocatBridge>(line->SlavePath());
            ::unlink(name.c_str());
            ASSERT_EQ(::symlink(bridge->Path().c_str(), name.c_str()), 0);
        }
        std::size_t total = 0;
        for (std::size_t size : row.texts)
            total += size;
        std::unique_ptr<LineRateReader> reader;
        if (row.readerReads)
            reader = std::make_unique<LineRateReader>(*line, total);
        ASSERT_TRUE(serial::GoOnline()) << row.what;
        for (std::size_t i = 0; i < row.texts.size(); ++i)
            ASSERT_TRUE(serial::Write(std::string(row.texts[i], static_cast<char>('a' + i)))) << row.what;
        std::this_thread::sleep_for(row.lostAfter);

        // Lost: the other end goes, and takes what it had not read yet with it; what the
        // bridge had already passed on still arrives.
        std::string arrived = reader ? reader->Finish(0ms) : "";
        if (bridge) {
            bridge.reset();
            arrived += line->ReceiveFor(500ms);
        }
        line->HangUp();
        testing::internal::CaptureStderr();
        EXPECT_EQ(serial::Drain(), "") << row.what;
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_THAT(said, testing::EndsWith(": this line does not tell what was read; waiting for it to come back\n"))
            << row.what;

        // A text is missing when the arrived bytes stop short of its end. With texts of 8000 and
        // 10 bytes and 8000 arrived, the first is complete (8000 < 8000 is false) and the second
        // is missing (8000 < 8010), which gives 1. `start` moves on by each text's size in the
        // loop header.
        std::size_t missingTexts = 0;
        for (std::size_t i = 0, start = 0; i < row.texts.size(); start += row.texts[i++])
            missingTexts += arrived.size() < start + row.texts[i];
        std::smatch words;
        ASSERT_TRUE(std::regex_search(said, words, named)) << row.what << ": " << said;
        // At least, not exactly: the link cannot know what was read, so it may name texts that did
        // arrive but must not leave out one that did not. If nothing of the 8000 and 10 bytes
        // arrives, it has to name 2 texts and 8010 bytes or more.
        EXPECT_GE(std::stoul(words[1]), missingTexts) << row.what << ": " << said;
        EXPECT_GE(std::stoul(words[2]), total - arrived.size()) << row.what << ": " << said;
        std::cerr << row.what << ": " << arrived.size() << " of " << total << " bytes arrived; said: " << said;

        // The next row needs a link that is offline and a pair that was not hung up, under the
        // same name.
        serial::GoOffline();
        ::unlink(name.c_str());
        PlugInAnother();
    }
}

TEST_F(LinkedDevice, ADeviceBackButRefusingIsWaitedForAndSaysWhyOnce)
{
    ASSERT_TRUE(serial::GoOnline());
    testing::internal::CaptureStderr();
    Unplug();
    serial::Drain();
    PlugInAnother();
    // Plays the other program: it has the new slave open and locked before the link tries it.
    // O_NOCTTY keeps the terminal from becoming this process's controlling one.
    const int holder = ::open(line->SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0) << "another program holds it";
    testing::internal::GetCapturedStderr();

    testing::internal::CaptureStderr();
    // Three polls fail for the same reason, yet the captured text must hold one message: a reason
    // is not repeated while it stays the same.
    for (int poll = 0; poll < 3; ++poll)
        EXPECT_FALSE(serial::ComeBack());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "COM1: cannot open " + name + ": the port is in use by another program\n");
    // The same sentence as on stderr, without the line end.
    EXPECT_EQ(serial::LastFailure(), "COM1: cannot open " + name + ": the port is in use by another program");
    EXPECT_TRUE(serial::IsLost());

    ::close(holder);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(serial::ComeBack());
    testing::internal::GetCapturedStderr();
}

// A link made again is the bridge's line again, unless it now leads to another program's
// terminal: that is never taken, and the link waits on, saying why once.
TEST_F(LinkedDevice, ALinkMadeAgainToAnotherProgramsTerminalIsNotTaken)
{
    ASSERT_TRUE(serial::GoOnline());
    testing::internal::CaptureStderr();
    Unplug();
    serial::Drain();
    testing::internal::GetCapturedStderr();
    PlugInAnother();
    {
        // Lives only in this block: its end frees the terminal, so that the ComeBack after it can
        // succeed.
        const TerminalUser shell(line->SlavePath(), TerminalUser::Use::ControllingTerminal);
        ASSERT_TRUE(shell.Ready());
        testing::internal::CaptureStderr();
        for (int poll = 0; poll < 3; ++poll)
            EXPECT_FALSE(serial::ComeBack());
        // A pattern because the text after the process number is not fixed by the test; the number
        // itself must be that of the terminal's user.
        EXPECT_THAT(testing::internal::GetCapturedStderr(),
                    testing::MatchesRegex("COM1: cannot open " + name + ": it is the terminal of another program's " +
                                          "session \\(process " + std::to_string(shell.Pid()) + ", .*\\): left alone\n"));
        EXPECT_FALSE(line->SlaveIsExclusive());
        EXPECT_TRUE(serial::IsLost());
    }
    testing::internal::CaptureStderr();
    EXPECT_TRUE(serial::ComeBack()) << "once it is nobody's terminal";
    testing::internal::GetCapturedStderr();
}

// A link left as it was leads, once its terminal is gone, to whichever pseudo-terminal
// takes that number next: made before it, the link was not made for it, and it is left
// alone. A link made again, as a bridge started again makes its own, comes back.
TEST_F(LinkedDevice, ALinkLeftToAFreedNumberIsNotTakenAndOneMadeAgainIs)
{
    for (int attempt = 0; attempt < kTriesForAFreedNumber; ++attempt) {
        ASSERT_TRUE(serial::GoOnline());
        // Copied because the pair is destroyed before the number is looked for again.
        const std::string number = line->SlavePath();
        testing::internal::CaptureStderr();
        line->HangUp();
        serial::Drain();
        testing::internal::GetCapturedStderr();
        // The number becomes free only when the pair is gone altogether, so hanging up is not
        // enough. The link was told of the loss before this and has closed its side.
        line.reset();
        std::this_thread::sleep_for(20ms);  // the next terminal's time is later than the link's

        const auto others = PairsUntilOneIs(number);
        // `others` stays in scope during the checks, so the terminal that took the number lives as
        // long as the link may try it.
        if (others.back()->SlavePath() == number) {
            ExpectTheLinkLeftAloneThenTakenWhenMadeAgain(number, *others.back());
            return;
        }
        // Puts everything back as SetUp left it, with a new pair under a new link, before the next
        // try.
        serial::GoOffline();
        ::unlink(name.c_str());
        PlugInAnother();
    }
    // Skipped and not failed: without the freed number the case never arose, which says nothing
    // about the link.
    GTEST_SKIP() << "another program took the freed number in each of " << kTriesForAFreedNumber << " tries";
}

void LinkedDevice::ExpectTheLinkLeftAloneThenTakenWhenMadeAgain(const std::string& number, PtyPair& other)
{
    testing::internal::CaptureStderr();
    for (int poll = 0; poll < 3; ++poll)
        EXPECT_FALSE(serial::ComeBack());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "COM1: cannot open " + name + ": it leads to " + number +
                  ", a pseudo-terminal made after the link, which was made for an earlier one of that number: left "
                  "alone\n");
    // The refused terminal must also be untouched: going online would have made it exclusive.
    EXPECT_FALSE(other.SlaveIsExclusive());

    ::unlink(name.c_str());
    // The new link leads to the very same path, so the only thing that changed is its age: it is
    // now later than the terminal.
    ASSERT_EQ(::symlink(number.c_str(), name.c_str()), 0);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(serial::ComeBack()) << "the link made again for it";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "COM1: " + name + " is back\n");
    // Ends the link's use of `other` before the caller's vector destroys it.
    serial::GoOffline();
}

// A pseudo-terminal named by its own path does not come back: the next one made gets its
// number, whoever makes it. The loss says so, and nothing of that number is opened again.
TEST(LostPseudoTerminal, NamedByItsNumberIsNotWaitedFor)
{
    for (int attempt = 0; attempt < kTriesForAFreedNumber; ++attempt) {
        auto line = std::make_unique<PtyPair>();
        const std::string name = line->SlavePath();
        // Names the slave by its own path, with no link between. This is what sets the case apart
        // from LinkedDevice, where a loss is followed by waiting.
        const ScopedEnv port("FIWO_COM1", name);
        ASSERT_TRUE(serial::GoOnline());
        line->HangUp();
        testing::internal::CaptureStderr();
        EXPECT_EQ(serial::Drain(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "COM1: lost " + name +
                      " (Input/output error); not waited for: the next pseudo-terminal made takes its number, "
                      "whoever makes it; check the box again to open it anew, or name the line by a link that comes "
                      "back with it (socat's link=)\n");
        EXPECT_TRUE(serial::IsLost());
        line.reset();

        const auto others = PairsUntilOneIs(name);
        if (others.back()->SlavePath() != name) {
            // The link still counts as lost after this try, so that state is ended before the next
            // one goes online.
            serial::GoOffline();
            continue;
        }
        // Taken before the polls, so that a switch to raw mode by the link would show as a
        // difference in c_lflag.
        const termios before = others.back()->SlaveSettings();
        testing::internal::CaptureStderr();
        for (int poll = 0; poll < 3; ++poll)
            EXPECT_FALSE(serial::ComeBack());
        // Silent, since the loss itself already said that the line is not waited for.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_FALSE(others.back()->SlaveIsExclusive());
        EXPECT_EQ(before.c_lflag, others.back()->SlaveSettings().c_lflag) << "not made raw";
        EXPECT_EQ(others.back()->ReceiveFor(100ms), "");
        serial::GoOffline();
        EXPECT_FALSE(serial::IsLost());
        return;
    }
    GTEST_SKIP() << "another program took the freed number in each of " << kTriesForAFreedNumber << " tries";
}

TEST_F(LinkedDevice, AWriteAbortedByALostLineStaysFailedWhenTheLineComesBack)
{
    ASSERT_TRUE(serial::GoOnline());
    const std::string text(100 * 1024, 'z');  // more than the line holds; nobody reads
    ASSERT_EQ(serial::StartWrite(text), serial::WriteState::Going);
    testing::internal::CaptureStderr();
    Unplug();
    // The drain finds the line gone while the write is pending, and this ends the write as well.
    serial::Drain();
    ASSERT_TRUE(serial::IsLost());
    EXPECT_EQ(serial::ContinueWrite(), serial::WriteState::Failed) << "while the line is away";
    PlugInAnother();
    ASSERT_TRUE(serial::ComeBack());
    testing::internal::GetCapturedStderr();
    // The failure has to outlast the return of the line: the caller may not ask until then, and
    // must not take the cut text for sent.
    EXPECT_EQ(serial::ContinueWrite(), serial::WriteState::Failed) << "and once it is back: never Done";
    EXPECT_EQ(line->ReceiveFor(300ms), "") << "nothing of it goes to the new line";
    // Five bytes go out at once, so StartWrite itself answers Done and no ContinueWrite is needed.
    // It also shows that the failed write does not block later ones.
    EXPECT_EQ(serial::StartWrite("dalsi"), serial::WriteState::Done) << "the next text goes out";
    EXPECT_EQ(line->Receive(5), "dalsi");
}

TEST_F(LinkedDevice, GoingOfflineEndsTheWaiting)
{
    ASSERT_TRUE(serial::GoOnline());
    testing::internal::CaptureStderr();
    Unplug();
    serial::Drain();
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(serial::IsLost());

    serial::GoOffline();
    // The device is back under its name and could be opened, so the refusals below come from the
    // link having gone offline and not from a missing device.
    PlugInAnother();
    EXPECT_FALSE(serial::IsLost());
    EXPECT_FALSE(serial::ComeBack());
    EXPECT_FALSE(serial::IsOnline());
    EXPECT_FALSE(line->SlaveIsExclusive()) << "not opened";
}

TEST(SerialLinkFailures, AMissingOrUnusablePortIsNotOpenedAndNotHeld)
{
    // `said` holds only the start of the message, as the system's own error text follows it.
    struct Case {
        const char* device;
        const char* why;
        const char* said;
    };
    // The first path cannot be opened at all. The second opens but refuses terminal settings, so
    // everything taken on the way has to be given back.
    for (const Case& c : {Case{"/dev/fiwo-no-such-port", "missing", "COM1: cannot open /dev/fiwo-no-such-port: "},
                          Case{"/dev/null", "not a terminal", "COM1: cannot use /dev/null as a serial port: "}}) {
        ScopedEnv port("FIWO_COM1", c.device);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(serial::GoOnline()) << c.why;
        EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::StartsWith(c.said)) << c.why;
        EXPECT_FALSE(serial::IsOnline()) << c.why;
        EXPECT_EQ(PortHandle, INVALID_HANDLE_VALUE) << c.why;
        // Matters for /dev/null, which exists and gets as far as being opened: no lock file may
        // remain from the failed attempt.
        EXPECT_NE(::access(UucpLockPath("/dev/null").c_str(), F_OK), 0) << c.why << ": nothing stays locked";

        // Going offline must be harmless when going online never succeeded.
        serial::GoOffline();  // as the user unchecking after a failed open
        EXPECT_FALSE(serial::IsOnline()) << c.why;
    }
}

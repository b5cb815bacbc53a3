// SPDX-License-Identifier: MIT
// Random sequences of what a user does in the real window and of what happens on the line
// under it, on pseudo-terminals, with the program's own timers running: after every step
// a small model says what the window must show and what must have crossed the line. A
// failure prints its seed and a shorter sequence that still fails.
//
// Set by the environment:
//   FIWO_SEQUENCES_SECONDS         how long to go on drawing sequences (default 60)
//   FIWO_SEQUENCES_SEED            the seed of the first sequence (default: from the clock)
//   FIWO_SEQUENCES_PLAY            one sequence to play, as a failure prints it, steps
//                                  separated by commas (then nothing is drawn)
//   FIWO_SEQUENCES_LEAVE_OUT       kinds of step not to draw, by name, comma-separated
//   FIWO_SEQUENCES_SHRINK_SECONDS  how long shortening a failing sequence may take (120)
//   FIWO_SEQUENCES_KEEP_GOING=1    go on after a failure, shortening only the first of each
//                                  kind (scripts/soak)
//   FIWO_SEQUENCES_FLAT=1          fail when descriptors or resident memory grew over the
//                                  run (scripts/soak; a sanitized build keeps freed memory)

#include "line_peer.h"
#include "lock_directory.h"
#include "message_boxes.h"
#include "process_figures.h"
#include "scoped_env.h"
#include "sequence_steps.h"
#include "window_watchdog.h"
#include "window_user.h"
#include "chat/outgoing.h"
#include "serial/serial_link.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <memory>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Lock files go to a directory of this process's own, never the machine's: made before any
// thread starts.
[[maybe_unused]] static const std::string& lockDirectory = PrivateLockDirectory();

using namespace std::chrono_literals;

namespace {

using window_user::kNotOpenedMessage;
using window_user::kNotSentMessage;
using window_user::kOfflineMessage;
const std::size_t kSequenceLength = 25;
// The other end's slow steps, as a bridge to a network port reads a pseudo-terminal.
constexpr std::size_t kSlowStepBytes = 4096;
constexpr auto kSlowStepPause = std::chrono::milliseconds(4000);

std::string EnvOr(const char* name, const std::string& otherwise)
{
    const char* value = std::getenv(name);
    return value && *value ? value : otherwise;
}

// What a run counted, for the figures at its end.
struct Tally {
    std::size_t sequences = 0;
    std::size_t steps = 0;
    std::size_t checks = 0;
    std::size_t polls = 0;
    std::map<std::string, std::size_t> events;  // the steps by kind, and what the program did
    qint64 longestHoldMs = 0;                  // of the window's thread
};

struct Failure {
    std::string check;
    std::string detail;
    std::size_t step;  // 1-based; past the last one: the checks at the end
};

// A text of `size` letters in a pattern of its own number, so a byte lost, doubled or
// out of place shows.
std::string Body(std::size_t size, std::size_t number)
{
    std::string body(size, 'a');
    for (std::size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>('a' + (number * 7 + i) % 26);
    return body;
}

std::size_t CommonPrefix(const std::string& a, const std::string& b, std::size_t bFrom)
{
    std::size_t n = 0;
    while (n < a.size() && bFrom + n < b.size() && a[n] == b[bFrom + n])
        ++n;
    return n;
}

// One sequence on a window and ports of its own, against the model.
class SequenceRun {
public:
    SequenceRun(const std::string& directory, Tally& tally)
        : tally_(tally), path_(directory + "/COM1"), lockDirectory_(PrivateLockDirectory()),
          port_("FIWO_COM1", path_)
    {
        ::unlink(path_.c_str());
        form_ = std::make_unique<TForm1>();
        QObject::connect(form_->Timer1, &QTimer::timeout, [this] { AfterPoll(); });
        NewPort(true);
    }

    // A sequence that failed may leave a text going out and the link online: the next
    // starts from nothing.
    ~SequenceRun()
    {
        chat::CancelSending();
        if (serial::IsOnline() || serial::IsLost())
            serial::GoOffline();
        form_.reset();
        ::unlink(path_.c_str());
    }

    std::optional<Failure> Play(const std::vector<Step>& steps, WindowWatchdog& watchdog, const std::string& heading)
    {
        form_->show();
        if (!QTest::qWaitForWindowActive(form_.get()))
            return Failure{"window", "the window did not show", 0};
        for (step_ = 1; step_ <= steps.size() && !failure_; ++step_) {
            watchdog.Doing(heading + "in step " + std::to_string(step_) + " of\n" + Describe(steps));
            Do(steps[step_ - 1]);
            ++tally_.steps;
            ++tally_.events[NameOf(steps[step_ - 1].kind)];
            if (!failure_)
                CheckAll(false);
        }
        if (!failure_) {
            watchdog.Doing(heading + "at the end of\n" + Describe(steps));
            Finish();
        }
        return failure_;
    }

private:
    enum class Outcome { Going, Logged, NotSent, Cancelled };
    struct Attempt {
        std::string text;
        LinePeer* peer;
        Outcome outcome = Outcome::Going;
        bool lineStalled = false;  // the other end stopped reading or hung up while it went out
    };
    struct Chunk {
        std::string bytes;
        int epoch;              // the online spell it was written in; -1 when offline
        bool required = false;  // the link stayed online for a poll after it came
    };

    void Fail(const std::string& check, const std::string& detail)
    {
        if (!failure_)
            failure_ = Failure{check, detail, step_};
    }

    // The peer the program reads and writes while online, else the one its path leads to.
    LinePeer* LinePeerNow() const { return online_ ? connected_ : atPath_; }

    bool Connectable() const { return atPath_ && atPath_->Ready() && !atPath_->HungUp(); }

    void Pause(std::chrono::milliseconds time = 60ms)
    {
        QTest::qWait(static_cast<int>(time.count()));
        Observe();
    }

    void ShowWindow()
    {
        if (form_->isVisible())
            return;
        form_->show();
        if (!QTest::qWaitForWindowActive(form_.get()))
            Fail("window", "the window did not show again");
    }

    void Do(const Step& step)
    {
        switch (step.kind) {
        case StepKind::Check:
            return Check();
        case StepKind::Uncheck:
            if (!form_->CheckBox1->Checked())
                return Pause();
            return GoOffline([this] { window_user::ClickConnectionBox(*form_); });
        case StepKind::CloseWindow:
            return GoOffline([this] { form_->close(); });
        case StepKind::SendEmpty:
        case StepKind::SendShort:
        case StepKind::SendLong:
            return Send(step);
        case StepKind::PeerWrites:
            return PeerWrites(step.size);
        case StepKind::PeerStopsReading:
            return SetReading(LinePeer::Reading::Stopped);
        case StepKind::PeerReads:
            return SetReading(LinePeer::Reading::All);
        case StepKind::PeerReadsInSlowSteps:
            return SetReading(LinePeer::Reading::SlowSteps);
        case StepKind::PeerHangsUp:
            return HangUp();
        case StepKind::NewPort:
            return NewPort(true);
        case StepKind::UnreadyPort:
            return NewPort(false);
        case StepKind::PortGetsReady:
            if (atPath_ && !atPath_->Ready()) {
                atPath_->MakeReady();
                connectableSince_ = tally_.polls;
            }
            return Pause();
        case StepKind::PathBecomesFifo:
            RemovePath();
            if (::mkfifo(path_.c_str(), 0600) != 0)
                Fail("set-up", "cannot make a FIFO at " + path_);
            return Pause();
        case StepKind::PathBecomesFile: {
            RemovePath();
            std::ofstream(path_) << "not a port\n";
            return Pause();
        }
        case StepKind::Wait:
            return Pause(std::chrono::milliseconds(step.milliseconds));
        }
    }

    void Check()
    {
        ShowWindow();
        if (form_->CheckBox1->Checked())
            return Pause();
        const bool connectable = Connectable();
        if (!connectable)
            expectedBox_ = kNotOpenedMessage;
        window_user::ClickConnectionBox(*form_);
        Pause();
        ExpectedBoxShown();
        if (connectable && !online_)
            Fail("going online", "the box was checked on a port that can be opened, and the link is offline: " +
                                     form_->CheckBox1->toolTip().toStdString());
        if (!connectable)
            ++tally_.events["program: open refused"];
    }

    template <typename Act>
    void GoOffline(Act act)
    {
        ShowWindow();
        cancelAllowed_ = true;
        act();
        Pause();
        cancelAllowed_ = false;
        if (form_->CheckBox1->Checked())
            Fail("going offline", "the box is still checked");
        lostSince_.reset();
        hungUpAtPoll_.reset();
    }

    void Send(const Step& step)
    {
        ShowWindow();
        TEdit& entry = *form_->Edit1;
        std::string text;
        if (step.kind != StepKind::SendEmpty) {
            ++texts_;
            text = "[m" + std::to_string(texts_) + ":" + Body(step.size, texts_) + "]";
        }
        const bool sending = chat::Sending();
        if (!entry.isReadOnly())  // while a text goes out, a user cannot change the field
            entry.setText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
        if (!sending && !online_)
            expectedBox_ = kOfflineMessage;
        if (!sending && online_) {
            LinePeer* peer = connected_;
            const bool stalled = peer->HungUp() || peer->CurrentReading() == LinePeer::Reading::Stopped;
            attempts_.push_back({text, peer, Outcome::Going, stalled});
            going_ = attempts_.size() - 1;
        }
        if (step.byEnter) {
            entry.setFocus();
            QTest::keyClick(&entry, Qt::Key_Return);
        } else {
            window_user::ClickSend(*form_);
        }
        Pause();
        ExpectedBoxShown();
    }

    void PeerWrites(std::size_t size)
    {
        LinePeer* peer = LinePeerNow();
        if (!peer || !peer->Ready() || peer->HungUp())
            return Pause();
        ++chunksWritten_;
        const std::string chunk = "<" + std::to_string(chunksWritten_) + ":" + Body(size, chunksWritten_) + ">";
        const std::size_t written = peer->Write(chunk);
        if (written > 0)
            chunks_.push_back({chunk.substr(0, written), online_ && peer == connected_ ? epoch_ : -1});
        Pause();
    }

    void SetReading(LinePeer::Reading reading)
    {
        LinePeer* peer = LinePeerNow();
        if (!peer)
            return Pause();
        peer->SetReading(reading);
        if (reading == LinePeer::Reading::Stopped && going_ && attempts_[*going_].peer == peer)
            attempts_[*going_].lineStalled = true;
        Pause();
    }

    void HangUp()
    {
        LinePeer* peer = LinePeerNow();
        if (!peer || peer->HungUp())
            return Pause();
        peer->HangUp();
        if (going_ && attempts_[*going_].peer == peer)
            attempts_[*going_].lineStalled = true;
        if (online_ && peer == connected_)
            hungUpAtPoll_ = tally_.polls;
        Pause();
    }

    void RemovePath()
    {
        ::unlink(path_.c_str());
        atPath_ = nullptr;
    }

    void NewPort(bool ready)
    {
        RemovePath();
        peers_.push_back(std::make_unique<LinePeer>(ready));
        peers_.back()->SetSlowSteps(kSlowStepBytes, kSlowStepPause);
        if (::symlink(peers_.back()->SlavePath().c_str(), path_.c_str()) != 0)
            Fail("set-up", "cannot link " + path_);
        atPath_ = peers_.back().get();
        connectableSince_ = tally_.polls;
        if (form_->isVisible())
            Pause();
    }

    void ExpectedBoxShown()
    {
        if (expectedBox_)
            Fail("message", "no message \"" + expectedBox_->toStdString() + "\"");
        expectedBox_.reset();
    }

    // After each poll of the window's timer: what it did, and which of the other end's
    // bytes it must have taken by now.
    void AfterPoll()
    {
        ++tally_.polls;
        Observe();
        if (!online_)
            return;
        for (Chunk& chunk : chunks_)
            chunk.required = chunk.required || chunk.epoch == epoch_;
    }

    // Takes what the window shows into the model.
    void Observe()
    {
        TakeLog();
        TakeBoxes();
        const bool online = serial::IsOnline();
        if (online != online_) {
            ++epoch_;
            online_ = online;
            if (online) {
                if (!Connectable())
                    Fail("going online", "online on a path that leads to no port that can be opened");
                connected_ = atPath_;
                if (lostSince_)
                    ++tally_.events["program: line back"];
                lostSince_.reset();
                hungUpAtPoll_.reset();
            } else if (form_->CheckBox1->Checked()) {
                lostSince_ = tally_.polls;
                ++tally_.events["program: line lost"];
            }
        }
        // A text that failed has ended before its message is looked at: the message decides.
        const bool messageOpen = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
        if (going_ && !chat::Sending() && !messageOpen) {
            if (!cancelAllowed_)
                Fail("sending", "text #" + std::to_string(*going_ + 1) +
                                    " stopped going out with neither an entry nor a message");
            attempts_[*going_].outcome = Outcome::Cancelled;
            going_.reset();
            ++tally_.events["program: text cancelled"];
        }
    }

    void TakeLog()
    {
        for (; logSeen_ < form_->ListBox1->Count(); ++logSeen_) {
            const std::string entry = form_->ListBox1->Line(logSeen_);
            if (entry.rfind("On: ", 0) == 0) {
                received_ += entry.substr(4);
                ++tally_.events["program: On: entry"];
            } else if (entry.rfind("My: ", 0) == 0) {
                if (!going_ || attempts_[*going_].text != entry.substr(4)) {
                    Fail("My: entry", "an entry for no text going out: " + entry.substr(0, 60));
                    continue;
                }
                attempts_[*going_].outcome = Outcome::Logged;
                going_.reset();
                ++tally_.events["program: text logged"];
            } else {
                Fail("log", "an entry of no known kind: " + entry.substr(0, 60));
            }
        }
    }

    void TakeBoxes()
    {
        for (; boxesSeen_ < boxes_.Seen().size(); ++boxesSeen_) {
            const QString text = boxes_.Seen()[boxesSeen_].text;
            if (text == kNotSentMessage && going_) {
                Attempt& attempt = attempts_[*going_];
                attempt.outcome = Outcome::NotSent;
                going_.reset();
                ++tally_.events["program: text not sent"];
                if (!attempt.lineStalled)
                    Fail("false Neodeslano...", "a text of " + std::to_string(attempt.text.size()) +
                                                    " B failed while the other end kept reading" +
                                                    (attempt.peer->CurrentReading() == LinePeer::Reading::SlowSteps
                                                         ? " in slow steps"
                                                         : ""));
            } else if (expectedBox_ && text == *expectedBox_) {
                expectedBox_.reset();
                ++tally_.events["program: message " + text.toStdString()];
            } else {
                Fail("message", "an unexpected message \"" + text.toStdString() + "\"");
            }
        }
    }

    // The invariants, after every step.
    void CheckAll(bool atTheEnd)
    {
        ++tally_.checks;
        TCheckBox& box = *form_->CheckBox1;
        const bool online = serial::IsOnline();
        const std::string hint = box.toolTip().toStdString();
        if (box.Caption() != (online ? window_user::kOnline : window_user::kOffline))
            Fail("caption", "\"" + box.Caption() + "\" while the link is " + (online ? "online" : "offline"));
        if (!box.Checked() && (online || serial::IsLost()))
            Fail("unchecked", "the box is unchecked and the link is still online or waiting for the line");
        if (!box.Checked() && !hint.empty())
            Fail("hint", "the box is unchecked and its hint says \"" + hint + "\"");
        if (box.Checked() && !online && hint.empty())
            Fail("hint", "the box is checked, the link offline, and the hint says nothing of why");
        const bool sending = chat::Sending();
        if (form_->Edit1->isReadOnly() != sending || form_->Button2->isEnabled() == sending)
            Fail("entry", std::string("the entry and the button do not show whether a text is going out (") +
                              (sending ? "it is" : "none is") + ")");
        if (hungUpAtPoll_ && online && tally_.polls >= *hungUpAtPoll_ + 2)
            Fail("hang-up", "the other end hung up two polls ago and the link is still online");
        if (lostSince_ && !online && !serial::IsLost())
            Fail("lost line", "the line went away with the box checked, and the link does not wait for it");
        if (lostSince_ && !online && Connectable() &&
            tally_.polls >= std::max(*lostSince_, connectableSince_) + 3)
            Fail("come back", "the port is back and can be opened since three polls, and the link is offline: " +
                                  hint);
        CheckPortAndLock(online);
        CheckReceived(atTheEnd);
        CheckSent(atTheEnd);
    }

    // The program holds the port it is online on, and nothing of any port while offline:
    // no descriptor, no exclusive flag, no changed settings, no lock file.
    void CheckPortAndLock(bool online)
    {
        std::map<std::string, int> held;
        for (const std::string& target : OpenPaths())
            ++held[target];
        if (held.count(path_))
            Fail("port", "the program holds " + path_ + " open");
        for (const auto& peer : peers_) {
            if (!peer->Ready())
                continue;
            const int ours = held[peer->SlavePath()] - 1;  // the peer's own look at it
            const int expected = online && peer.get() == connected_ ? 1 : 0;
            if (ours != expected)
                Fail("port", "the program holds " + std::to_string(ours) + " descriptors of " + peer->SlavePath() +
                                 ", not " + std::to_string(expected));
            if (online || peer->HungUp())
                continue;
            if (peer->SlaveIsExclusive())
                Fail("port", peer->SlavePath() + " is left exclusive while offline");
            const termios now = peer->SlaveSettings();
            const termios& before = peer->SettingsAtStart();
            if (now.c_iflag != before.c_iflag || now.c_oflag != before.c_oflag || now.c_cflag != before.c_cflag ||
                now.c_lflag != before.c_lflag)
                Fail("port", "the settings of " + peer->SlavePath() + " are not put back while offline");
        }
        if (!online)
            if (const std::string lock = OurLockFile(lockDirectory_); !lock.empty())
                Fail("lock", lock + " still names this process while offline");
    }

    // The "On: " entries, joined, are what the other end wrote, in order, nothing doubled;
    // a piece it wrote is missing, or cut, only where the link did not stay online for a
    // poll after it came. Before the end, the last pieces may still wait in the driver.
    void CheckReceived(bool atTheEnd)
    {
        std::size_t at = 0;
        for (std::size_t i = 0; i < chunks_.size(); ++i) {
            const std::string& chunk = chunks_[i].bytes;
            if (received_.compare(at, chunk.size(), chunk) == 0) {
                at += chunk.size();
                continue;
            }
            const std::size_t prefix = CommonPrefix(chunk, received_, at);
            if (chunks_[i].required) {
                if (at + prefix == received_.size() && !atTheEnd)
                    return;  // its rest has not been taken yet: nothing came after it
                return Fail("received", "piece " + std::to_string(i + 1) + " of the other end (" +
                                            std::to_string(chunk.size()) + " B) came " +
                                            (prefix ? "cut at " + std::to_string(prefix) + " B" : "not at all") +
                                            ", though the link stayed online for a poll after it was written");
            }
            const std::size_t header = chunk.find(':') + 1;
            if (prefix >= header) {  // the start came, the rest was lost
                at += prefix;
                continue;
            }
            if (at < received_.size() && received_[at] != '<') {  // the start was lost
                const std::size_t end = received_.find('>', at);
                const std::size_t length = (end == std::string::npos ? received_.size() : end + 1) - at;
                if (length <= chunk.size() && chunk.compare(chunk.size() - length, length, received_, at, length) == 0)
                    at += length;
            }
        }
        if (at != received_.size())
            Fail("received", "the log shows " + std::to_string(received_.size() - at) +
                                 " received bytes the other end never wrote there (doubled or out of order) at " +
                                 std::to_string(at) + ": " + received_.substr(at, 40));
    }

    // What each other end read is, in order, each logged text whole and of each text that
    // failed or was cancelled at most its start. Before the end the last logged ones may
    // still wait in the driver.
    void CheckSent(bool atTheEnd)
    {
        for (const auto& peer : peers_) {
            const std::string read = peer->Read();
            std::size_t at = 0;
            std::size_t number = 0;
            for (const Attempt& attempt : attempts_) {
                ++number;
                if (attempt.peer != peer.get())
                    continue;
                const std::size_t prefix = CommonPrefix(attempt.text, read, at);
                at += prefix;
                if (attempt.outcome != Outcome::Logged || prefix == attempt.text.size())
                    continue;
                if (at == read.size() && !atTheEnd && !peer->HungUp())
                    break;  // the rest may still come
                return Fail("sent", "text #" + std::to_string(number) + " (" + std::to_string(attempt.text.size()) +
                                        " B) is logged as sent, and the other end read only " +
                                        std::to_string(prefix) + " B of it" +
                                        (at < read.size() ? ", then the next text" : ""));
            }
            if (at < read.size())
                return Fail("sent", "the other end read " + std::to_string(read.size() - at) +
                                        " bytes that no text sent (doubled or out of order) at " +
                                        std::to_string(at) + ": " + read.substr(at, 40));
        }
    }

    // Every peer reads what is there; once the texts ended and two polls took what came,
    // each logged text must be read whole; then going offline releases everything.
    void Finish()
    {
        for (const auto& peer : peers_)
            peer->SetReading(LinePeer::Reading::All);
        for (int i = 0; i < 300 && chat::Sending(); ++i)
            Pause(50ms);
        Pause(1100ms);
        for (const auto& peer : peers_)
            peer->ReadEverything();
        step_ = kEnd;
        CheckAll(true);
        if (failure_)
            return;
        ShowWindow();
        if (form_->CheckBox1->Checked())
            GoOffline([this] { window_user::ClickConnectionBox(*form_); });
        CheckAll(true);
    }

    // Where the descriptors of this process lead.
    static std::vector<std::string> OpenPaths()
    {
        std::vector<std::string> targets;
        DIR* fds = ::opendir("/proc/self/fd");
        if (!fds)
            return targets;
        while (const dirent* entry = ::readdir(fds)) {
            char target[4096];
            const std::string link = std::string("/proc/self/fd/") + entry->d_name;
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            if (n <= 0)
                continue;
            // A pseudo-terminal whose other end hung up leaves its node: the link says so.
            std::string path(target, static_cast<std::size_t>(n));
            const std::string gone = " (deleted)";
            if (path.size() > gone.size() && path.compare(path.size() - gone.size(), gone.size(), gone) == 0)
                path.resize(path.size() - gone.size());
            targets.push_back(path);
        }
        ::closedir(fds);
        return targets;
    }

    // A lock file in the directory that names this process; empty when none.
    static std::string OurLockFile(const std::string& directory)
    {
        DIR* files = ::opendir(directory.c_str());
        if (!files)
            return {};
        std::string found;
        while (const dirent* entry = ::readdir(files)) {
            const std::string name = entry->d_name;
            if (name.rfind("LCK..", 0) != 0)
                continue;
            std::ifstream file(directory + "/" + name);
            long pid = 0;
            if (file >> pid && pid == ::getpid())
                found = directory + "/" + name;
        }
        ::closedir(files);
        return found;
    }

    static constexpr std::size_t kEnd = 0;

    Tally& tally_;
    std::string path_;
    std::string lockDirectory_;
    ScopedEnv port_;
    std::unique_ptr<TForm1> form_;
    MessageBoxes boxes_;
    std::vector<std::unique_ptr<LinePeer>> peers_;
    LinePeer* atPath_ = nullptr;     // what the port's path leads to, when a pseudo-terminal
    LinePeer* connected_ = nullptr;  // what the program went online on last

    std::size_t step_ = 0;
    std::optional<Failure> failure_;
    std::optional<QString> expectedBox_;
    bool cancelAllowed_ = false;
    int logSeen_ = 0;
    std::size_t boxesSeen_ = 0;

    bool online_ = false;  // as last seen
    int epoch_ = 0;        // counts the link's changes between online and offline
    std::optional<std::size_t> lostSince_;     // the poll at which the line went away, box checked
    std::optional<std::size_t> hungUpAtPoll_;  // the other end of the link hung up
    std::size_t connectableSince_ = 0;         // the poll from which the path leads to a port

    std::size_t texts_ = 0;
    std::vector<Attempt> attempts_;
    std::optional<std::size_t> going_;
    std::size_t chunksWritten_ = 0;
    std::vector<Chunk> chunks_;
    std::string received_;
};

std::set<StepKind> LeftOut()
{
    std::set<StepKind> kinds;
    std::stringstream names(EnvOr("FIWO_SEQUENCES_LEAVE_OUT", ""));
    std::string name;
    while (std::getline(names, name, ','))
        if (StepKind kind; KindNamed(name, kind))
            kinds.insert(kind);
        else if (!name.empty())
            ADD_FAILURE() << "FIWO_SEQUENCES_LEAVE_OUT names no kind of step: " << name;
    return kinds;
}

std::string OneLine(const std::vector<Step>& steps)
{
    std::string line;
    for (const Step& step : steps)
        line += (line.empty() ? "" : ",") + Describe(step);
    return line;
}

std::string Said(const Failure& failure)
{
    return failure.check + ": " + failure.detail +
           (failure.step == 0 ? " (at the end)" : " (after step " + std::to_string(failure.step) + ")");
}

}  // namespace

TEST(RandomSequences, TheWindowStaysTruthfulAndTheLineLosesNothing)
{
    const auto budget = std::chrono::seconds(std::stoll(EnvOr("FIWO_SEQUENCES_SECONDS", "60")));
    const auto shrinkBudget = std::chrono::seconds(std::stoll(EnvOr("FIWO_SEQUENCES_SHRINK_SECONDS", "120")));
    const std::uint64_t firstSeed = std::stoull(EnvOr(
        "FIWO_SEQUENCES_SEED", std::to_string(std::chrono::system_clock::now().time_since_epoch().count() % 1000000)));
    const bool mustStayFlat = EnvOr("FIWO_SEQUENCES_FLAT", "0") == "1";
    const bool keepGoing = EnvOr("FIWO_SEQUENCES_KEEP_GOING", "0") == "1";
    std::map<std::string, std::size_t> failures;  // by check
    const std::set<StepKind> leftOut = LeftOut();
    QApplication::setQuitOnLastWindowClosed(false);

    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const std::string ports = directory.path().toStdString();
    Tally tally;
    // Well past the longest the program holds its thread (a stalled write gives up after 3 s).
    WindowWatchdog watchdog(std::chrono::seconds(10));
    std::printf("seed %llu, %lld s\n", static_cast<unsigned long long>(firstSeed),
                static_cast<long long>(budget.count()));

    auto play = [&](const std::vector<Step>& steps, std::uint64_t seed) {
        SequenceRun run(ports, tally);
        return run.Play(steps, watchdog, "sequence of seed " + std::to_string(seed) + ", ");
    };
    std::optional<ProcessFigures> start;
    QElapsedTimer elapsed;
    elapsed.start();
    for (std::uint64_t seed = firstSeed; elapsed.elapsed() < std::chrono::milliseconds(budget).count(); ++seed) {
        std::mt19937_64 random(seed);
        std::vector<Step> steps = RandomSequence(random, kSequenceLength, leftOut);
        if (const std::string given = EnvOr("FIWO_SEQUENCES_PLAY", ""); !given.empty()) {
            steps.clear();
            ASSERT_TRUE(ParseSequence(given, steps)) << "FIWO_SEQUENCES_PLAY: " << given;
        }
        const std::optional<Failure> failure = play(steps, seed);
        ++tally.sequences;
        if (!start)
            start = ProcessFigures::Now();  // after the first: Qt makes some of its own once
        if (!failure && EnvOr("FIWO_SEQUENCES_PLAY", "").empty())
            continue;
        if (!failure)
            break;

        if (failures[failure->check]++ > 0) {
            ADD_FAILURE() << "seed " << seed << ": " << Said(*failure) << " (again)";
            continue;
        }
        // Drops steps one at a time while it still fails the same way.
        std::vector<Step> shortest = steps;
        std::optional<Failure> shortestFailure = failure;
        QElapsedTimer shrinking;
        shrinking.start();
        for (std::size_t i = shortest.size(); i-- > 0 && shrinking.elapsed() < shrinkBudget.count() * 1000;) {
            std::vector<Step> fewer = shortest;
            fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(i));
            const std::optional<Failure> again = play(fewer, seed);
            if (again && again->check == failure->check) {
                shortest = fewer;
                shortestFailure = again;
            }
        }
        ADD_FAILURE() << "seed " << seed << ": " << Said(*failure) << "\nthe sequence:\n"
                      << Describe(steps) << "shortened (" << shortest.size() << " steps, "
                      << Said(*shortestFailure) << "):\n"
                      << Describe(shortest) << "to play it again: FIWO_SEQUENCES_PLAY='" << OneLine(shortest) << "'";
        if (!keepGoing)
            break;
    }
    const ProcessFigures end = ProcessFigures::Now();
    tally.longestHoldMs = watchdog.LongestHoldMs();

    std::printf("%zu sequences, %zu steps, %zu polls, %zu invariant checks\n", tally.sequences, tally.steps,
                tally.polls, tally.checks);
    std::printf("events:\n");
    for (const auto& [kind, count] : tally.events)
        std::printf("  %-34s %zu\n", kind.c_str(), count);
    for (const auto& [check, count] : failures)
        std::printf("FAILED %-20s %zu sequences\n", check.c_str(), count);
    std::printf("longest hold of the window's thread: %lld ms\n", static_cast<long long>(tally.longestHoldMs));
    if (start) {
        std::printf("descriptors: %zu at the start, %zu at the end\n", start->descriptors, end.descriptors);
        std::printf("resident memory: %zu KiB at the start, %zu KiB at the end\n", start->residentKiB,
                    end.residentKiB);
        if (mustStayFlat) {
            EXPECT_LE(end.descriptors, start->descriptors + 2) << "descriptors grew";
            EXPECT_LE(end.residentKiB, start->residentKiB + 16 * 1024) << "resident memory grew";
        }
    }
}

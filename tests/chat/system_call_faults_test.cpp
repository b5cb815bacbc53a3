// SPDX-License-Identifier: MIT
// Every system call of the serial layer on the window's main paths, failing once in each
// way it can fail in practice: the window stays truthful and loses nothing.
//
// Each path (going online, a short send, a long send, a drain with bytes, a lost line and
// its return, going offline, closing the window) runs once on a pseudo-terminal to find
// the call sites it reaches, then once for each site and each way its call can fail, the
// site's first call on the path failing. After each run: the box's caption says the
// link's real state; a failure the user sees has its reason in the hint and on standard
// error, naming the call's failure; a text is logged "My: " only when the other end got
// it whole, and else got at most a prefix of it; the received bytes are logged in order,
// none doubled; and once offline, the port and its lock are given back.
// The test prints a table of the sites, what was tried there and what it led to.

#include "chat/outgoing.h"
#include "platform/win32/reports.h"
#include "platform/win32/system_call_faults.h"
#include "platform/win32/uucp_lock.h"
#include "serial/serial_link.h"
#include "ui/Unit1.h"
#include "lock_directory.h"
#include "message_boxes.h"
#include "pty_pair.h"
#include "scoped_env.h"
#include "window_user.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using sys::Call;
using sys::Fault;

namespace {

const std::string& lockDirectory = PrivateLockDirectory();

using window_user::kNotOpenedMessage;
using window_user::kNotSentMessage;
// What the hint holds before each run: a reason left from before shows as this.
const std::string kOlderReason = "(a reason from before this run)";

// The longest a step may take: a write's stall bound (3 s), with room for a slow machine.
constexpr auto kHang = 10s;

// The ways each call can fail in practice.
std::vector<std::pair<std::string, Fault>> WaysToFail(Call call)
{
    auto errors = [](std::initializer_list<int> codes) {
        std::vector<std::pair<std::string, Fault>> ways;
        for (int code : codes)
            ways.push_back({::strerrorname_np(code), {Fault::Kind::Error, code}});
        return ways;
    };
    auto transfers = [&](std::initializer_list<int> codes, const char* none) {
        auto ways = errors(codes);
        ways.push_back({none, {Fault::Kind::NoByte, 0}});
        ways.push_back({"short", {Fault::Kind::Short, 0}});
        return ways;
    };
    switch (call) {
    case Call::Open:
        return errors({EIO, EINTR, ENXIO, ENODEV, EACCES, EPERM, EBUSY, ENOENT, ENOSPC, EROFS});
    case Call::Close:
        return errors({EIO, EINTR});
    case Call::Read:
        return transfers({EIO, EINTR, EAGAIN, ENXIO, ENODEV}, "read of 0");
    case Call::Write:
        return transfers({EIO, EINTR, EAGAIN, ENXIO, ENODEV, ENOSPC}, "no byte");
    case Call::Poll:
        return errors({EINTR, ENOMEM});
    case Call::Ioctl:  // none of the layer's ioctls waits, so none is interrupted
        return errors({EIO, ENXIO, ENODEV, ENOTTY, EPERM});
    case Call::Tcgetattr:
    case Call::Tcflush:
        return errors({EIO, EINTR, ENXIO, ENOTTY});
    case Call::Tcsetattr:
        return errors({EIO, EINTR, ENXIO, EINVAL, EPERM});
    case Call::Flock:
        return errors({EWOULDBLOCK, EINTR, ENOLCK});
    case Call::Fstat:
    case Call::Stat:
    case Call::Lstat:
        return errors({EIO, EACCES, ENOENT, ENOMEM});
    case Call::Linkat:
        return errors({EEXIST, ENOSPC, EROFS, EACCES, EPERM, EIO});
    case Call::Unlink:
        return errors({EACCES, EPERM, EROFS, EIO, ENOENT, EBUSY});
    case Call::Kill:
        return errors({ESRCH, EPERM});
    case Call::Realpath:
        return errors({ENOENT, EACCES, EIO, ELOOP});
    case Call::Fchmod:
    case Call::Futimens:
        return errors({EPERM, EROFS, EIO});
    }
    return {};
}

// The other station reading, on a thread of its own, while it is asked to.
class OtherEnd {
public:
    explicit OtherEnd(int fd) : fd_(fd) {}
    ~OtherEnd() { Stop(); }

    void Start()
    {
        if (!thread_.joinable())
            thread_ = std::thread([this] {
                while (!stop_)
                    ReadFor(10);
            });
    }
    // Stops, once it has read what had arrived.
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        stop_ = false;
        ReadFor(20);
    }
    std::string Read()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return read_;
    }

private:
    void ReadFor(int milliseconds)
    {
        pollfd ready{fd_, POLLIN, 0};
        char bytes[4096];
        while (::poll(&ready, 1, milliseconds) > 0 && (ready.revents & POLLIN)) {
            const ssize_t n = ::read(fd_, bytes, sizeof bytes);
            if (n <= 0)
                return;
            std::lock_guard<std::mutex> lock(mutex_);
            read_.append(bytes, static_cast<std::size_t>(n));
        }
    }

    int fd_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string read_;
};

// Letters in a pattern, so that a byte lost, doubled or out of place shows.
std::string Letters(std::size_t count, int step)
{
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>('a' + i * step % 26);
    return bytes;
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool SameSettings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

// Descriptors of this process open on the device.
int DescriptorsOn(const std::string& device)
{
    int count = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc/self/fd", error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code unreadable;
        count += std::filesystem::read_symlink(entry->path(), unreadable) == device;
    }
    return count;
}

// Whether a call site is one of the lock file's release.
bool ReleaseCall(const std::string& where)
{
    for (const char* function : {" ReleaseUucpLock", " LockHolder", " OpenLock", " IsRegularFile"})
        if (where.find(function) != std::string::npos)
            return true;
    return false;
}

// A reason as the table shows it: the device's long name as $DEV.
std::string Shortened(std::string reason)
{
    const std::string name = std::getenv("FIWO_COM1");
    for (auto at = reason.find(name); at != std::string::npos; at = reason.find(name))
        reason.replace(at, name.size(), "$DEV");
    return reason;
}

// What one run led to, for the table.
struct Led {
    std::string outcome;  // "online", "offline", "sent", "not sent", ...
    std::string reason;   // the hint, when the user is told why
};

// The window on a line of its own, and the paths it is driven through.
class SystemCallFaults : public testing::TestWithParam<std::string> {
protected:
    const std::string name = "/tmp/fiwo-faults-com1-" + std::to_string(::getpid());
    ScopedEnv port{"FIWO_COM1", name};
    std::unique_ptr<PtyPair> line;
    std::unique_ptr<OtherEnd> otherEnd;
    termios before{};
    TForm1 form;
    MessageBoxes boxes;

    // Per run.
    std::size_t boxesBefore = 0;
    int entriesBefore = 0;
    std::string sent;      // the text a send path sent
    std::string received;  // the bytes the other end wrote on a drain path

    void SetUp() override
    {
        QApplication::setQuitOnLastWindowClosed(false);
        form.Timer1->stop();
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }
    void TearDown() override
    {
        sys::ClearFault();
        form.CheckBox1->SetChecked(false);
        otherEnd.reset();
        ::unlink(name.c_str());
    }

    void PlugIn()
    {
        otherEnd.reset();
        line = std::make_unique<PtyPair>();
        before = line->SlaveSettings();
        ::unlink(name.c_str());
        ASSERT_EQ(::symlink(line->SlavePath().c_str(), name.c_str()), 0);
        otherEnd = std::make_unique<OtherEnd>(line->MasterFd());
    }
    void Unplug()
    {
        otherEnd.reset();
        line->HangUp();
        ::unlink(name.c_str());
    }

    std::string Caption() const { return form.CheckBox1->Caption(); }
    std::string Hint() const { return form.CheckBox1->toolTip().toStdString(); }
    void Tick() { form.Timer1Timer(form.Timer1); }
    std::vector<std::string> NewEntries() const
    {
        std::vector<std::string> entries;
        for (int i = entriesBefore; i < form.ListBox1->Count(); ++i)
            entries.push_back(form.ListBox1->Line(i));
        return entries;
    }
    std::vector<QString> NewBoxes() const
    {
        std::vector<QString> texts;
        for (std::size_t i = boxesBefore; i < boxes.Seen().size(); ++i)
            texts.push_back(boxes.Seen()[i].text);
        return texts;
    }

    void Send(const std::string& text, bool readAtOnce)
    {
        sent = text;
        form.Edit1->setFocus();
        form.Edit1->SetText(text);
        if (readAtOnce)
            otherEnd->Start();
        window_user::PressEnter(form);
        otherEnd->Start();  // reads again
        const bool ended = QTest::qWaitFor([] { return !chat::Sending(); }, std::chrono::milliseconds(kHang).count());
        EXPECT_TRUE(ended) << "the send hung";
        otherEnd->Stop();
    }

    // The part of the path before the step that may fail.
    void Prepare(const std::string& path)
    {
        PlugIn();
        if (path != "go online") {
            form.CheckBox1->SetChecked(true);
            ASSERT_TRUE(serial::IsOnline()) << path;
        }
        if (path == "drain") {
            received = Letters(3000, 7);
            ASSERT_TRUE(line->SendAndWait(received));
        }
    }

    // The step.
    void Step(const std::string& path)
    {
        if (path == "go online") {
            form.CheckBox1->SetChecked(true);
        } else if (path == "short send") {
            Send("hello", true);
        } else if (path == "long send") {
            Send(Letters(24 * 1024, 3), false);  // more than the driver takes at once
        } else if (path == "drain") {
            Tick();
        } else if (path == "lost line and back") {
            Unplug();
            Tick();
            PlugIn();
            Tick();
        } else if (path == "go offline") {
            form.CheckBox1->SetChecked(false);
        } else if (path == "close") {
            form.close();
            QApplication::processEvents();
        }
    }

    // After the step, with no call failing any more: what it led to, checked.
    Led Check(const std::string& path, const sys::CallSite* site, const Fault* fault, const std::string& said,
              const std::string& context)
    {
        const bool online = serial::IsOnline();
        EXPECT_EQ(Caption(), online ? window_user::kOnline : window_user::kOffline) << context;

        const std::vector<QString> shown = NewBoxes();
        const bool notOpened = std::find(shown.begin(), shown.end(), kNotOpenedMessage) != shown.end();
        const bool notSent = std::find(shown.begin(), shown.end(), kNotSentMessage) != shown.end();
        Led led;
        if (path == "go online" || path == "lost line and back")
            led.outcome = online ? "online" : serial::IsLost() ? "lost, waiting" : "offline";
        else if (path == "short send" || path == "long send")
            led.outcome = notSent ? "not sent" : "sent";
        else if (path == "drain")
            led.outcome = online ? "received" : "lost";
        else
            led.outcome = online ? "online" : "offline";
        if (path == "drain" && !online && !serial::IsLost())
            led.outcome = "offline";

        // A failure the user sees says why, in the hint and on standard error: this run's
        // reason, naming what failed.
        const bool seen = notOpened || notSent || (path == "drain" && !online) ||
                          (path == "lost line and back" && !online) || (path == "go online" && !online);
        if (seen) {
            led.reason = Hint();
            EXPECT_FALSE(led.reason.empty()) << context;
            EXPECT_NE(led.reason, kOlderReason) << context << ": the hint shows an older reason";
            EXPECT_EQ(led.reason, serial::LastFailure()) << context;
            EXPECT_NE(said.find(led.reason), std::string::npos) << context << ": not said on standard error: " << said;
            // A flock refused is a port in use; a line lost for real may be found so at
            // a later call than the one that failed.
            const bool named = led.reason.find(ErrorText(fault ? fault->error : 0)) != std::string::npos;
            const bool lostForReal = path == "lost line and back" &&
                                     led.reason.find("lost") != std::string::npos &&
                                     led.reason.find(ErrorText(EIO)) != std::string::npos;
            if (fault && fault->kind == Fault::Kind::Error && fault->error != EWOULDBLOCK && fault->error != EBUSY &&
                !lostForReal) {
                EXPECT_TRUE(named) << context << ": the hint does not name the failure: " << led.reason;
            }
        }
        if (path == "go offline" || path == "close") {
            EXPECT_EQ(Hint(), "") << context << ": the user's choice needs no reason";
        }

        // A text is logged once the other end has it whole; else it got at most a prefix.
        if (path == "short send" || path == "long send") {
            const std::string got = otherEnd->Read();
            const std::vector<std::string> entries = NewEntries();
            const bool logged = !entries.empty() && entries.back() == "My: " + sent;
            EXPECT_EQ(logged, !notSent) << context;
            if (logged) {
                EXPECT_EQ(got.size(), sent.size()) << context << ": logged, but the other end got only a part";
            }
            EXPECT_TRUE(StartsWith(sent, got)) << context << ": the other end got other bytes than the text's";
        }
        // The received bytes are logged in order, none doubled; while online, all come.
        if (path == "drain") {
            for (int tick = 0; tick < 5 && serial::IsOnline(); ++tick)
                Tick();
            std::string logged;
            for (const std::string& entry : NewEntries())
                if (StartsWith(entry, "On: "))
                    logged += entry.substr(4);
            EXPECT_TRUE(StartsWith(received, logged)) << context << ": received bytes lost, doubled or reordered";
            if (serial::IsOnline()) {
                EXPECT_EQ(logged.size(), received.size()) << context << ": received bytes lost";
            }
        }
        // A line lost for a moment is taken again once it answers.
        if (path == "lost line and back" && serial::IsLost()) {
            Tick();
            EXPECT_TRUE(serial::IsOnline()) << context << ": the line is back but the link still waits";
            EXPECT_EQ(Caption(), serial::IsOnline() ? window_user::kOnline : window_user::kOffline) << context;
        }
        // Offline, the port and its lock are given back.
        if (!serial::IsOnline()) {
            // Only a release whose own call failed for good leaves the flag or the
            // settings as the port had them.
            const bool undoFailed = site && fault && fault->kind == Fault::Kind::Error && fault->error != EINTR &&
                                    site->where.find(" Undo") != std::string::npos;
            if (line->SlaveIsExclusive()) {
                led.outcome += ", exclusive flag left";
                EXPECT_TRUE(undoFailed && site->call == Call::Ioctl) << context << ": the exclusive flag is left";
            }
            if (!SameSettings(line->SlaveSettings(), before)) {
                led.outcome += ", settings left";
                EXPECT_TRUE(undoFailed && site->call == Call::Tcsetattr) << context << ": its settings are not back";
            }
            EXPECT_EQ(DescriptorsOn(line->SlavePath()), 1) << context << ": a descriptor of the device is left";
        }
        return led;
    }

    // Once offline, every lock file is gone: only a release whose own calls failed for good
    // leaves one, naming this process, and its next open takes it over.
    void CheckLockFilesGone(const sys::CallSite* site, const Fault* fault, const std::string& context, Led& led)
    {
        if (std::filesystem::is_empty(lockDirectory))
            return;
        led.outcome += ", lock file left";
        const bool releaseFailed = site && fault && ReleaseCall(site->where) &&
                                   ((fault->kind == Fault::Kind::Error && fault->error != EINTR) ||
                                    fault->kind == Fault::Kind::NoByte);  // as if emptied
        EXPECT_TRUE(releaseFailed) << context << ": a lock file is left";
        for (const auto& entry : std::filesystem::directory_iterator(lockDirectory)) {
            std::ifstream left(entry.path());
            pid_t holder = 0;
            left >> holder;
            EXPECT_EQ(holder, ::getpid()) << context << ": a lock file left names another process";
            std::filesystem::remove(entry.path());  // so that the next run starts clean
        }
    }

    // One run of the path, with the `nth` call at `site` failing as `fault` says (none: no
    // call fails). Gives what it led to; `fired` tells whether the fault was met.
    Led Run(const std::string& path, const sys::CallSite* site, int nth, const Fault* fault, const std::string& way,
            bool& fired)
    {
        const std::string context = path + (site ? ", " + site->where + " " + sys::NameOf(site->call) + " call " +
                                                       std::to_string(nth) + " failing with " + way
                                                 : "");
        Prepare(path);
        if (HasFatalFailure())
            return {"not prepared", {}};
        boxesBefore = boxes.Seen().size();
        entriesBefore = form.ListBox1->Count();
        form.CheckBox1->SetHint(kOlderReason);
        {
            QuietReports quiet;
            Report(kOlderReason);
        }
        if (site)
            sys::FailCall(site->call, site->where, nth, *fault);
        testing::internal::CaptureStderr();
        const auto start = std::chrono::steady_clock::now();
        Step(path);
        const auto took = std::chrono::steady_clock::now() - start;
        fired = sys::ClearFault();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_LT(took, kHang) << context << ": the step hung";
        Led led = Check(path, site, fault, said, context);
        // Back to where the next run starts: offline, the window shown.
        form.CheckBox1->SetChecked(false);
        CheckLockFilesGone(site, fault, context, led);
        if (path == "close")
            form.show();
        return led;
    }
};

TEST_P(SystemCallFaults, EachSiteFailingOnceInEachWayLeavesTheWindowTruthful)
{
    const std::string path = GetParam();
    bool fired = false;
    // The first run finds the sites; only those of the step count.
    Prepare(path);
    sys::ForgetReachedSites();
    Step(path);
    const std::vector<sys::CallSite> sites = sys::ReachedSites();
    form.CheckBox1->SetChecked(false);
    if (path == "close")
        form.show();
    ASSERT_FALSE(sites.empty());
    const Led plain = Run(path, nullptr, 0, nullptr, "", fired);

    std::cout << "\n### " << path << " (with no failure: " << plain.outcome << ")\n\n"
              << "| call site | call | its call | failing with | led to |\n|---|---|---|---|---|\n";
    // Each site's first call fails, and its last on the path where it makes more.
    std::vector<std::pair<sys::CallSite, int>> calls;
    for (const sys::CallSite& site : sites) {
        calls.push_back({site, 1});
        if (site.calls > 1)
            calls.push_back({site, static_cast<int>(site.calls)});
    }
    for (const auto& [site, nth] : calls) {
        // What each way led to, ways of the same outcome together.
        std::map<std::string, std::vector<std::string>> byOutcome;
        std::vector<std::string> order;
        for (const auto& [way, fault] : WaysToFail(site.call)) {
            const Led led = Run(path, &site, nth, &fault, way, fired);
            std::string outcome = fired ? led.outcome : "not reached";
            if (fired && !led.reason.empty())
                outcome += ": \"" + Shortened(led.reason) + "\"";
            if (!byOutcome.count(outcome))
                order.push_back(outcome);
            byOutcome[outcome].push_back(way);
        }
        std::string ledTo, tried;
        for (const std::string& outcome : order) {
            std::string ways;
            for (const std::string& way : byOutcome[outcome])
                ways += (ways.empty() ? "" : ", ") + way;
            ledTo += (ledTo.empty() ? "" : "; ") + ways + " → " + outcome;
        }
        const std::string which = nth == 1 ? "first" : "last (call " + std::to_string(nth) + ")";
        std::cout << "| " << site.where << " | " << sys::NameOf(site.call) << " | " << which << " | "
                  << WaysToFail(site.call).size() << " ways | " << ledTo << " |\n";
    }
    std::cout << std::flush;
}

INSTANTIATE_TEST_SUITE_P(Paths, SystemCallFaults,
                         testing::Values("go online", "short send", "long send", "drain", "lost line and back",
                                         "go offline", "close"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name;
                             for (char c : info.param)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

}  // namespace

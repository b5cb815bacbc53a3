// SPDX-License-Identifier: MIT
// The four actions on the real window, against a pseudo-terminal as the other station.
// Ticks of the receive poll are the test's own, so each one is where the test says.

#include "line_rate_reader.h"
#include "lock_directory.h"
#include "message_boxes.h"
#include "pty_pair.h"
#include "scoped_env.h"
#include "socat_bridge.h"
#include "window_user.h"
#include "serial/serial_link.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <regex>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Lock files go to a directory of this test's own, never the machine's.
[[maybe_unused]] const std::string& lockDirectory = PrivateLockDirectory();

using window_user::kNotOpenedMessage;
using window_user::kNotSentMessage;
using window_user::kOffline;
using window_user::kOfflineMessage;
using window_user::kOnline;

// COM1 leads to a socat bridge to the other station's pseudo-terminal, while it lives.
struct BridgedPort {
    SocatBridge bridge;
    ScopedEnv port;
    explicit BridgedPort(const PtyPair& line) : bridge(line.SlavePath()), port("FIWO_COM1", bridge.Path()) {}
};

class Conversation : public testing::Test {
protected:
    PtyPair line;
    std::unique_ptr<ScopedEnv> port = std::make_unique<ScopedEnv>("FIWO_COM1", line.SlavePath());
    TForm1 form;
    MessageBoxes boxes;

    void SetUp() override
    {
        form.Timer1->stop();
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    void TearDown() override
    {
        if (serial::IsOnline())
            serial::GoOffline();
    }

    void ClickConnectionBox() { window_user::ClickConnectionBox(form); }

    void GoOnline()
    {
        ClickConnectionBox();
        ASSERT_EQ(form.CheckBox1->Caption(), kOnline);
        ASSERT_TRUE(serial::IsOnline());
    }

    // Types as a keyboard does: a press and a release a character, letters beyond ASCII
    // as keys that carry their text.
    void Type(const QString& text)
    {
        form.Edit1->setFocus();
        for (QChar character : text) {
            if (character.unicode() < 0x80) {
                QTest::keyClick(form.Edit1, static_cast<char>(character.unicode()));
                continue;
            }
            for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                QKeyEvent event(type, Qt::Key_unknown, Qt::NoModifier, QString(character));
                QApplication::sendEvent(form.Edit1, &event);
            }
        }
    }

    // Pastes the text into the empty entry field, as a user does with a long text.
    void Paste(const QString& text)
    {
        form.Edit1->clear();
        QApplication::clipboard()->setText(text);
        form.Edit1->paste();
    }

    void PressEnter() { window_user::PressEnter(form); }
    void ClickSend() { window_user::ClickSend(form); }

    void Tick() { form.Timer1Timer(form.Timer1); }

    void OtherStationSends(const std::string& bytes)
    {
        ASSERT_TRUE(line.SendAndWait(bytes));
    }

    std::vector<AnsiString> Log() const
    {
        std::vector<AnsiString> lines;
        for (int i = 0; i < form.ListBox1->Count(); ++i)
            lines.push_back(form.ListBox1->Line(i));
        return lines;
    }
};

using Lines = std::vector<AnsiString>;

// Letters in a pattern, so that a byte lost or out of place shows.
std::string Letters(std::size_t count)
{
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>('a' + i * 7 % 26);
    return bytes;
}

// Digits in a pattern, for a text that must not be taken for one of Letters.
std::string Digits(std::size_t count)
{
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>('0' + i * 3 % 10);
    return bytes;
}

// How many bytes of a text that failed or was cancelled standard error says were handed
// over and may still arrive; -1 when it says nothing of it.
long HandedOver(const std::string& said)
{
    static const std::regex handed("([0-9]+) bytes of it were handed over and may still arrive");
    std::smatch found;
    return std::regex_search(said, found, handed) ? std::stol(found[1]) : -1;
}

// COM1 as a device by a name of its own, as /dev/serial/by-id gives an adapter: it can be
// unplugged (hung up, its name gone) and plugged in again as another pseudo-terminal.
struct NamedDevice {
    std::string name = "/tmp/fiwo-chat-link-" + std::to_string(::getpid());
    ScopedEnv linked{"FIWO_COM1", name};
    std::unique_ptr<PtyPair> device;

    ~NamedDevice() { ::unlink(name.c_str()); }
    void PlugIn()
    {
        device = std::make_unique<PtyPair>();
        ASSERT_EQ(::symlink(device->SlavePath().c_str(), name.c_str()), 0);
    }
    void Unplug()
    {
        device->HangUp();
        ::unlink(name.c_str());
    }
};

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int Count() const { return count_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        count_ += event->type() == QEvent::Paint;
        return false;
    }

private:
    int count_ = 0;
};

}  // namespace

TEST_F(Conversation, AWordAndEnterPutsExactlyItsBytesOnTheLineAndEmptiesTheField)
{
    GoOnline();
    Type("ahoj");
    PressEnter();
    EXPECT_EQ(line.Receive(4), "ahoj");
    EXPECT_EQ(line.ReceiveFor(100ms), "") << "no terminator, no line end";
    EXPECT_EQ(Log(), Lines{"My: ahoj"});
    EXPECT_EQ(form.Edit1->Text(), "");
    EXPECT_EQ(form.focusWidget(), form.Edit1);
}

TEST_F(Conversation, SendKeepsTheTextAndLogsIt)
{
    struct Case {
        const char* name;
        QString typed;
        std::string onTheLine;
        AnsiString entry;
    };
    const Case cases[] = {
        {"a text", "Dobry den", "Dobry den", "My: Dobry den"},
        {"an empty text writes nothing", "", "", "My: "},
        {"Czech letters go out in the code page", QString::fromUtf8("kůň"), "k\xF9\xF2", "My: k\xF9\xF2"},
    };
    GoOnline();
    for (const Case& c : cases) {
        form.Edit1->clear();
        Type(c.typed);
        const std::size_t entries = Log().size();
        ClickSend();
        EXPECT_EQ(line.ReceiveFor(150ms), c.onTheLine) << c.name;
        ASSERT_EQ(Log().size(), entries + 1) << c.name;
        EXPECT_EQ(Log().back(), c.entry) << c.name;
        EXPECT_EQ(form.Edit1->text(), c.typed) << c.name;
        EXPECT_EQ(form.focusWidget(), form.Edit1) << c.name;
    }
    EXPECT_TRUE(boxes.Seen().empty());
}

TEST_F(Conversation, SendingWhileOfflineSaysSoAndKeepsTheText)
{
    struct Case {
        const char* name;
        std::function<void()> send;
    };
    const Case cases[] = {{"Send button", [this] { ClickSend(); }}, {"Enter", [this] { PressEnter(); }}};
    for (const Case& c : cases) {
        form.Edit1->clear();
        Type("hello");
        const std::size_t before = boxes.Seen().size();
        c.send();
        ASSERT_EQ(boxes.Seen().size(), before + 1) << c.name;
        const MessageBoxes::Shown& shown = boxes.Seen().back();
        EXPECT_EQ(shown.text, kOfflineMessage) << c.name;
        EXPECT_EQ(shown.title, QApplication::applicationName()) << c.name;
        EXPECT_TRUE(shown.centred) << c.name;
        EXPECT_TRUE(shown.plain) << c.name;
        EXPECT_EQ(form.Edit1->Text(), "hello") << c.name;
        EXPECT_EQ(form.focusWidget(), form.Edit1) << c.name;
    }
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(line.ReceiveFor(100ms), "");
}

TEST_F(Conversation, EachTickLogsWhatCameInSinceTheLastAsOneEntry)
{
    GoOnline();
    Tick();
    EXPECT_TRUE(Log().empty()) << "a tick that finds nothing makes no entry";

    OtherStationSends("Dob");
    Tick();
    OtherStationSends("ry den");
    Tick();
    OtherStationSends("first,");
    OtherStationSends("second");
    Tick();
    OtherStationSends("line one\r\nline two\n");
    Tick();
    EXPECT_EQ(Log(), (Lines{"On: Dob", "On: ry den", "On: first,second", "On: line one\r\nline two\n"}));
}

TEST_F(Conversation, AReceivedEntryHoldsEveryByteAsItCame)
{
    GoOnline();
    std::string bytes("<b>bold</b> &amp; \x1b[31mred\x1b[0m \0 after NUL ", 40);
    for (int value = 0; value < 256; ++value)
        bytes += static_cast<char>(value);
    OtherStationSends(bytes);
    Tick();
    ASSERT_EQ(form.ListBox1->Count(), 1);
    EXPECT_EQ(form.ListBox1->Line(0), "On: " + bytes);
}

TEST_F(Conversation, APortThatCannotBeOpenedSaysSoAndTheNextCheckTriesAgain)
{
    struct Case {
        const char* name;
        const char* device;
    };
    for (const Case& c : {Case{"missing", "/dev/fiwo-no-such-port"}, Case{"not a serial port", "/dev/null"}}) {
        {
            ScopedEnv unusable("FIWO_COM1", c.device);
            testing::internal::CaptureStderr();
            ClickConnectionBox();
            testing::internal::GetCapturedStderr();
            ASSERT_FALSE(boxes.Seen().empty()) << c.name;
            EXPECT_EQ(boxes.Seen().back().text, kNotOpenedMessage) << c.name;
            EXPECT_TRUE(form.CheckBox1->Checked()) << c.name;
            EXPECT_EQ(form.CheckBox1->Caption(), kOffline) << c.name;
            EXPECT_FALSE(serial::IsOnline()) << c.name;
            EXPECT_EQ(form.CheckBox1->toolTip().toStdString().rfind(std::string("COM1: cannot ") , 0), 0u)
                << c.name << ": the hint says why: " << form.CheckBox1->toolTip().toStdString();
            EXPECT_EQ(form.CheckBox1->accessibleDescription(), form.CheckBox1->toolTip()) << c.name;

            const std::size_t shown = boxes.Seen().size();
            ClickConnectionBox();
            EXPECT_FALSE(form.CheckBox1->Checked()) << c.name;
            EXPECT_EQ(form.CheckBox1->Caption(), kOffline) << c.name;
            EXPECT_EQ(boxes.Seen().size(), shown) << c.name << ": unchecking says nothing";
        }
        GoOnline();  // the port is back: the next check opens it
        ClickConnectionBox();
        EXPECT_FALSE(serial::IsOnline()) << c.name;
    }
}

TEST_F(Conversation, TicksWhileOfflineLeaveThePortAlone)
{
    GoOnline();
    ClickConnectionBox();
    ASSERT_FALSE(serial::IsOnline());
    // A whole line: offline, the port has its settings from before again, not raw.
    OtherStationSends("waiting\n");
    for (int i = 0; i < 3; ++i)
        Tick();
    EXPECT_TRUE(Log().empty());
    EXPECT_TRUE(line.WaitUntilQueued(8, 0ms)) << "the bytes are still in the port's queue";

    GoOnline();
    Tick();
    EXPECT_TRUE(Log().empty()) << "what came while offline is not shown as new";
    OtherStationSends("now");
    Tick();
    EXPECT_EQ(Log(), Lines{"On: now"});
}

TEST_F(Conversation, AWriteTheLineDidNotTakeIsNotLoggedAsSent)
{
    GoOnline();
    line.HangUp();
    for (const std::function<void()>& send : {std::function<void()>([this] { ClickSend(); }),
                                              std::function<void()>([this] { PressEnter(); })}) {
        form.Edit1->clear();
        Type("lost?");
        send();
        ASSERT_FALSE(boxes.Seen().empty());
        EXPECT_EQ(boxes.Seen().back().text, kNotSentMessage);
        EXPECT_EQ(form.Edit1->Text(), "lost?");
    }
    EXPECT_EQ(boxes.Seen().size(), 2u);
    EXPECT_TRUE(Log().empty());
    Tick();
    EXPECT_TRUE(Log().empty()) << "a hung-up line gives nothing";
}

TEST_F(Conversation, EnterThatClosesAMessageBoxLeavesItClosed)
{
    Type("x");
    QTest::keyPress(form.Edit1, Qt::Key_Return);
    QTest::keyRelease(form.Edit1, Qt::Key_Return);  // offline: the box opens, and Enter's press closes it
    ASSERT_EQ(boxes.Seen().size(), 1u);
    // The release of the key that closed the box reaches the field.
    QTest::keyRelease(form.Edit1, Qt::Key_Return);
    EXPECT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(form.Edit1->Text(), "x");
}

TEST_F(Conversation, EnterOnEitherKeyboardSendsOncePerRealRelease)
{
    GoOnline();
    Type("a");
    QTest::keyClick(form.Edit1, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(Log(), Lines{"My: a"}) << "keypad Enter";

    Type("b");
    auto send = [this](QEvent::Type type, bool autoRepeat) {
        QKeyEvent event(type, Qt::Key_Return, Qt::NoModifier, "\r", autoRepeat);
        QApplication::sendEvent(form.Edit1, &event);
    };
    send(QEvent::KeyPress, false);
    for (int i = 0; i < 3; ++i) {  // held down: the key repeats
        send(QEvent::KeyRelease, true);
        send(QEvent::KeyPress, true);
    }
    send(QEvent::KeyRelease, false);
    EXPECT_EQ(Log(), (Lines{"My: a", "My: b"}));
    EXPECT_EQ(line.Receive(2), "ab");
}

TEST_F(Conversation, APastedTextOfAnyLengthIsSentWhole)
{
    GoOnline();
    QString text;
    for (int i = 0; text.size() < 40000; ++i)
        text += QString::number(i) + ' ';
    text.truncate(40000);
    Paste(text);
    ASSERT_EQ(form.Edit1->text().size(), 40000) << "the entry field took it whole";

    std::string received;
    std::thread otherStation([&] { received = line.Receive(40000, 10s); });
    ClickSend();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Log().empty(); }, 10000));
    otherStation.join();
    EXPECT_TRUE(received == text.toStdString()) << received.size() << " bytes arrived";
    EXPECT_TRUE(Log() == Lines{"My: " + text.toStdString()});
}

// A pseudo-terminal holds 20 KB of what is written before the writer must wait for its
// reader (kPtyHoldsAtMost leaves 4 KB to spare); a long text is more than it holds, 15 s
// at the line's rate.
constexpr std::size_t kPtyHoldsAtMost = 24 * 1024;
constexpr std::size_t kLongText = 28 * 1024;

// A text that takes the line many seconds: the window goes on while it goes out.
TEST_F(Conversation, ALongTextGoesOutAtTheLinesRateWhileTheWindowGoesOn)
{
    GoOnline();
    const std::string bytes = Letters(kLongText);
    Paste(QString::fromStdString(bytes));
    PaintCounter paints(form.ListBox1->viewport());
    LineRateReader otherStation(line, bytes.size());
    const QSize size = form.size();

    PressEnter();
    ASSERT_TRUE(Log().empty()) << "not logged before the driver has taken it all";
    EXPECT_TRUE(form.Edit1->isReadOnly());
    EXPECT_FALSE(form.Button2->isEnabled());
    EXPECT_EQ(form.focusWidget(), form.Edit1);
    PressEnter();  // a second send cannot start
    Type("x");     // and the text cannot be changed

    // The window answers: what the other station says shows, it resizes and repaints, and
    // it shows how far the text is.
    OtherStationSends("jsi tam?");
    Tick();
    EXPECT_TRUE(Log() == Lines{"On: jsi tam?"});
    EXPECT_EQ(form.Edit1->text().toStdString(), bytes) << "unchanged, and not emptied before it was sent";
    form.resize(size + QSize(40, 30));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.ListBox1->width() == form.DesignClientSize().width() + 40; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.Edit1->accessibleDescription().startsWith("sent "); }, 3000));
    EXPECT_GT(paints.Count(), 0);

    ASSERT_TRUE(QTest::qWaitFor([&] { return Log().size() == 2; }, 40000));
    const std::size_t receivedWhenLogged = otherStation.Received();
    const std::string received = otherStation.Finish();
    EXPECT_TRUE(received == bytes) << received.size() << " bytes arrived";
    EXPECT_GT(receivedWhenLogged, bytes.size() - kPtyHoldsAtMost) << "logged once the driver had taken the last byte";
    EXPECT_TRUE(Log()[1] == "My: " + bytes);
    EXPECT_EQ(form.Edit1->Text(), "") << "emptied once it was sent";
    EXPECT_FALSE(form.Edit1->isReadOnly());
    EXPECT_TRUE(form.Button2->isEnabled());
    EXPECT_EQ(form.Edit1->accessibleDescription(), "") << "no progress once it ended";
    EXPECT_EQ(form.focusWidget(), form.Edit1);
    EXPECT_TRUE(boxes.Seen().empty());
}

TEST_F(Conversation, ALongTextTheLineStopsTakingIsNotLoggedAndNoMoreOfItGoesOutLater)
{
    GoOnline();
    const std::string bytes = Letters(kLongText);
    Paste(QString::fromStdString(bytes));
    LineRateReader otherStation(line, 3000);  // reads a little, then stops
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    PressEnter();
    const bool ended = QTest::qWaitFor([&] { return !boxes.Seen().empty(); }, 35000);
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string said = testing::internal::GetCapturedStderr();  // Qt may add its own lines
    ASSERT_TRUE(ended);
    EXPECT_LT(took, 31s) << "a line that takes nothing ends the send within the longest bound";
    const long handedOver = HandedOver(said);
    EXPECT_TRUE(std::regex_search(said, std::regex("^COM1: cannot write to " + line.SlavePath() +
                                                   ": the line showed no progress for [0-9]+ s; [0-9]+ bytes")))
        << said;
    EXPECT_EQ(boxes.Seen().back().text, kNotSentMessage);
    EXPECT_EQ(form.Edit1->text().toStdString(), bytes) << "the text stays to be sent again";
    EXPECT_FALSE(form.Edit1->isReadOnly());
    EXPECT_TRUE(Log().empty()) << "nothing is logged as sent";
    EXPECT_TRUE(serial::IsOnline()) << "the user may try again";

    // A pseudo-terminal keeps what it was handed (its flush would take earlier texts too):
    // that part arrives, as said, and nothing more.
    ASSERT_GT(handedOver, 0);
    const std::string taken = otherStation.Finish(0ms) + line.ReceiveFor(500ms);
    EXPECT_TRUE(taken == bytes.substr(0, static_cast<std::size_t>(handedOver)))
        << taken.size() << " bytes arrived, " << handedOver << " said";
    form.Edit1->clear();
    Type("dalsi");
    ClickSend();
    EXPECT_EQ(line.ReceiveFor(500ms), "dalsi") << "no remainder goes out later";
}

// The window's thread was held (a slow paint, a busy machine) past the moment the next
// part of the text was due: going offline then ends the text, and nothing of its sending
// runs after.
TEST_F(Conversation, GoingOfflineWhenTheNextPartIsOverdueEndsTheTextOnce)
{
    GoOnline();
    Paste(QString::fromStdString(Letters(60000)));  // nobody reads: it keeps going out
    ClickSend();
    ASSERT_TRUE(form.Edit1->isReadOnly());
    std::this_thread::sleep_for(400ms);
    ClickConnectionBox();
    QTest::qWait(600);
    EXPECT_FALSE(serial::IsOnline());
    EXPECT_FALSE(form.Edit1->isReadOnly());
    EXPECT_TRUE(Log().empty());
    EXPECT_TRUE(boxes.Seen().empty());
}

// The other end reads late: a text taken at once is logged as sent while its bytes still
// wait in the line. However the next text ends, those bytes all arrive, on a
// pseudo-terminal and through a bridge.
TEST_F(Conversation, ATextLoggedAsSentArrivesWholeHoweverTheNextOneEnds)
{
    enum class End { Stall, Uncheck, Close };
    struct Case {
        const char* name;
        End end;
        bool bridged;
    };
    const std::string first = Letters(8000);
    const std::string second = Digits(64000);  // more than the line holds, a bridge's too
    for (const Case& c : {Case{"stalled", End::Stall, false}, Case{"unchecked", End::Uncheck, false},
                          Case{"closed", End::Close, false}, Case{"stalled on a bridge", End::Stall, true},
                          Case{"unchecked on a bridge", End::Uncheck, true}}) {
        std::optional<BridgedPort> bridged;
        if (c.bridged)
            bridged.emplace(line);
        form.show();
        GoOnline();
        LineRateReader otherStation(line, first.size() + second.size());
        Paste(QString::fromStdString(first));
        ClickSend();
        const Lines logged = Log();
        ASSERT_TRUE(!logged.empty() && logged.back() == "My: " + first) << c.name << ": taken at once";
        std::string received;
        if (c.end == End::Stall)
            received = otherStation.Finish(0ms);  // the other end stops reading

        const std::size_t boxesBefore = boxes.Seen().size();
        testing::internal::CaptureStderr();
        Paste(QString::fromStdString(second));
        ClickSend();
        ASSERT_TRUE(form.Edit1->isReadOnly()) << c.name << ": still going out";
        if (c.end == End::Stall) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return boxes.Seen().size() > boxesBefore; }, 35000)) << c.name;
            EXPECT_EQ(boxes.Seen().back().text, kNotSentMessage) << c.name;
        } else {
            QTest::qWait(300);
            c.end == End::Uncheck ? ClickConnectionBox() : static_cast<void>(form.close());
            EXPECT_FALSE(serial::IsOnline()) << c.name;
        }
        const long handedOver = HandedOver(testing::internal::GetCapturedStderr());
        received += c.end == End::Stall ? line.ReceiveFor(1s) : otherStation.Finish(1s);

        EXPECT_EQ(Log(), logged) << c.name << ": the second is not logged";
        ASSERT_GE(handedOver, 0) << c.name;
        EXPECT_TRUE(received == first + second.substr(0, static_cast<std::size_t>(handedOver)))
            << c.name << ": " << received.size() << " bytes arrived of " << first.size() << " + " << handedOver;
        if (serial::IsOnline())
            ClickConnectionBox();
    }
}

// A bridge reads the line late and in steps seconds apart, longer than the bound on a line
// that shows nothing: the text still goes out whole, and is logged.
TEST_F(Conversation, ALineReadInSlowStepsIsNotCalledStalled)
{
    struct Case {
        const char* name;
        bool bridged;
        std::size_t size;  // just over what the line holds
    };
    for (const Case& c : {Case{"a pseudo-terminal", false, 24000}, Case{"a socat bridge", true, 48000}}) {
        std::optional<BridgedPort> bridged;
        if (c.bridged)
            bridged.emplace(line);
        GoOnline();
        const std::string bytes = Letters(c.size);
        Paste(QString::fromStdString(bytes));
        const std::size_t logged = Log().size();
        PacedReader otherStation(line, bytes.size(), 4096, 4s);  // 4 KB every 4 s
        ClickSend();
        EXPECT_TRUE(QTest::qWaitFor([&] { return Log().size() > logged || !boxes.Seen().empty(); }, 60000))
            << c.name;
        EXPECT_TRUE(boxes.Seen().empty()) << c.name << ": no \"Neodeslano...\"";
        EXPECT_TRUE(Log().size() == logged + 1 && Log().back() == "My: " + bytes) << c.name;
        const std::string received = otherStation.Finish(3s);
        EXPECT_TRUE(received == bytes) << c.name << ": " << received.size() << " bytes arrived";
        ClickConnectionBox();
    }
}

TEST_F(Conversation, GoingOfflineEndsALongTextQuietly)
{
    struct Case {
        const char* name;
        std::function<void()> goOffline;
    };
    const Case cases[] = {{"unchecking the box", [this] { ClickConnectionBox(); }},
                          {"closing the window", [this] { form.close(); }}};
    const std::string bytes = Letters(kLongText);
    for (const Case& c : cases) {
        form.show();
        GoOnline();
        Paste(QString::fromStdString(bytes));
        LineRateReader otherStation(line, bytes.size());
        ClickSend();
        ASSERT_TRUE(form.Edit1->isReadOnly()) << c.name << ": still going out";
        QTest::qWait(300);

        c.goOffline();
        EXPECT_FALSE(serial::IsOnline()) << c.name;
        EXPECT_FALSE(form.CheckBox1->Checked()) << c.name;
        EXPECT_EQ(form.CheckBox1->Caption(), kOffline) << c.name;
        EXPECT_EQ(form.Edit1->text().toStdString(), bytes) << c.name;
        EXPECT_FALSE(form.Edit1->isReadOnly()) << c.name;
        EXPECT_TRUE(form.Button2->isEnabled()) << c.name;
        QTest::qWait(300);
        EXPECT_TRUE(Log().empty()) << c.name;
        EXPECT_TRUE(boxes.Seen().empty()) << c.name << ": the user chose it, no message";
        EXPECT_FALSE(line.SlaveIsExclusive()) << c.name << ": the port is free";
        EXPECT_LT(otherStation.Finish(1s).size(), bytes.size()) << c.name << ": the rest was discarded";
    }
}

// Going offline and closing the window end within a bound whatever the line does: the other
// end reads nothing, after a text the line took whole and while one goes out, on a
// pseudo-terminal and through a bridge. (A serial port's driver gets at most 2 s without
// progress to send what it holds; these count nothing and get none.)
TEST_F(Conversation, GoingOfflineNeverWaitsForALineThatTakesNothing)
{
    constexpr auto kBound = 3s;
    struct Case {
        const char* name;
        bool bridged;
        std::size_t size;
        bool closing;
    };
    const Case cases[] = {
        {"a text taken whole, unchecked", false, 4000, false},
        {"a text going out, unchecked", false, 64000, false},
        {"a text going out, closed", false, 64000, true},
        {"a text taken whole through a bridge, unchecked", true, 4000, false},
        {"a text going out through a bridge, closed", true, 200000, true},
    };
    for (const Case& c : cases) {
        std::optional<BridgedPort> bridged;
        if (c.bridged)
            bridged.emplace(line);
        form.show();
        GoOnline();
        Paste(QString::fromStdString(Letters(c.size)));
        ClickSend();
        QTest::qWait(300);
        const auto started = std::chrono::steady_clock::now();
        c.closing ? static_cast<void>(form.close()) : ClickConnectionBox();
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_FALSE(serial::IsOnline()) << c.name;
        EXPECT_LT(took, kBound) << c.name;
        EXPECT_FALSE(line.SlaveIsExclusive()) << c.name << ": the port is free";
        line.ReceiveFor(100ms);
    }
}

TEST_F(Conversation, ALostLineShowsOfflineAndComesBackByItself)
{
    NamedDevice named;
    const std::string& name = named.name;
    named.PlugIn();
    GoOnline();

    named.Unplug();
    testing::internal::CaptureStderr();
    Tick();
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string lost = "COM1: lost " + name + " (Input/output error); waiting for it to come back";
    EXPECT_EQ(said.substr(0, said.find('\n')), lost);
    EXPECT_EQ(form.CheckBox1->Caption(), kOffline);
    EXPECT_TRUE(form.CheckBox1->Checked());
    EXPECT_EQ(form.CheckBox1->toolTip().toStdString(), lost);
    Type("haloo");
    ClickSend();
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen().back().text, kOfflineMessage);
    Tick();
    EXPECT_TRUE(Log().empty());

    named.PlugIn();
    testing::internal::CaptureStderr();
    Tick();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(form.CheckBox1->Caption(), kOnline) << "back by itself";
    EXPECT_EQ(form.CheckBox1->toolTip(), "");
    PressEnter();
    EXPECT_EQ(named.device->Receive(5), "haloo");
    ASSERT_TRUE(named.device->SendAndWait("slysim"));
    Tick();
    EXPECT_EQ(Log(), (Lines{"My: haloo", "On: slysim"}));

    // Unchecking the box while it waits ends the waiting.
    named.Unplug();
    testing::internal::CaptureStderr();
    Tick();
    ClickConnectionBox();
    named.PlugIn();
    Tick();
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(form.CheckBox1->Checked());
    EXPECT_EQ(form.CheckBox1->Caption(), kOffline);
    EXPECT_EQ(form.CheckBox1->toolTip(), "");
    EXPECT_FALSE(named.device->SlaveIsExclusive()) << "no more attempts";
}

TEST_F(Conversation, ALineLostDuringASendEndsItNotSentWhateverComesAfter)
{
    NamedDevice named;
    const std::string& name = named.name;
    named.PlugIn();
    GoOnline();
    const std::string bytes = Letters(60000);  // more than the line holds; nobody reads
    Paste(QString::fromStdString(bytes));
    ClickSend();
    ASSERT_TRUE(form.Edit1->isReadOnly()) << "still going out";

    named.Unplug();
    testing::internal::CaptureStderr();
    Tick();  // finds the line gone
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string lost = "COM1: lost " + name + " (Input/output error); waiting for it to come back";
    EXPECT_NE(said.find(lost), std::string::npos) << said;
    ASSERT_EQ(boxes.Seen().size(), 1u) << "the send ended with the line";
    EXPECT_EQ(boxes.Seen().back().text, kNotSentMessage);
    EXPECT_EQ(form.CheckBox1->toolTip().toStdString(), lost) << "the hint says why";
    EXPECT_FALSE(form.Edit1->isReadOnly());
    EXPECT_EQ(form.Edit1->text().toStdString(), bytes) << "the text stays to be sent again";

    named.PlugIn();  // back before the next hand-over
    testing::internal::CaptureStderr();
    Tick();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(form.CheckBox1->Caption(), kOnline);
    QTest::qWait(700);  // hand-overs would have come
    EXPECT_TRUE(Log().empty()) << "never logged as sent";
    EXPECT_EQ(named.device->ReceiveFor(300ms), "") << "nothing of it goes to the new line";
}

// The four actions on the real window, against a pseudo-terminal as the other station.
// Ticks of the receive poll are the test's own, so each one is where the test says.

#include "message_boxes.h"
#include "pty_pair.h"
#include "scoped_env.h"
#include "serial/serial_link.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

const char* const kOfflineMessage = "Sorry, ale ses offline!";
const char* const kNotOpenedMessage = "Neotevreno...";
const char* const kNotSentMessage = "Neodeslano...";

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

    void ClickConnectionBox() { QTest::mouseClick(form.CheckBox1, Qt::LeftButton); }

    void GoOnline()
    {
        ClickConnectionBox();
        ASSERT_EQ(form.CheckBox1->Caption(), "Online");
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

    void PressEnter() { QTest::keyClick(form.Edit1, Qt::Key_Return); }
    void ClickSend() { QTest::mouseClick(form.Button2, Qt::LeftButton); }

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
            EXPECT_EQ(form.CheckBox1->Caption(), "Offline") << c.name;
            EXPECT_FALSE(serial::IsOnline()) << c.name;

            const std::size_t shown = boxes.Seen().size();
            ClickConnectionBox();
            EXPECT_FALSE(form.CheckBox1->Checked()) << c.name;
            EXPECT_EQ(form.CheckBox1->Caption(), "Offline") << c.name;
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
    OtherStationSends("waiting");
    for (int i = 0; i < 3; ++i)
        Tick();
    EXPECT_TRUE(Log().empty());
    EXPECT_TRUE(line.WaitUntilQueued(7, 0ms)) << "the bytes are still in the port's queue";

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
    otherStation.join();
    EXPECT_EQ(received, text.toStdString());
    EXPECT_EQ(Log(), Lines{"My: " + text.toStdString()});
}

TEST_F(Conversation, ASendOnALineThatTakesNothingFailsWithinSecondsAndKeepsTheText)
{
    GoOnline();
    const QString text(40000, 'x');  // more than the line holds when nobody reads it
    Paste(text);
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    ClickSend();
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string said = testing::internal::GetCapturedStderr();  // Qt may add its own lines
    EXPECT_EQ(said.substr(0, said.find('\n') + 1),
              "COM1: cannot write to " + line.SlavePath() + ": the line took no byte for 3 s\n");
    EXPECT_LT(took, 10s) << "the window's thread is free again";
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen().back().text, kNotSentMessage);
    EXPECT_EQ(form.Edit1->text(), text);
    EXPECT_TRUE(Log().empty()) << "nothing is logged as sent";
    EXPECT_TRUE(serial::IsOnline()) << "the user may try again";
}

TEST_F(Conversation, ALongTextGoesOutWholeAtTheLinesRateAndIsLoggedOnce)
{
    GoOnline();
    std::string bytes(20000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>('a' + i * 7 % 26);
    Paste(QString::fromStdString(bytes));

    std::atomic<bool> sending{true};
    std::string received;
    std::thread otherStation([&] {  // reads 96 bytes every 50 ms: 1920 a second
        auto next = std::chrono::steady_clock::now();
        while (sending && received.size() < bytes.size()) {
            received += line.Receive(96, 50ms);
            std::this_thread::sleep_until(next += 50ms);
        }
        received += line.Receive(bytes.size() - received.size(), 5s);
    });
    ClickSend();
    sending = false;
    otherStation.join();
    EXPECT_TRUE(received == bytes) << received.size() << " bytes arrived";
    EXPECT_EQ(Log(), Lines{"My: " + bytes});
    EXPECT_TRUE(boxes.Seen().empty());
}

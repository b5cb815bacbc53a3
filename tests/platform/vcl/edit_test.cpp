// SPDX-License-Identifier: MIT
// The entry field's key-up event: once for each key let go that was pressed in the field,
// however the platform delivers a key held down. And, on a real X server, the field's
// selection as the X selection, pasted with the middle button and read by another program.

#include "platform/vcl/TEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Key {
    QEvent::Type type;
    bool autoRepeat;
};

const Key kPress{QEvent::KeyPress, false};
const Key kRelease{QEvent::KeyRelease, false};
const Key kRepeatedPress{QEvent::KeyPress, true};
const Key kRepeatedRelease{QEvent::KeyRelease, true};

std::vector<Key> Repeated(std::vector<Key> keys, int times)
{
    std::vector<Key> all;
    for (int i = 0; i < times; ++i)
        all.insert(all.end(), keys.begin(), keys.end());
    return all;
}

std::vector<Key> Joined(std::initializer_list<std::vector<Key>> parts)
{
    std::vector<Key> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Counts the key presses that reach a widget.
class KeyPressCounter : public QObject {
public:
    KeyPressCounter(QObject* watched, int& count) : count_(count) { watched->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        count_ += event->type() == QEvent::KeyPress;
        return false;
    }

private:
    int& count_;
};

}  // namespace

TEST(Edit, AKeyLetGoIsOneKeyUpHoweverItsRepeatsCome)
{
    struct Case {
        const char* name;
        std::vector<Key> events;
        int keyUps;
    };
    const Case cases[] = {
        {"pressed and let go", {kPress, kRelease}, 1},
        {"held: repeated presses (detectable repeat)", Joined({{kPress}, Repeated({kPress}, 5), {kRelease}}), 1},
        {"held: repeated presses marked as repeats", Joined({{kPress}, Repeated({kRepeatedPress}, 5), {kRelease}}), 1},
        {"held: release and press pairs marked as repeats",
         Joined({{kPress}, Repeated({kRepeatedRelease, kRepeatedPress}, 5), {kRelease}}), 1},
        {"pressed twice", Repeated({kPress, kRelease}, 2), 2},
        {"let go with no press here", {kRelease}, 0},
    };
    for (const Case& c : cases) {
        TEdit edit;
        edit.show();
        edit.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&edit));
        edit.setFocus();
        std::vector<WORD> keyUps;
        edit.OnKeyUp = [&](TObject*, WORD& key, TShiftState) { keyUps.push_back(key); };
        for (const Key& key : c.events) {
            QKeyEvent event(key.type, Qt::Key_Return, Qt::NoModifier, "\r", key.autoRepeat);
            QApplication::sendEvent(&edit, &event);
        }
        EXPECT_EQ(keyUps, std::vector<WORD>(c.keyUps, VK_RETURN)) << c.name;
    }
}

// On a real X server (the test "edit_test.on_x"), with keys pressed and held through the
// server's own input, as a keyboard does.
TEST(EditOnX, AKeyAlreadyDownAsTheFocusComesIsNotPressedInTheField)
{
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs an X server";
    auto xdotool = [](const std::string& arguments) { ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0); };
    ASSERT_EQ(std::system("xset r on"), 0);  // the server repeats a held key

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* other = new QLineEdit;
    auto* edit = new TEdit;
    layout->addWidget(other);
    layout->addWidget(edit);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    int keyUps = 0;
    edit->OnKeyUp = [&](TObject*, WORD&, TShiftState) { ++keyUps; };
    int pressesInTheField = 0;
    KeyPressCounter counter(edit, pressesInTheField);

    // Pressed in another control, held as the focus moves to the field.
    other->setFocus();
    QTest::qWait(100);
    xdotool("keydown Return");
    QTest::qWait(200);
    edit->setFocus();
    QTest::qWait(1500);
    xdotool("keyup Return");
    QTest::qWait(300);
    EXPECT_GT(pressesInTheField, 10) << "its repeats reached the field";
    EXPECT_EQ(keyUps, 0);

    // Pressed in the field: once, however long it is held.
    xdotool("key Return");
    QTest::qWait(300);
    EXPECT_EQ(keyUps, 1);
    xdotool("keydown Return");
    QTest::qWait(1500);
    xdotool("keyup Return");
    QTest::qWait(300);
    EXPECT_EQ(keyUps, 2);
}

// The X selection: what is selected in the field is the selection other programs paste
// with the middle button, and a middle click in the field pastes it there.
TEST(EditOnX, TheSelectionIsTheXSelectionAndAMiddleClickPastesIt)
{
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs an X server";
    auto xdotool = [](const std::string& arguments) { ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0); };

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* from = new TEdit;
    auto* to = new TEdit;
    layout->addWidget(from);
    layout->addWidget(to);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    from->setText("ahoj svete");
    from->setFocus();
    QTest::qWait(100);

    xdotool("key Home ctrl+shift+Right");
    ASSERT_TRUE(QTest::qWaitFor([&] { return from->selectedText() == "ahoj "; }, 3000));
    EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Selection), "ahoj ");

    const QPoint middle = to->mapToGlobal(to->rect().center());
    xdotool("mousemove " + std::to_string(middle.x()) + " " + std::to_string(middle.y()) + " click 2");
    EXPECT_TRUE(QTest::qWaitFor([&] { return to->text() == "ahoj "; }, 3000)) << to->text().toStdString();
    EXPECT_EQ(from->text(), "ahoj svete");
}

// Another program reads the field's selection from the field itself, as it is when asked
// (the X selection holds no copy of it): as from Qt's line edit, the text selected, after
// the caret left it, and after edits before or after it. An edit into it gives the X
// selection up, where Qt's line edit keeps offering a copy (a difference the README lists).
TEST(EditOnX, AnotherProgramReadsTheSelectionAsFromQtsLineEdit)
{
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs an X server";
    // What xclip reads of the X selection; nothing when no program offers one. The field
    // answers xclip from this event loop, which runs while it waits.
    auto readByXclip = []() -> std::optional<QString> {
        QProcess xclip;
        xclip.start("xclip", {"-o", "-selection", "primary"});
        EXPECT_TRUE(QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 5000));
        if (xclip.exitStatus() != QProcess::NormalExit || xclip.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(xclip.readAllStandardOutput());
    };
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    };
    const Key selectWord{Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier};
    const Key undo{Qt::Key_Z, Qt::ControlModifier};
    const QString text = QStringLiteral("čau světe, ahoj");
    const QString firstWord = text.left(4);
    struct Case {
        const char* name;
        std::vector<Key> keys;  // from the caret at the start
        std::optional<QString> read;
        bool asQt = true;  // else Qt's line edit still gives what was selected
    };
    const Case cases[] = {
        {"the first word selected", {selectWord}, firstWord},
        {"selected, End", {selectWord, {Qt::Key_End}}, firstWord},
        {"selected, End, typed", {selectWord, {Qt::Key_End}, {Qt::Key_X}}, firstWord},
        {"selected, Home, typed before it", {selectWord, {Qt::Key_Home}, {Qt::Key_X}}, firstWord},
        {"all selected, End, typed", {{Qt::Key_A, Qt::ControlModifier}, {Qt::Key_End}, {Qt::Key_X}}, text},
        {"typed, selected after it, the typing undone", {{Qt::Key_X}, selectWord, undo}, firstWord},
        // The undo selects what it gives back, which is offered as any selection is.
        {"selected, typed over, undone", {selectWord, {Qt::Key_X}, undo}, firstWord},
        {"selected, typed over", {selectWord, {Qt::Key_X}}, std::nullopt, false},
        {"selected, Right, BackSpace into it", {selectWord, {Qt::Key_Right}, {Qt::Key_Backspace}}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        TEdit field;
        QLineEdit qt;
        for (QWidget* control : std::initializer_list<QWidget*>{&qt, &field}) {
            QGuiApplication::clipboard()->clear(QClipboard::Selection);
            if (control == &field)
                field.setText(text);
            else
                qt.setText(text);
            QTest::keyClick(control, Qt::Key_Home);
            for (const Key& k : c.keys)
                QTest::keyClick(control, k.key, k.modifiers);
            const std::optional<QString> read = readByXclip();
            if (control == &field)
                EXPECT_EQ(read, c.read) << c.name;
            else if (c.asQt)
                EXPECT_EQ(read, c.read) << c.name << ", Qt's line edit";
            else
                EXPECT_EQ(read, firstWord) << c.name << ", Qt's line edit";
        }
    }
    // Once the field is gone, so is what it offered.
    {
        TEdit field;
        field.setText(text);
        QTest::keyClick(&field, Qt::Key_Home);
        QTest::keyClick(&field, selectWord.key, selectWord.modifiers);
        ASSERT_EQ(readByXclip(), firstWord);
    }
    EXPECT_EQ(readByXclip(), std::nullopt) << "after the field went";
}

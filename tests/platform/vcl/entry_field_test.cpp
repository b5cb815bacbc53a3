// SPDX-License-Identifier: MIT
// The entry field as a user edits it: the same keys on the field and on Qt's own line edit
// give the same text, caret and selection, with a short text, one of a megabyte, clusters
// and text running right to left, on a desktop's X server; drops and drags, there and
// handed over as events; what assistive tools read of it and are told; text composed by an
// input method or typed by an auto-type tool; a short text drawn where Qt's line edit draws
// it, and the part of a long text drawn where the caret is.

#include "platform/vcl/TEdit.h"

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QImage>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace {

const QString kShort = QStringLiteral("Ahoj, jak se máš? foo-bar (baz)  x.y/z čau");
// Characters that are one on the screen but several in the text: flags, emoji joined and
// with a skin tone, a keycap, Hangul written in jamo, accents and Devanagari conjuncts.
const QString kClusters = QStringLiteral("a🇨🇿🇸🇰b👨‍👩‍👧c👍🏽d1️⃣e\u1112\u1161\u11ABf"
                                         "e\u0301\u0323g\u0915\u094D\u0937\u093Fh");
const QString kRightToLeft = QStringLiteral("שלום עולם, מה שלומך?");
const QString kBothWays = QStringLiteral("abc שלום 123 עולם def");

QString Megabyte()
{
    QString text;
    while (text.size() < 1'000'000)
        text += kShort + u' ';
    return text;
}

// A key as the keyboard gives it; `text` when it types something other than its own letter.
struct Key {
    int key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    QString text = {};
};

const Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
const Qt::KeyboardModifiers kShift = Qt::ShiftModifier;

struct Operation {
    const char* name;
    std::vector<Key> keys;
    // Where the field differs from Qt's line edit on purpose, as the README says: after a
    // redo, the text is Qt's, and the caret is right after what the redo changed, nothing
    // selected.
    bool ownRedoCaret = false;
};

const Operation kOperations[] = {
    {"type", {{Qt::Key_X}, {Qt::Key_Y}}},
    {"BackSpace", {{Qt::Key_Backspace}, {Qt::Key_Backspace}}},
    {"Delete", {{Qt::Key_Delete}, {Qt::Key_Delete}}},
    {"Home, End", {{Qt::Key_Home}, {Qt::Key_End}, {Qt::Key_Home}}},
    {"arrows", {{Qt::Key_Left}, {Qt::Key_Left}, {Qt::Key_Right}}},
    {"Right three times", {{Qt::Key_Right}, {Qt::Key_Right}, {Qt::Key_Right}}},
    {"Left three times", {{Qt::Key_Left}, {Qt::Key_Left}, {Qt::Key_Left}}},
    {"word moves", {{Qt::Key_Left, kCtrl}, {Qt::Key_Left, kCtrl}, {Qt::Key_Left, kCtrl}, {Qt::Key_Right, kCtrl}, {Qt::Key_Right, kCtrl}}},
    {"select by characters, type over", {{Qt::Key_Left, kShift}, {Qt::Key_Left, kShift}, {Qt::Key_Q}}},
    {"select forward by characters, delete", {{Qt::Key_Right, kShift}, {Qt::Key_Right, kShift}, {Qt::Key_Delete}}},
    {"select by words, delete", {{Qt::Key_Left, kCtrl | kShift}, {Qt::Key_Left, kCtrl | kShift}, {Qt::Key_Backspace}}},
    {"select to the end, type over", {{Qt::Key_End, kShift}, {Qt::Key_W}}},
    {"select all, delete", {{Qt::Key_A, kCtrl}, {Qt::Key_Delete}}},
    // More of the text selected than not: what goes stays in the old text, which an undo
    // takes back.
    {"select to the end, type over, undo, redo", {{Qt::Key_End, kShift}, {Qt::Key_Q}, {Qt::Key_Z, kCtrl}, {Qt::Key_Z, kCtrl | kShift}}, true},
    {"select to the start, delete, undo, type", {{Qt::Key_Home, kShift}, {Qt::Key_Delete}, {Qt::Key_Z, kCtrl}, {Qt::Key_W}}},
    {"select to the start, delete, undo, redo", {{Qt::Key_Home, kShift}, {Qt::Key_Delete}, {Qt::Key_Z, kCtrl}, {Qt::Key_Z, kCtrl | kShift}}, true},
    {"delete words", {{Qt::Key_Backspace, kCtrl}, {Qt::Key_Delete, kCtrl}}},
    // An arrow with a selection: the selection goes, the caret to its start or end.
    {"select forward, Left", {{Qt::Key_Right, kShift}, {Qt::Key_Right, kShift}, {Qt::Key_Left}}},
    {"select forward, Right", {{Qt::Key_Right, kShift}, {Qt::Key_Right, kShift}, {Qt::Key_Right}}},
    {"select back, Left", {{Qt::Key_Left, kShift}, {Qt::Key_Left, kShift}, {Qt::Key_Left}}},
    {"select back, Right", {{Qt::Key_Left, kShift}, {Qt::Key_Left, kShift}, {Qt::Key_Right}}},
    {"select words forward, Left", {{Qt::Key_Right, kCtrl | kShift}, {Qt::Key_Right, kCtrl | kShift}, {Qt::Key_Left}}},
    {"select to the start, Right", {{Qt::Key_Home, kShift}, {Qt::Key_Right}}},
    {"select all, Left, Right", {{Qt::Key_A, kCtrl}, {Qt::Key_Left}, {Qt::Key_A, kCtrl}, {Qt::Key_Right}}},
    // Undo and redo, in the steps Qt's line edit takes.
    {"type, undo", {{Qt::Key_A}, {Qt::Key_B}, {Qt::Key_C}, {Qt::Key_Z, kCtrl}}},
    {"type, move, type, undo twice", {{Qt::Key_A}, {Qt::Key_Left}, {Qt::Key_B}, {Qt::Key_Z, kCtrl}, {Qt::Key_Z, kCtrl}}},
    {"delete, undo, redo", {{Qt::Key_Backspace}, {Qt::Key_Backspace}, {Qt::Key_Z, kCtrl}, {Qt::Key_Z, kCtrl | kShift}}},
    {"type, BackSpace, undo twice", {{Qt::Key_A}, {Qt::Key_H}, {Qt::Key_O}, {Qt::Key_J}, {Qt::Key_Backspace}, {Qt::Key_Z, kCtrl}, {Qt::Key_Z, kCtrl}}},
    {"type, BackSpace, undo, type, undo", {{Qt::Key_A}, {Qt::Key_B}, {Qt::Key_Backspace}, {Qt::Key_Z, kCtrl}, {Qt::Key_C}, {Qt::Key_Z, kCtrl}}},
    {"BackSpace, Delete, type, undo three times", {{Qt::Key_Backspace}, {Qt::Key_Delete}, {Qt::Key_X}, {Qt::Key_Z, kCtrl}, {Qt::Key_Z, kCtrl}, {Qt::Key_Z, kCtrl}}},
    {"type over a selection, BackSpace, undo twice", {{Qt::Key_Left, kShift}, {Qt::Key_X}, {Qt::Key_Y}, {Qt::Key_Backspace}, {Qt::Key_Z, kCtrl}, {Qt::Key_Z, kCtrl}}},
    {"delete a selection, type, undo", {{Qt::Key_Right, kShift}, {Qt::Key_Delete}, {Qt::Key_X}, {Qt::Key_Z, kCtrl}}},
    // (Letters none of the texts has, so that where a redo put them back is plain.)
    {"type, move, type, undo twice, redo twice", {{Qt::Key_Q}, {Qt::Key_Left}, {Qt::Key_W}, {Qt::Key_Z, kCtrl}, {Qt::Key_Z, kCtrl}, {Qt::Key_Z, kCtrl | kShift}, {Qt::Key_Z, kCtrl | kShift}},
     true},
    {"type, End, type, undo", {{Qt::Key_A}, {Qt::Key_End}, {Qt::Key_B}, {Qt::Key_Z, kCtrl}}},
    // The clipboard.
    {"cut, move, paste", {{Qt::Key_Left, kCtrl | kShift}, {Qt::Key_X, kCtrl}, {Qt::Key_Home}, {Qt::Key_V, kCtrl}}},
    {"copy, paste twice, undo", {{Qt::Key_Right, kCtrl | kShift}, {Qt::Key_C, kCtrl}, {Qt::Key_End}, {Qt::Key_V, kCtrl}, {Qt::Key_V, kCtrl}, {Qt::Key_Z, kCtrl}}},
    {"cut by Shift+Delete, paste by Shift+Insert, undo twice", {{Qt::Key_Left, kShift}, {Qt::Key_Left, kShift}, {Qt::Key_Delete, kShift}, {Qt::Key_Home}, {Qt::Key_Insert, kShift}, {Qt::Key_Z, kCtrl}, {Qt::Key_Z, kCtrl}}},
    {"copy by Ctrl+Insert, paste over a selection, undo", {{Qt::Key_Right, kShift}, {Qt::Key_Insert, kCtrl}, {Qt::Key_Right}, {Qt::Key_Right, kShift}, {Qt::Key_V, kCtrl}, {Qt::Key_Z, kCtrl}}},
    {"paste, type, undo twice", {{Qt::Key_V, kCtrl}, {Qt::Key_X}, {Qt::Key_Z, kCtrl}, {Qt::Key_Z, kCtrl}}},
    // Keys that type characters beyond the Basic Multilingual Plane, as a layout or an
    // auto-type tool gives them: the key's code is the character's.
    {"type beyond the BMP", {{0x1F600, {}, QStringLiteral("😀")}, {0x1D49C, kShift, QStringLiteral("𝒜")}, {Qt::Key_Backspace}, {Qt::Key_Z, kCtrl}}},
    {"type a flag, move over it", {{0x1F1E8, {}, QStringLiteral("🇨🇿")}, {Qt::Key_Left}, {Qt::Key_Right, kShift}}},
};

struct State {
    QString text;
    int caret;
    int selectionStart;
    int selectionLength;

    bool operator==(const State&) const = default;
};

template <typename Field>
State StateOf(const Field& field)
{
    return {field.text(), field.cursorPosition(), field.selectionStart(), static_cast<int>(field.selectedText().size())};
}

std::string Describe(const State& s)
{
    const QString around = s.text.mid(std::max(0, s.caret - 12), 24);
    return "size " + std::to_string(s.text.size()) + ", caret " + std::to_string(s.caret) + " (\"" + around.toStdString() +
           "\"), selection " + std::to_string(s.selectionStart) + "+" + std::to_string(s.selectionLength);
}

void Press(QWidget& field, const Key& key)
{
    if (key.text.isEmpty())
        QTest::keyClick(&field, Qt::Key(key.key), key.modifiers);
    else
        QTest::sendKeyEvent(QTest::Click, &field, Qt::Key(key.key), key.text, key.modifiers);
}

// Where a text changed into another ends in the other: before the part both end with
// (the change's place is plain when what came in is found next to none of its like).
int EndOfChange(const QString& before, const QString& after)
{
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype same = 0;
    while (same < shorter && before[same] == after[same])
        ++same;
    qsizetype sameEnd = 0;
    while (sameEnd < shorter - same && before[before.size() - 1 - sameEnd] == after[after.size() - 1 - sameEnd])
        ++sameEnd;
    return static_cast<int>(after.size() - sameEnd);
}

// Every caret position of a text but those between the halves of a surrogate pair.
std::vector<int> EveryPosition(const QString& text)
{
    std::vector<int> positions;
    for (int i = 0; i <= text.size(); ++i)
        if (i == 0 || i == text.size() || !text[i].isLowSurrogate())
            positions.push_back(i);
    return positions;
}

}  // namespace

// On a desktop's X server, where Qt's line edit takes the desktop's keys (an arrow with a
// selection collapses it, as Linux desktops' fields do; Qt's offscreen platform gives it
// Windows' keys instead).
TEST(EntryFieldOnX, EditsAsQtsLineEdit)
{
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs an X server";
    struct Text {
        const char* name;
        QString text;
        std::vector<int> carets;
    };
    const QString megabyte = Megabyte();
    const Text texts[] = {
        {"short", kShort, {0, 5, 20, static_cast<int>(kShort.size())}},
        {"1 MB", megabyte, {500'003}},
        {"clusters", kClusters, EveryPosition(kClusters)},
        {"right to left", kRightToLeft, {0, 4, 10, static_cast<int>(kRightToLeft.size())}},
        {"both ways", kBothWays, {0, 2, 6, 11, 15, static_cast<int>(kBothWays.size())}},
    };
    int rows = 0, differing = 0;
    for (const Text& t : texts) {
        for (int caret : t.carets) {
            for (const Operation& operation : kOperations) {
                QApplication::clipboard()->setText(QStringLiteral("schránka"));
                TEdit field;
                QLineEdit qt;
                qt.setMaxLength(std::numeric_limits<int>::max());
                field.setText(t.text);
                qt.setText(t.text);
                field.setCursorPosition(caret);
                qt.setCursorPosition(caret);
                ++rows;
                for (std::size_t i = 0; i < operation.keys.size(); ++i) {
                    const QString before = field.text();
                    Press(field, operation.keys[i]);
                    Press(qt, operation.keys[i]);
                    const State mine = StateOf(field);
                    State expected = StateOf(qt);
                    const bool redo = operation.keys[i].key == Qt::Key_Z && operation.keys[i].modifiers == (kCtrl | kShift);
                    if (redo && operation.ownRedoCaret)
                        expected = {expected.text, EndOfChange(before, expected.text), -1, 0};
                    EXPECT_EQ(mine, expected) << t.name << " text, caret at " << caret << ", " << operation.name
                                              << ", key " << i + 1 << ":\n  field:     " << Describe(mine)
                                              << "\n  line edit: " << Describe(expected);
                    if (mine != expected) {
                        ++differing;
                        break;
                    }
                }
            }
        }
    }
    RecordProperty("rows", rows);
    RecordProperty("differing", differing);
    std::printf("%d of %d rows differ from Qt's line edit\n", differing, rows);
}

TEST(EntryField, AssistiveToolsReadTheWholeTextCaretAndSelection)
{
    const QString megabyte = Megabyte();
    for (const QString& text : {kShort, megabyte}) {
        TEdit field;
        field.setAccessibleName("Message");
        field.resize(300, 30);
        field.show();
        field.setText(text);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&field);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::EditableText);
        EXPECT_EQ(accessible->text(QAccessible::Name), "Message");
        EXPECT_TRUE(accessible->state().editable);
        QAccessibleTextInterface* reading = accessible->textInterface();
        ASSERT_NE(reading, nullptr);

        EXPECT_EQ(reading->characterCount(), text.size());
        EXPECT_EQ(reading->text(0, reading->characterCount()), text);
        EXPECT_EQ(reading->cursorPosition(), text.size()) << "the caret at the end of a new text";
        EXPECT_EQ(reading->selectionCount(), 0);

        // The field's selection, as the tool reads it; and one the tool makes.
        field.setSelection(6, 3);
        int start = -1, end = -1;
        ASSERT_EQ(reading->selectionCount(), 1);
        reading->selection(0, &start, &end);
        EXPECT_EQ(start, 6);
        EXPECT_EQ(end, 9);
        EXPECT_EQ(reading->text(start, end), "jak");
        reading->setSelection(0, 10, 12);
        EXPECT_EQ(field.selectedText(), "se");
        reading->setCursorPosition(4);
        EXPECT_EQ(field.cursorPosition(), 4);
        EXPECT_FALSE(field.hasSelectedText());

        // Each character of the view is where it is drawn, and found there.
        const QRect character = reading->characterRect(4);
        ASSERT_FALSE(character.isEmpty());
        EXPECT_EQ(reading->offsetAtPoint(character.center()), 4);

        // An edit the tool makes is the user's own: it is undone as one.
        QAccessibleEditableTextInterface* editing = accessible->editableTextInterface();
        ASSERT_NE(editing, nullptr);
        editing->replaceText(0, 4, "Nazdar");
        EXPECT_EQ(field.text().left(8), "Nazdar, ");
        EXPECT_EQ(field.text().size(), text.size() + 2);
        field.undo();
        EXPECT_EQ(field.text(), text);
        field.SetReadOnly(true);
        EXPECT_TRUE(accessible->state().readOnly);
        editing->insertText(0, "no");
        EXPECT_EQ(field.text(), text) << "read-only";
    }
}

TEST(EntryField, TakesComposedTextFromAnInputMethod)
{
    TEdit field;
    field.resize(300, 30);
    field.show();
    field.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
    field.setFocus();
    field.SetText("dobr");

    // A dead key: the accent is shown at the caret, not yet in the text.
    QInputMethodEvent accent(QStringLiteral("´"), {{QInputMethodEvent::Cursor, 1, 1, {}}});
    QApplication::sendEvent(&field, &accent);
    EXPECT_EQ(field.text(), "dobr");
    EXPECT_EQ(field.inputMethodQuery(Qt::ImSurroundingText).toString(), "dobr");
    // Then the letter: the composed letter is committed in place of it.
    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral("é"));
    QApplication::sendEvent(&field, &committed);
    EXPECT_EQ(field.text(), QStringLiteral("dobré"));
    EXPECT_EQ(field.cursorPosition(), 5);

    // A letter committed as a base with its combining mark is one code-page byte.
    QInputMethodEvent decomposed;
    decomposed.setCommitString(QStringLiteral("c\u030C"));
    QApplication::sendEvent(&field, &decomposed);
    EXPECT_EQ(field.Text(), "dobr\xE9\xE8");
    // A commit that replaces what is before the caret (an input method's correction).
    QInputMethodEvent corrected;
    corrected.setCommitString(QStringLiteral("ý"), -3, 3);
    QApplication::sendEvent(&field, &corrected);
    EXPECT_EQ(field.text(), QStringLiteral("dobrý"));
    field.undo();
    EXPECT_EQ(field.text(), QStringLiteral("dobr")) << "the composed letters are typing, undone as one";

    // With a megabyte in the field, an input method is shown the text near the caret only.
    const QString megabyte = Megabyte();
    field.setText(megabyte);
    field.setCursorPosition(500'000);
    const QString surrounding = field.inputMethodQuery(Qt::ImSurroundingText).toString();
    const int caretInIt = field.inputMethodQuery(Qt::ImCursorPosition).toInt();
    EXPECT_LE(surrounding.size(), 1024);
    EXPECT_EQ(surrounding.left(caretInIt), megabyte.mid(500'000 - caretInIt, caretInIt));
    EXPECT_EQ(surrounding.mid(caretInIt), megabyte.mid(500'000, surrounding.size() - caretInIt));

    field.SetReadOnly(true);
    QInputMethodEvent refused;
    refused.setCommitString("x");
    QApplication::sendEvent(&field, &refused);
    EXPECT_EQ(field.text(), megabyte) << "read-only";
}

// What an input method is composing is not left behind: a click or the focus going asks the
// input method to commit it (there is none here to do so, so it goes, as from Qt's line
// edit), and a text the program replaces takes it along.
TEST(EntryField, LeavesNoComposedTextBehind)
{
    struct Case {
        const char* name;
        std::function<void(TEdit&, QWidget& elsewhere)> act;
        bool focused;  // the field has the focus while composing
    };
    const QPoint clicked(30, 15);
    auto click = [&](TEdit& f, QWidget&) {
        QMouseEvent press(QEvent::MouseButtonPress, clicked, f.mapToGlobal(clicked), Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(&f, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, clicked, f.mapToGlobal(clicked), Qt::LeftButton, {}, {});
        QApplication::sendEvent(&f, &release);
    };
    const Case cases[] = {
        {"a click", click, false},
        {"the focus going", [](TEdit&, QWidget& elsewhere) { elsewhere.setFocus(); }, true},
        {"a new text", [](TEdit& f, QWidget&) { f.setText(QStringLiteral("novy")); }, false},
        {"an undo", [](TEdit& f, QWidget&) { f.undo(); }, false},
    };
    for (const Case& c : cases) {
        QWidget window;
        auto* field = new TEdit(&window);
        auto* twin = new TEdit(&window);  // the same, with nothing composed
        auto* other = new QLineEdit(&window);
        twin->move(0, 40);
        other->move(0, 80);
        window.resize(300, 120);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        other->setFocus();
        for (TEdit* f : {field, twin}) {
            f->resize(300, 30);
            f->setText(QStringLiteral("dobry den"));
            f->insert(QStringLiteral("x"));
            f->setCursorPosition(4);
        }
        if (c.focused)
            field->setFocus();
        QInputMethodEvent composing(QStringLiteral("´"), {{QInputMethodEvent::Cursor, 1, 1, {}}});
        QApplication::sendEvent(field, &composing);
        c.act(*field, *other);
        if (!c.focused)
            c.act(*twin, *other);
        EXPECT_FALSE(field->hasFocus()) << c.name;
        EXPECT_EQ(StateOf(*field), StateOf(*twin)) << c.name;
        EXPECT_EQ(field->inputMethodQuery(Qt::ImCursorRectangle), twin->inputMethodQuery(Qt::ImCursorRectangle)) << c.name;
        EXPECT_EQ(field->grab().toImage(), twin->grab().toImage()) << c.name;
    }
}

namespace {

// The field drawn, without the caret (it has no focus).
QImage Drawn(TEdit& field)
{
    return field.grab().toImage();
}

// How many pixels of the text's colour an image has.
int Ink(const QImage& image, const QColor& text)
{
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink += image.pixelColor(x, y) == text;
    return ink;
}

}  // namespace

TEST(EntryField, DrawsThePartOfALongTextWhereTheCaretIs)
{
    const int half = 500'000;
    // Letters at one end and spaces at the other.
    const QString letters(half, u'W'), spaces(half, u' ');
    struct Case {
        const char* name;
        QString text;
        bool inkAtHome;
    };
    const Case cases[] = {{"letters first", letters + spaces, true}, {"spaces first", spaces + letters, false}};
    for (const Case& c : cases) {
        TEdit field;
        field.resize(300, 30);
        const QColor text = field.palette().color(QPalette::Text);
        field.setText(c.text);
        QTest::keyClick(&field, Qt::Key_Home);
        const int inkAtHome = Ink(Drawn(field), text);
        QTest::keyClick(&field, Qt::Key_End);
        const int inkAtEnd = Ink(Drawn(field), text);
        EXPECT_EQ(inkAtHome > 0, c.inkAtHome) << c.name << ": after Home";
        EXPECT_EQ(inkAtEnd > 0, !c.inkAtHome) << c.name << ": after End";
    }

    // After End, the field shows the text's end as a field holding only its end does; after
    // Home, its start.
    const QString text = QStringLiteral("start of a long text ") + QString(half, u'.') + QStringLiteral(" and its end");
    const int shown = 200;
    struct View {
        const char* name;
        Qt::Key key;
        QString alone;
    };
    const View views[] = {{"End", Qt::Key_End, text.right(shown)}, {"Home", Qt::Key_Home, text.left(shown)}};
    for (const View& view : views) {
        TEdit field, alone;
        for (TEdit* f : {&field, &alone})
            f->resize(300, 30);
        field.setText(text);
        alone.setText(view.alone);
        QTest::keyClick(&field, view.key);
        QTest::keyClick(&alone, view.key);
        EXPECT_EQ(Drawn(field), Drawn(alone)) << "after " << view.name;
    }
}

namespace {

template <typename Field>
void Mouse(Field& field, QEvent::Type type, const QPoint& at, Qt::MouseButtons held)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, field.mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(&field, &event);
}

// Presses at one point, drags to another and lets go; or double-clicks at the first.
template <typename Field>
void Drag(Field& field, const QPoint& from, const QPoint& to)
{
    Mouse(field, QEvent::MouseButtonPress, from, Qt::LeftButton);
    Mouse(field, QEvent::MouseMove, to, Qt::LeftButton);
    Mouse(field, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

template <typename Field>
void DoubleClick(Field& field, const QPoint& at)
{
    Mouse(field, QEvent::MouseButtonPress, at, Qt::LeftButton);
    Mouse(field, QEvent::MouseButtonRelease, at, Qt::NoButton);
    Mouse(field, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
    Mouse(field, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

// A double click whose second press is held and dragged to `to` before it is let go.
template <typename Field>
void DoubleClickDrag(Field& field, const QPoint& at, const QPoint& to)
{
    Mouse(field, QEvent::MouseButtonPress, at, Qt::LeftButton);
    Mouse(field, QEvent::MouseButtonRelease, at, Qt::NoButton);
    Mouse(field, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
    Mouse(field, QEvent::MouseMove, to, Qt::LeftButton);
    Mouse(field, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// A triple click, its third press held and dragged to `to`, or let go where it was.
template <typename Field>
void TripleClick(Field& field, const QPoint& at, std::optional<QPoint> to = {})
{
    DoubleClick(field, at);
    Mouse(field, QEvent::MouseButtonPress, at, Qt::LeftButton);
    if (to)
        Mouse(field, QEvent::MouseMove, *to, Qt::LeftButton);
    Mouse(field, QEvent::MouseButtonRelease, to.value_or(at), Qt::NoButton);
}

}  // namespace

TEST(EntryField, SelectsByMouseAsQtsLineEdit)
{
    TEdit field;
    QLineEdit qt;
    for (QWidget* w : std::initializer_list<QWidget*>{&field, &qt})
        w->resize(400, 30);
    field.setText(kShort);
    qt.setText(kShort);
    // Points over the text: the left part of a character's cell, and its right part.
    auto left = [&](int character) { return field.CharacterRect(character).center() - QPoint(2, 0); };
    auto right = [&](int character) { return field.CharacterRect(character).center() + QPoint(2, 0); };
    struct Case {
        const char* name;
        std::function<void(TEdit&)> onField;
        std::function<void(QLineEdit&)> onQt;
    };
    const Case cases[] = {
        {"click before a character", [&](TEdit& f) { Drag(f, left(6), left(6)); }, [&](QLineEdit& q) { Drag(q, left(6), left(6)); }},
        {"click after a character", [&](TEdit& f) { Drag(f, right(6), right(6)); }, [&](QLineEdit& q) { Drag(q, right(6), right(6)); }},
        {"drag forward", [&](TEdit& f) { Drag(f, left(6), right(8)); }, [&](QLineEdit& q) { Drag(q, left(6), right(8)); }},
        {"drag backward", [&](TEdit& f) { Drag(f, right(15), left(10)); }, [&](QLineEdit& q) { Drag(q, right(15), left(10)); }},
        {"double click a word", [&](TEdit& f) { DoubleClick(f, left(7)); }, [&](QLineEdit& q) { DoubleClick(q, left(7)); }},
        {"double click punctuation", [&](TEdit& f) { DoubleClick(f, left(21)); }, [&](QLineEdit& q) { DoubleClick(q, left(21)); }},
        {"double click a space", [&](TEdit& f) { DoubleClick(f, left(31)); }, [&](QLineEdit& q) { DoubleClick(q, left(31)); }},
        {"triple click", [&](TEdit& f) { TripleClick(f, left(7)); }, [&](QLineEdit& q) { TripleClick(q, left(7)); }},
        // Held after a double or a triple click, the selection follows the mouse.
        {"double click, drag forward", [&](TEdit& f) { DoubleClickDrag(f, left(7), right(13)); },
         [&](QLineEdit& q) { DoubleClickDrag(q, left(7), right(13)); }},
        {"double click, drag backward", [&](TEdit& f) { DoubleClickDrag(f, left(14), left(2)); },
         [&](QLineEdit& q) { DoubleClickDrag(q, left(14), left(2)); }},
        {"triple click, drag", [&](TEdit& f) { TripleClick(f, left(7), right(20)); },
         [&](QLineEdit& q) { TripleClick(q, left(7), right(20)); }},
    };
    for (const Case& c : cases) {
        field.setCursorPosition(0);
        qt.setCursorPosition(0);
        c.onField(field);
        c.onQt(qt);
        const State mine = StateOf(field), expected = StateOf(qt);
        EXPECT_EQ(mine.caret, expected.caret) << c.name;
        EXPECT_EQ(mine.selectionStart, expected.selectionStart) << c.name;
        EXPECT_EQ(mine.selectionLength, expected.selectionLength) << c.name;
    }
    EXPECT_EQ(field.text(), kShort);
}

TEST(EntryField, ItsContextMenuOffersWhatCanBeDone)
{
    struct Case {
        const char* name;
        bool selected;
        bool readOnly;
        // Zpet, Znovu, Vyjmout, Kopirovat, Vlozit, Smazat, Vybrat vse
        std::vector<bool> enabled;
    };
    const Case cases[] = {
        {"nothing selected", false, false, {true, false, false, false, true, false, true}},
        {"a word selected", true, false, {true, false, true, true, true, true, true}},
        {"read-only, a word selected", true, true, {false, false, false, true, false, false, true}},
    };
    for (const Case& c : cases) {
        QApplication::clipboard()->setText("schránka");
        TEdit field;
        field.resize(300, 30);
        field.show();
        field.setText("ahoj");
        field.insert(" svete");  // something to undo
        if (c.selected)
            field.setSelection(0, 4);
        field.SetReadOnly(c.readOnly);
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), field.mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(&field, &event);
        auto* menu = field.findChild<QMenu*>();
        ASSERT_NE(menu, nullptr) << c.name;
        std::vector<bool> enabled;
        QAction* paste = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            enabled.push_back(action->isEnabled());
            if (action->text().startsWith("V&lozit"))
                paste = action;
        }
        EXPECT_EQ(enabled, c.enabled) << c.name;
        ASSERT_NE(paste, nullptr);
        paste->trigger();
        const QString expected = c.readOnly ? "ahoj svete" : c.selected ? "schránka svete" : "ahoj sveteschránka";
        EXPECT_EQ(field.text(), expected) << c.name;
        menu->close();
    }
}

// The window's shortcuts do not take the field's keys: those the field acts on and those
// that type, while its text can change; once it is read-only, the keys that would change it
// are the window's again. Keys the field does not take (Enter, Escape) are always the
// window's.
TEST(EntryField, KeepsItsKeysFromTheWindowsShortcuts)
{
    struct Case {
        const char* name;
        Key key;
        bool field;          // the field keeps it while its text can change
        bool whenReadOnly;   // and while it is read-only
    };
    const Case cases[] = {
        {"a letter", {Qt::Key_X}, true, false},
        {"Ctrl+Z", {Qt::Key_Z, kCtrl}, true, false},
        {"Ctrl+V", {Qt::Key_V, kCtrl}, true, false},
        {"Shift+Insert", {Qt::Key_Insert, kShift}, true, false},
        {"Ctrl+BackSpace", {Qt::Key_Backspace, kCtrl}, true, false},
        {"Delete", {Qt::Key_Delete}, true, false},
        {"BackSpace", {Qt::Key_Backspace}, true, false},
        {"Ctrl+C", {Qt::Key_C, kCtrl}, true, true},
        {"Ctrl+A", {Qt::Key_A, kCtrl}, true, true},
        {"Left", {Qt::Key_Left}, true, true},
        {"Shift+End", {Qt::Key_End, kShift}, true, true},
        {"Ctrl+Right", {Qt::Key_Right, kCtrl}, true, true},
        {"Enter", {Qt::Key_Return}, false, false},
        {"Escape", {Qt::Key_Escape}, false, false},
    };
    QWidget window;
    auto* field = new TEdit(&window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    field->setText("ahoj");
    for (const bool readOnly : {false, true}) {
        field->SetReadOnly(readOnly);
        for (const Case& c : cases) {
            const QKeySequence sequence(QKeyCombination(c.key.modifiers, Qt::Key(c.key.key)));
            QShortcut shortcut(sequence, &window);
            bool taken = false;
            QObject::connect(&shortcut, &QShortcut::activated, [&] { taken = true; });
            Press(*field, c.key);
            EXPECT_EQ(taken, !(readOnly ? c.whenReadOnly : c.field)) << c.name << (readOnly ? ", read-only" : "");
        }
    }
}

// A short text sits where Qt's line edit draws it: from the left edge when it runs left to
// right, from the right edge when it runs right to left; and so does the caret.
TEST(EntryField, DrawsAShortTextWhereQtsLineEditDoes)
{
    for (const QString& text : {kShort.left(20), kRightToLeft, kBothWays, QStringLiteral("123 שלום")}) {
        TEdit field;
        QLineEdit qt;
        for (QWidget* w : std::initializer_list<QWidget*>{&field, &qt})
            w->resize(300, 30);
        field.setText(text);
        qt.setText(text);
        EXPECT_EQ(Drawn(field), qt.grab().toImage()) << text.toStdString();
        for (int caret : {0, 3, static_cast<int>(text.size())}) {
            field.setCursorPosition(caret);
            qt.setCursorPosition(caret);
            qt.grab();  // it places its text as it draws it
            EXPECT_EQ(field.inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x(),
                      qt.inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x())
                << text.toStdString() << ", caret at " << caret;
        }
    }
}

// A style sheet's rule written for the field's class as for Qt's line edit (QLineEdit,
// TEdit { ... }) styles both alike: colours, border, padding, font, the selection's colours.
TEST(EntryField, TakesAStyleSheetRuleAsQtsLineEdit)
{
    const char* const rules[] = {
        "color: #b00000; background: #ffffe0",
        "border: 3px solid #0000c0; padding: 2px 7px",
        "font: bold 17px",
        "selection-color: #ffffff; selection-background-color: #008000",
        "border: 1px solid black; border-radius: 4px; padding-left: 12px; color: #303030; font: italic 13px",
    };
    for (const char* rule : rules) {
        qApp->setStyleSheet(QStringLiteral("QLineEdit, TEdit { %1 }").arg(QLatin1String(rule)));
        TEdit field;
        QLineEdit qt;
        for (QWidget* w : std::initializer_list<QWidget*>{&field, &qt})
            w->resize(300, 40);
        field.setText(kShort.left(20));
        qt.setText(kShort.left(20));
        field.setSelection(5, 4);
        qt.setSelection(5, 4);
        EXPECT_EQ(field.sizeHint(), qt.sizeHint()) << rule;
        EXPECT_EQ(Drawn(field), qt.grab().toImage()) << rule;
    }
    qApp->setStyleSheet(QString());
}

namespace {

// Drags text over a field and drops it there, as the window system hands over a drop from
// another program: it enters, moves to the point, and is dropped. Whether it was taken.
bool DropOn(QWidget& field, const QPoint& at, QMimeData* data)
{
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(at, actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&field, &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at, actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&field, &move);
    QDropEvent drop(QPointF(at), actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&field, &drop);
    return drop.isAccepted();
}

}  // namespace

TEST(EntryField, TakesADropAsQtsLineEdit)
{
    struct Case {
        const char* name;
        std::function<void(QMimeData&)> data;
        int at;  // before this character
        bool selected;
        bool readOnly;
    };
    auto text = [](const char* dropped) { return [dropped](QMimeData& d) { d.setText(QString::fromUtf8(dropped)); }; };
    const Case cases[] = {
        {"a word before another", text("moc "), 6, false, false},
        {"a word at the end", text(" nashle"), static_cast<int>(kShort.size()), false, false},
        {"text beside a selection", text("x"), 12, true, false},
        {"text into the selection", text("y"), 2, true, false},
        {"text beyond the BMP", text("😀🇨🇿"), 3, false, false},
        {"onto a read-only field", text("ne"), 6, false, true},
        {"no text, an image", [](QMimeData& d) { d.setImageData(QImage(4, 4, QImage::Format_RGB32)); }, 6, false, false},
    };
    for (const Case& c : cases) {
        TEdit field;
        QLineEdit qt;
        for (QWidget* w : std::initializer_list<QWidget*>{&field, &qt})
            w->resize(600, 30);
        field.setText(kShort);
        qt.setText(kShort);
        if (c.selected) {
            field.setSelection(0, 4);
            qt.setSelection(0, 4);
        }
        field.SetReadOnly(c.readOnly);
        qt.setReadOnly(c.readOnly);
        const QPoint at = c.at < kShort.size() ? field.CharacterRect(c.at).topLeft() + QPoint(1, 5)
                                               : QPoint(field.width() - 8, 15);
        QMimeData forField, forQt;
        c.data(forField);
        c.data(forQt);
        const bool takenByField = DropOn(field, at, &forField), takenByQt = DropOn(qt, at, &forQt);
        EXPECT_EQ(takenByField, takenByQt) << c.name;
        const State mine = StateOf(field), expected = StateOf(qt);
        EXPECT_EQ(mine, expected) << c.name << ":\n  field:     " << Describe(mine) << "\n  line edit: " << Describe(expected);
    }
}

namespace {

// Drags with the mouse through the X server, as a hand does: presses at one point (on the
// screen), moves past the distance that starts a drag, goes to the other and lets go there.
// The X server carries it out beside the event loop, which the caller runs meanwhile.
void DragWithTheMouse(const QPoint& from, const QPoint& to)
{
    auto point = [](const QPoint& p) { return std::to_string(p.x()) + " " + std::to_string(p.y()); };
    const std::string command = "xdotool mousemove " + point(from) + " mousedown 1 sleep 0.2 mousemove " +
                                point(from + QPoint(25, 0)) + " sleep 0.2 mousemove " + point(to) +
                                " sleep 0.3 mousemove " + point(to + QPoint(1, 0)) + " sleep 0.3 mouseup 1 &";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

// A window with two fields one above the other, text selected in the upper one.
struct TwoFields {
    QWidget window;
    QWidget* from;
    QWidget* to;

    TwoFields(QWidget* upper, QWidget* lower) : from(upper), to(lower)
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(from);
        layout->addWidget(to);
        window.resize(400, 100);
        window.show();
        window.activateWindow();
    }
};

struct Dragged {
    State from, to;
};

template <typename From, typename To>
Dragged DragBetween()
{
    auto* from = new From;
    auto* to = new To;
    if constexpr (std::is_same_v<From, QLineEdit>)
        from->setDragEnabled(true);
    TwoFields fields(from, to);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&fields.window));
    from->setText(QStringLiteral("ahoj svete"));
    to->setText(QStringLiteral("nazdar"));
    from->setFocus();
    from->setSelection(0, 4);
    QTest::qWait(100);
    // Into the target before its fourth character, as the field lays it out.
    TEdit measure;
    measure.resize(to->size());
    measure.setText(to->text());
    const QPoint into = measure.CharacterRect(3).topLeft() + QPoint(1, to->height() / 2 - measure.CharacterRect(3).top());
    DragWithTheMouse(from->mapToGlobal(QPoint(6, from->height() / 2)), to->mapToGlobal(into));
    EXPECT_TRUE(QTest::qWaitFor([&] { return to->text() != "nazdar"; }, 5000)) << "nothing dropped";
    QTest::qWait(300);
    return {StateOf(*from), StateOf(*to)};
}

}  // namespace

// A drag from another control (a line edit that gives its selection to drags) drops into
// the field as into Qt's line edit.
TEST(EntryFieldOnX, TakesTextDraggedFromAnotherControl)
{
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs an X server";
    const Dragged mine = DragBetween<QLineEdit, TEdit>(), expected = DragBetween<QLineEdit, QLineEdit>();
    EXPECT_EQ(mine.to.text, QStringLiteral("nazahojdar")) << "dropped before the fourth character";
    EXPECT_EQ(mine.to, expected.to) << "the field:     " << Describe(mine.to) << "\nthe line edit: " << Describe(expected.to);
    EXPECT_EQ(mine.from, expected.from) << "the control dragged from";
}

// The field's selection dragged out to another control, as out of Qt's line edit that gives
// its selection to drags: a copy, the field keeps its text.
TEST(EntryFieldOnX, GivesItsSelectionToADrag)
{
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs an X server";
    const Dragged mine = DragBetween<TEdit, QLineEdit>(), expected = DragBetween<QLineEdit, QLineEdit>();
    EXPECT_EQ(mine.to.text, QStringLiteral("nazahojdar"));
    EXPECT_EQ(mine.to, expected.to) << "dropped: " << Describe(mine.to) << "\nfrom Qt's: " << Describe(expected.to);
    EXPECT_EQ(mine.from, expected.from) << "the field: " << Describe(mine.from) << "\nQt's:      " << Describe(expected.from);
}

// The field's selection dragged within it with the mouse, through the X server: it moves
// there (Qt's line edit drops a copy of it there), and one undo puts it back, selected.
TEST(EntryFieldOnX, MovesItsSelectionDraggedWithinIt)
{
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs an X server";
    const QString text = QStringLiteral("alpha beta, gamma");
    struct Case {
        const char* name;
        int start, length;  // the selection
        int pressed;        // on this character
        int droppedBefore;  // this character, or past the end
        QString moved;
        int movedTo;
    };
    const Case cases[] = {
        {"a word forward", 0, 5, 2, 12, QStringLiteral(" beta, alphagamma"), 7},
        {"a word backward", 11, 6, 13, 0, QStringLiteral(" gammaalpha beta,"), 0},
        {"a word to the end", 6, 4, 7, 17, QStringLiteral("alpha , gammabeta"), 13},
        {"all of it, onto itself", 0, 17, 2, 9, text, 0},
    };
    for (const Case& c : cases) {
        TEdit field;
        field.resize(400, 30);
        field.show();
        field.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
        field.setText(text);
        field.setSelection(c.start, c.length);
        const int height = field.height() / 2;
        const QPoint from(field.CharacterRect(c.pressed).center().x(), height);
        const QPoint to = c.droppedBefore < text.size() ? QPoint(field.CharacterRect(c.droppedBefore).left() + 1, height)
                                                        : QPoint(field.width() - 8, height);
        DragWithTheMouse(field.mapToGlobal(from), field.mapToGlobal(to));
        const State expected{c.moved, c.movedTo + c.length, c.movedTo, c.length};
        (void)QTest::qWaitFor([&] { return StateOf(field) == expected; }, 5000);
        QTest::qWait(700);  // the drag over: nothing more comes
        EXPECT_EQ(StateOf(field), expected) << c.name << ": " << Describe(StateOf(field));
        field.undo();
        const State undone = c.moved == text ? expected : State{text, c.start + c.length, c.start, c.length};
        EXPECT_EQ(StateOf(field), undone) << c.name << ", undone: " << Describe(StateOf(field));
    }
}

// Characters beyond the Basic Multilingual Plane typed by an auto-type tool through the X
// server (it maps each to a spare key for the moment it presses it), as into Qt's line edit.
namespace {

// Keysyms bound to free keycodes of the X server's map for as long as it lives, as a layout
// that has them does. xdotool would bind each to a spare keycode for the moment of its key
// and take it back at once, and a program that reads the map on the change may read it
// taken back already: under load the key then types nothing, in any program.
class BoundKeysyms {
public:
    explicit BoundKeysyms(const std::vector<std::string>& keysyms)
    {
        FILE* map = ::popen("xmodmap -pke", "r");
        char line[512];
        while (map && std::fgets(line, sizeof line, map) && keycodes_.size() < keysyms.size()) {
            int keycode = 0;
            char rest[512] = {};
            if (std::sscanf(line, "keycode %d =%511[^\n]", &keycode, rest) >= 1 &&
                std::string(rest).find_first_not_of(' ') == std::string::npos)
                keycodes_.push_back(keycode);
        }
        if (map)
            ::pclose(map);
        for (std::size_t i = 0; i < keycodes_.size(); ++i)
            Xmodmap("keycode " + std::to_string(keycodes_[i]) + " = " + keysyms[i]);
        bound_ = keycodes_.size() == keysyms.size();
    }
    ~BoundKeysyms()
    {
        for (int keycode : keycodes_)
            Xmodmap("keycode " + std::to_string(keycode) + " =");
    }
    BoundKeysyms(const BoundKeysyms&) = delete;
    BoundKeysyms& operator=(const BoundKeysyms&) = delete;

    bool Bound() const { return bound_; }

private:
    static void Xmodmap(const std::string& expression)
    {
        (void)std::system(("xmodmap -e '" + expression + "'").c_str());
    }

    std::vector<int> keycodes_;
    bool bound_ = false;
};

}  // namespace

TEST(EntryFieldOnX, TakesCharactersBeyondTheBmpFromAnAutoTypeTool)
{
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs an X server";
    const QString typed = QStringLiteral("a😀🇨🇿𝒜b");
    const BoundKeysyms layout({"U1F600", "U1F1E8", "U1F1FF", "U1D49C"});
    ASSERT_TRUE(layout.Bound()) << "the X server's map has no free keycodes";
    QTest::qWait(300);  // the programs see the map change
    auto typeInto = [&](QWidget& field) {
        field.show();
        field.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&field));
        field.setFocus();
        QTest::qWait(100);
        // xdotool reads the text in the locale's encoding: in the C locale it types only up to
        // the first letter beyond ASCII.
        ASSERT_EQ(std::system(("LC_ALL=C.UTF-8 xdotool type --delay 50 '" + typed.toStdString() + "' &").c_str()), 0);
    };
    TEdit field;
    typeInto(field);
    EXPECT_TRUE(QTest::qWaitFor([&] { return field.text() == typed; }, 5000)) << field.text().toStdString();
    QLineEdit qt;
    typeInto(qt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return qt.text() == typed; }, 5000)) << "Qt's line edit: " << qt.text().toStdString();
}

// A compose sequence begun and abandoned as the program replaces the text (a message sent):
// the input method starts afresh, and the next sequence composes (Qt's line edit leaves the
// input method as it was, and the next sequence types its letters).
TEST(EntryFieldOnX, StartsTheInputMethodAfreshWhenTheTextIsReplaced)
{
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs an X server";
    const BoundKeysyms layout({"Multi_key"});
    ASSERT_TRUE(layout.Bound()) << "the X server's map has no free keycodes";
    QTest::qWait(300);  // the programs see the map change
    TEdit field;
    field.show();
    field.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
    field.setFocus();
    field.setText(QStringLiteral("ahoj"));
    QTest::qWait(100);
    ASSERT_EQ(std::system("xdotool key Multi_key"), 0);
    QTest::qWait(300);
    field.setText(QString());  // sent
    ASSERT_EQ(std::system("xdotool key Multi_key x x"), 0);
    (void)QTest::qWaitFor([&] { return !field.text().isEmpty(); }, 3000);
    QTest::qWait(300);
    EXPECT_EQ(field.text(), QStringLiteral("×")) << field.text().toStdString();
}

namespace {

// What an assistive tool hears of one widget's text: the events, as it receives them.
QObject* heardObject = nullptr;
std::vector<std::string>* heard = nullptr;

void Hear(QAccessibleEvent* event)
{
    if (!heard || event->object() != heardObject)
        return;
    auto said = [](const QString& text) { return " \"" + text.toStdString() + "\""; };
    switch (event->type()) {
    case QAccessible::TextInserted: {
        auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
        heard->push_back("inserted at " + std::to_string(e->changePosition()) + said(e->textInserted()));
        break;
    }
    case QAccessible::TextRemoved: {
        auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
        heard->push_back("removed at " + std::to_string(e->changePosition()) + said(e->textRemoved()));
        break;
    }
    case QAccessible::TextUpdated: {
        auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
        heard->push_back("replaced at " + std::to_string(e->changePosition()) + said(e->textRemoved()) + " by" +
                         said(e->textInserted()));
        break;
    }
    case QAccessible::TextSelectionChanged: {
        auto* e = static_cast<QAccessibleTextSelectionEvent*>(event);
        heard->push_back("selection " + std::to_string(e->selectionStart()) + " to " + std::to_string(e->selectionEnd()) +
                         ", caret " + std::to_string(e->cursorPosition()));
        break;
    }
    case QAccessible::TextCaretMoved:
        heard->push_back("caret " + std::to_string(static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition()));
        break;
    default:
        break;
    }
}

template <typename Field>
std::vector<std::string> HeardWhile(int selectionStart, int selectionLength, const std::vector<Key>& keys)
{
    Field field;
    field.resize(300, 30);
    field.show();
    field.setText(kShort);
    if (selectionLength > 0)
        field.setSelection(selectionStart, selectionLength);
    else
        field.setCursorPosition(selectionStart);
    std::vector<std::string> events;
    heardObject = &field;
    heard = &events;
    for (const Key& key : keys)
        Press(field, key);
    heard = nullptr;
    return events;
}

}  // namespace

// Through the desktop's accessibility bus, as a screen reader is told: deleting selected text
// says what went and that nothing is selected any more, as Qt's line edit says it.
TEST(EntryFieldOnX, AnAssistiveToolHearsADeletedSelectionGo)
{
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs an X server";
    // The bus comes up as a screen reader starting brings it up.
    QAccessible::isActive();
    ASSERT_EQ(std::system("dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
                          "org.a11y.Bus.GetAddress >/dev/null"), 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return QAccessible::isActive(); }, 5000)) << "no assistive tool listens";
    const QAccessible::UpdateHandler before = QAccessible::installUpdateHandler(Hear);
    struct Case {
        const char* name;
        int selectionStart, selectionLength;
        std::vector<Key> keys;
    };
    const Case cases[] = {
        {"Delete", 6, 4, {{Qt::Key_Delete}}},
        {"BackSpace", 6, 4, {{Qt::Key_Backspace}}},
        {"cut", 6, 4, {{Qt::Key_X, kCtrl}}},
        {"cut by Shift+Delete", 6, 4, {{Qt::Key_Delete, kShift}}},
        {"a word before the caret", 10, 0, {{Qt::Key_Backspace, kCtrl}}},
        {"a character before the caret", 10, 0, {{Qt::Key_Backspace}}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> mine = HeardWhile<TEdit>(c.selectionStart, c.selectionLength, c.keys);
        const std::vector<std::string> expected = HeardWhile<QLineEdit>(c.selectionStart, c.selectionLength, c.keys);
        EXPECT_FALSE(mine.empty()) << c.name;
        EXPECT_EQ(mine, expected) << c.name;
    }
    QAccessible::installUpdateHandler(before);
}

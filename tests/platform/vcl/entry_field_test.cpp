// SPDX-License-Identifier: MIT
// The entry field as a user edits it: the same keys on the field and on Qt's own line edit
// give the same text, caret and selection, with a short text and with one of a megabyte;
// what assistive tools read of it; text composed by an input method; and that the part of
// a long text drawn is the part where the caret is.

#include "platform/vcl/TEdit.h"

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QImage>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

const QString kShort = QStringLiteral("Ahoj, jak se máš? foo-bar (baz)  x.y/z čau");

QString Megabyte()
{
    QString text;
    while (text.size() < 1'000'000)
        text += kShort + u' ';
    return text;
}

struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

const Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
const Qt::KeyboardModifiers kShift = Qt::ShiftModifier;

struct Operation {
    const char* name;
    std::vector<Key> keys;
};

const Operation kOperations[] = {
    {"type", {{Qt::Key_X}, {Qt::Key_Y}}},
    {"BackSpace", {{Qt::Key_Backspace}, {Qt::Key_Backspace}}},
    {"Delete", {{Qt::Key_Delete}, {Qt::Key_Delete}}},
    {"Home, End", {{Qt::Key_Home}, {Qt::Key_End}, {Qt::Key_Home}}},
    {"arrows", {{Qt::Key_Left}, {Qt::Key_Left}, {Qt::Key_Right}}},
    {"word moves", {{Qt::Key_Left, kCtrl}, {Qt::Key_Left, kCtrl}, {Qt::Key_Left, kCtrl}, {Qt::Key_Right, kCtrl}, {Qt::Key_Right, kCtrl}}},
    {"select by characters, type over", {{Qt::Key_Left, kShift}, {Qt::Key_Left, kShift}, {Qt::Key_Q}}},
    {"select by words, delete", {{Qt::Key_Left, kCtrl | kShift}, {Qt::Key_Left, kCtrl | kShift}, {Qt::Key_Backspace}}},
    {"select words forward, arrow drops it", {{Qt::Key_Right, kCtrl | kShift}, {Qt::Key_Right, kCtrl | kShift}, {Qt::Key_Left}}},
    {"select to the start, arrow", {{Qt::Key_Home, kShift}, {Qt::Key_Right}}},
    {"select to the end, type over", {{Qt::Key_End, kShift}, {Qt::Key_W}}},
    {"select all, delete", {{Qt::Key_A, kCtrl}, {Qt::Key_Delete}}},
    {"delete words", {{Qt::Key_Backspace, kCtrl}, {Qt::Key_Delete, kCtrl}}},
    {"type, undo", {{Qt::Key_A}, {Qt::Key_B}, {Qt::Key_C}, {Qt::Key_Z, kCtrl}}},
    {"type, move, type, undo twice", {{Qt::Key_A}, {Qt::Key_Left}, {Qt::Key_B}, {Qt::Key_Z, kCtrl}, {Qt::Key_Z, kCtrl}}},
    {"delete, undo, redo", {{Qt::Key_Backspace}, {Qt::Key_Backspace}, {Qt::Key_Z, kCtrl}, {Qt::Key_Z, kCtrl | kShift}}},
    {"cut, move, paste", {{Qt::Key_Left, kCtrl | kShift}, {Qt::Key_X, kCtrl}, {Qt::Key_Home}, {Qt::Key_V, kCtrl}}},
    {"copy, paste twice, undo", {{Qt::Key_Right, kCtrl | kShift}, {Qt::Key_C, kCtrl}, {Qt::Key_End}, {Qt::Key_V, kCtrl}, {Qt::Key_V, kCtrl}, {Qt::Key_Z, kCtrl}}},
};

struct State {
    QString text;
    int caret;
    int selectionStart;
    int selectionLength;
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

template <typename Field>
void Press(Field& field, const Key& key)
{
    QTest::keyClick(&field, key.key, key.modifiers);
}

}  // namespace

TEST(EntryField, EditsAsQtsLineEditWithAShortAndAMegabyteText)
{
    struct Text {
        const char* name;
        QString text;
        std::vector<int> carets;
    };
    const QString megabyte = Megabyte();
    const Text texts[] = {
        {"short", kShort, {0, 5, 20, static_cast<int>(kShort.size())}},
        {"1 MB", megabyte, {500'003}},
    };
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
                for (std::size_t i = 0; i < operation.keys.size(); ++i) {
                    Press(field, operation.keys[i]);
                    Press(qt, operation.keys[i]);
                    const State mine = StateOf(field), expected = StateOf(qt);
                    const bool same = mine.text == expected.text && mine.caret == expected.caret &&
                                      mine.selectionStart == expected.selectionStart &&
                                      mine.selectionLength == expected.selectionLength;
                    EXPECT_TRUE(same) << t.name << " text, caret at " << caret << ", " << operation.name << ", key "
                                      << i + 1 << ":\n  field:     " << Describe(mine)
                                      << "\n  line edit: " << Describe(expected);
                    if (!same)
                        break;
                }
            }
        }
    }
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

template <typename Field>
void TripleClick(Field& field, const QPoint& at)
{
    DoubleClick(field, at);
    Mouse(field, QEvent::MouseButtonPress, at, Qt::LeftButton);
    Mouse(field, QEvent::MouseButtonRelease, at, Qt::NoButton);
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

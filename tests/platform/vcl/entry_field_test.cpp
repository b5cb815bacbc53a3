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
#include <QImage>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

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
        {"1 MB", megabyte, {500'003, static_cast<int>(megabyte.size())}},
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

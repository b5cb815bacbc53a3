// SPDX-License-Identifier: MIT
#include "EntryKeys.h"

#include <QKeyEvent>
#include <algorithm>
#include <span>

namespace {

// In the order Qt's line edit tries them.
std::span<const EntryKey> Keys()
{
    using enum EntryAction;
    // The first row that matches wins, so PasteSelection must stand before Paste, which has the
    // same sequence: swapped, Ctrl+Shift+Insert would be taken as a plain Paste. The table is
    // static because the span, and the pointers EntryKeyOf returns, refer to its rows.
    static const EntryKey keys[] = {
        {QKeySequence::Undo, Undo, true},
        {QKeySequence::Redo, Redo, true},
        {QKeySequence::SelectAll, SelectAll, false},
        {QKeySequence::Copy, Copy, false},
        {QKeySequence::Paste, PasteSelection, true},
        {QKeySequence::Paste, Paste, true},
        {QKeySequence::Cut, Cut, true},
        {QKeySequence::DeleteEndOfLine, DeleteToEnd, true},
        {QKeySequence::MoveToStartOfLine, ToStart, false},
        {QKeySequence::MoveToStartOfBlock, ToStart, false},
        {QKeySequence::MoveToEndOfLine, ToEnd, false},
        {QKeySequence::MoveToEndOfBlock, ToEnd, false},
        {QKeySequence::SelectStartOfLine, SelectToStart, false},
        {QKeySequence::SelectStartOfBlock, SelectToStart, false},
        {QKeySequence::SelectEndOfLine, SelectToEnd, false},
        {QKeySequence::SelectEndOfBlock, SelectToEnd, false},
        {QKeySequence::MoveToNextChar, Right, false},
        {QKeySequence::SelectNextChar, SelectRight, false},
        {QKeySequence::MoveToPreviousChar, Left, false},
        {QKeySequence::SelectPreviousChar, SelectLeft, false},
        {QKeySequence::MoveToNextWord, WordRight, false},
        {QKeySequence::MoveToPreviousWord, WordLeft, false},
        {QKeySequence::SelectNextWord, SelectWordRight, false},
        {QKeySequence::SelectPreviousWord, SelectWordLeft, false},
        {QKeySequence::Delete, Delete, true},
        {QKeySequence::DeleteEndOfWord, DeleteWordAfter, true},
        {QKeySequence::DeleteStartOfWord, DeleteWordBefore, true},
        {QKeySequence::DeleteCompleteLine, DeleteLine, true},
        {QKeySequence::Backspace, BackSpace, true},
    };
    return keys;
}

bool Matches(const QKeyEvent* event, const EntryKey& key)
{
    switch (key.action) {
    case EntryAction::PasteSelection:
        // The desktop binds Ctrl+Shift+Insert to Paste; it pastes the X selection.
        return event->matches(key.sequence) && event->key() == Qt::Key_Insert &&
               event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier);
    // This row's sequence is never consulted; the key code alone decides, so Shift+BackSpace
    // matches here while Ctrl+BackSpace does not.
    case EntryAction::BackSpace:
        // Bound to no sequence: the key itself, with any modifier but Ctrl.
        return event->key() == Qt::Key_Backspace && !(event->modifiers() & Qt::ControlModifier);
    default:
        return event->matches(key.sequence);
    }
}

}  // namespace

// Walks the table from the top and returns a pointer to the matching row itself, which stays valid
// for the whole run and must not be deleted.
const EntryKey* EntryKeyOf(const QKeyEvent* event)
{
    const std::span<const EntryKey> keys = Keys();
    const auto key = std::find_if(keys.begin(), keys.end(), [event](const EntryKey& k) { return Matches(event, k); });
    return key == keys.end() ? nullptr : &*key;
}

// Judges by the first character of the event's text, looking at a second one only to complete a
// surrogate pair. A key without text, such as an arrow, types nothing.
bool TypesText(const QKeyEvent* event)
{
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    const QChar first = text.front();
    // Joiners and direction marks, which some systems type with Ctrl+Shift.
    if (first.category() == QChar::Other_Format)
        return true;
    // The modifiers are compared whole, not bit by bit: Ctrl+Alt equals neither value, so it goes
    // on to the test below, while Ctrl+C stops here.
    if (event->modifiers() == Qt::ControlModifier || event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier))
        return false;
    // Qt counts neither private use characters nor lone surrogates as printable, so both are asked
    // for separately. U+1F600 arrives as the pair D83D DE00 and passes only with both halves
    // there.
    return first.isPrint() || first.category() == QChar::Other_PrivateUse ||
           (first.isHighSurrogate() && text.size() > 1 && text[1].isLowSurrogate());
}

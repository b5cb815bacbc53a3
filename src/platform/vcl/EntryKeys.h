// SPDX-License-Identifier: MIT
// The entry field's keys, in one table: each key sequence as the desktop binds it, what it
// does in the field, and whether it changes the text. The field's key handler acts by it,
// and the field keeps the same keys from the window's shortcuts; the keys are those of Qt's
// line edit.
#pragma once

#include <QKeySequence>

class QKeyEvent;

enum class EntryAction {
    Undo, Redo, SelectAll, Copy, Paste, PasteSelection, Cut, DeleteToEnd, DeleteLine,
    ToStart, ToEnd, SelectToStart, SelectToEnd,
    // By character and by word, as the arrows show it on the screen: Right goes towards the
    // text's end in a text that runs left to right, towards its start in one that runs right
    // to left.
    Right, Left, SelectRight, SelectLeft, WordRight, WordLeft, SelectWordRight, SelectWordLeft,
    Delete, DeleteWordAfter, DeleteWordBefore, BackSpace,
};

struct EntryKey {
    QKeySequence::StandardKey sequence;
    EntryAction action;
    // Changes the text: a read-only field takes the key and does nothing, and leaves it to
    // the window's shortcuts.
    bool edits;
};

// The field's key that a key press is, or null: a key that types text, or one the field
// leaves to the window (Enter, Escape, Tab).
const EntryKey* EntryKeyOf(const QKeyEvent* event);

// Whether a key types its text into the field: a printable character (one beyond the Basic
// Multilingual Plane too), not a Ctrl shortcut (AltGr, which some systems send as Ctrl+Alt,
// types).
bool TypesText(const QKeyEvent* event);

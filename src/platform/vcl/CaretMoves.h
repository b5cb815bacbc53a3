// SPDX-License-Identifier: MIT
// Where the caret goes in a one-line field by character and by word, found by looking at
// the characters next to it only: never at the whole text, which can be megabytes long.
// The rules are those of Qt's line edit: a character is what the screen shows as one, a
// cluster (a letter with its accents, a flag, emoji joined into one, a Hangul syllable
// written in jamo), found by Qt's own rules in a few dozen characters around the caret; a
// word move skips a run of letters (or a run of punctuation) and the white space after it.
// The field shows control characters as spaces, and so they count as white space here too.
#pragma once

#include <QString>

int NextCharacter(const QString& text, int position);
int PreviousCharacter(const QString& text, int position);
int NextWord(const QString& text, int position);
int PreviousWord(const QString& text, int position);

// The word at a position, as a double click selects it: [*start, *end).
void WordAt(const QString& text, int position, int* start, int* end);

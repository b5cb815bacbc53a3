// SPDX-License-Identifier: MIT
#include "CaretMoves.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace {

bool IsWhiteSpace(QChar c)
{
    return c.unicode() < 0x20 || c.isSpace();
}

// Punctuation that ends a word, as Qt's text layout has it.
bool IsWordSeparator(QChar c)
{
    switch (c.unicode()) {
    case '.': case ',': case '?': case '!': case '@': case '#': case '$': case ':': case ';':
    case '-': case '<': case '>': case '[': case ']': case '(': case ')': case '{': case '}':
    case '=': case '/': case '+': case '%': case '&': case '^': case '*': case '\'': case '"':
    case '`': case '~': case '|': case '\\':
        return true;
    default:
        return false;
    }
}

// How far either side of a position its clusters are looked for at first; a window twice as
// wide is tried until the answer is sure (a cluster can be as long as its marks are many).
constexpr int kFirstReach = 32;

bool IsRegionalIndicator(const QString& text, int position)
{
    // U+1F1E6 to U+1F1FF, the letters that flags are pairs of.
    return position + 1 < text.size() && text[position].unicode() == 0xD83C && text[position + 1].unicode() >= 0xDDE6 &&
           text[position + 1].unicode() <= 0xDDFF;
}

// Where a window of the text that reaches `reach` before a position starts: not between the
// halves of a surrogate pair, and within a run of regional indicators after an even number
// of them, as the run pairs them into flags from its start.
int WindowStart(const QString& text, int position, int reach)
{
    int start = std::max(0, position - reach);
    if (start > 0 && text[start].isLowSurrogate())
        --start;
    if (IsRegionalIndicator(text, start)) {
        int run = start;
        while (run >= 2 && IsRegionalIndicator(text, run - 2))
            run -= 2;
        if ((start - run) / 2 % 2 == 1)
            start -= 2;
    }
    return start;
}

int WindowEnd(const QString& text, int position, int reach)
{
    int end = std::min<int>(static_cast<int>(text.size()), position + reach);
    if (end < text.size() && text[end].isLowSurrogate())
        ++end;
    return end;
}

// The cluster boundaries nearest a position on either side, as the whole text has them: found
// by Qt's rules in a window around it. The window's own start and end count as boundaries to
// those rules, so a boundary is the text's only when the window reaches past it: past a
// first boundary after the window's start (which may lie within a cluster), and past its end
// (unless the text ends there).
void BoundariesAround(const QString& text, int position, int* before, int* after)
{
    const int size = static_cast<int>(text.size());
    for (int reach = kFirstReach;; reach *= 2) {
        const int start = WindowStart(text, position, reach), end = WindowEnd(text, position, reach);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, QStringView(text).mid(start, end - start));
        int settled = start == 0 ? 0 : -1;  // the first boundary known to be the text's
        int previous = 0;
        *before = *after = -1;
        for (int b = finder.toNextBoundary(); b != -1; b = finder.toNextBoundary()) {
            const int boundary = start + b;
            if (settled < 0 && previous > 0)
                settled = boundary;
            if (settled >= 0 && boundary < position)
                *before = boundary;
            if (boundary > position) {
                if (settled >= 0 && settled <= position && (boundary < end || end == size))
                    *after = boundary;
                break;
            }
            previous = b;
        }
        if (settled == 0 && *before < 0)
            *before = 0;
        const bool sure = (*before >= 0 || position == 0) && (*after >= 0 || position >= size);
        if (sure || (start == 0 && end == size))
            return;
    }
}

}  // namespace

int NextCharacter(const QString& text, int position)
{
    const int size = static_cast<int>(text.size());
    if (position >= size)
        return size;
    int before = 0, after = 0;
    BoundariesAround(text, position, &before, &after);
    return after;
}

int PreviousCharacter(const QString& text, int position)
{
    if (position <= 0)
        return 0;
    int before = 0, after = 0;
    BoundariesAround(text, std::min<int>(position, static_cast<int>(text.size())), &before, &after);
    return before;
}

int NextWord(const QString& text, int position)
{
    const int size = static_cast<int>(text.size());
    if (position < size && IsWordSeparator(text[position])) {
        while (position < size && IsWordSeparator(text[position]))
            ++position;
    } else {
        while (position < size && !IsWhiteSpace(text[position]) && !IsWordSeparator(text[position]))
            ++position;
    }
    while (position < size && IsWhiteSpace(text[position]))
        ++position;
    return position;
}

int PreviousWord(const QString& text, int position)
{
    while (position > 0 && IsWhiteSpace(text[position - 1]))
        --position;
    if (position > 0 && IsWordSeparator(text[position - 1])) {
        while (position > 0 && IsWordSeparator(text[position - 1]))
            --position;
    } else {
        while (position > 0 && !IsWhiteSpace(text[position - 1]) && !IsWordSeparator(text[position - 1]))
            --position;
    }
    return position;
}

void WordAt(const QString& text, int position, int* start, int* end)
{
    const int next = std::min<int>(position + 1, static_cast<int>(text.size()));
    *start = PreviousWord(text, next);
    *end = NextWord(text, *start);
    while (*end > position && text[*end - 1].isSpace())
        --*end;
}

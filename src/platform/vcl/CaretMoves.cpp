// SPDX-License-Identifier: MIT
#include "CaretMoves.h"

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

bool IsMark(QChar c)
{
    const QChar::Category category = c.category();
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

}  // namespace

int NextCharacter(const QString& text, int position)
{
    const int size = static_cast<int>(text.size());
    if (position >= size)
        return size;
    ++position;
    if (position < size && text[position].isLowSurrogate() && text[position - 1].isHighSurrogate())
        ++position;
    while (position < size && IsMark(text[position]))
        ++position;
    return position;
}

int PreviousCharacter(const QString& text, int position)
{
    if (position <= 0)
        return 0;
    --position;
    while (position > 0 && (IsMark(text[position]) || (text[position].isLowSurrogate() && text[position - 1].isHighSurrogate())))
        --position;
    return position;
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

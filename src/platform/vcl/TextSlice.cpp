// SPDX-License-Identifier: MIT
#include "TextSlice.h"

#include <QFontMetricsF>
#include <QTextLine>
#include <algorithm>
#include <cmath>

namespace {

// Shown as a space: no font has a glyph for it.
bool ShownAsSpace(QChar c)
{
    // The tab is kept out of the control characters because the layout gives it a width of its
    // own.
    return (c.unicode() < 0x20 && c.unicode() != '\t') || c == QChar::LineSeparator ||
           c == QChar::ParagraphSeparator || c == QChar::ObjectReplacementCharacter;
}

// Each replacement is one code unit for one, so index i of the result is index start + i of the
// text. The conversions between text and layout positions rest on this.
QString Shown(const QString& text, int start, int length)
{
    QString shown = text.mid(start, length);
    for (QChar& c : shown)
        if (ShownAsSpace(c))
            c = QChar(u' ');
    return shown;
}

// How many characters likely fill `width`: twice as many as of an average width, so that
// a text of narrow letters is rarely laid out twice.
int CharactersFor(qreal width, const QFont& font)
{
    // The floor of 1 keeps a font that reports no average width from causing a division by zero.
    const qreal average = std::max<qreal>(1, QFontMetricsF(font).averageCharWidth());
    // With a width of 100 and an average of 8 this gives 13 * 2 + 8 = 34. The added 8 keeps the
    // length above zero for a width of 0, so that doubling it makes progress.
    return static_cast<int>(std::ceil(width / average)) * 2 + 8;
}

// A slice does not start or end between the two halves of a surrogate pair.
int WholeCharacterStart(const QString& text, int position)
{
    // The text's end is a valid position but has no character to look at, hence the upper bound
    // before the index.
    if (position > 0 && position < text.size() && text[position].isLowSurrogate())
        --position;
    return position;
}

std::unique_ptr<QTextLayout> LaidOut(const QString& shown, const QFont& font, Qt::LayoutDirection direction,
                                     int preeditPosition = 0, const QString& preedit = {})
{
    auto layout = std::make_unique<QTextLayout>(shown, font);
    if (!preedit.isEmpty())
        layout->setPreeditArea(preeditPosition, preedit);
    QTextOption option = layout->textOption();
    option.setTextDirection(direction);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    option.setWrapMode(QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    layout->createLine();
    layout->endLayout();
    return layout;
}

}  // namespace

// Lays out a guessed number of characters and doubles it while the line is too narrow. With a
// width of 100 and a first guess of 34, letters 2 pixels wide fill only 68, so a second pass takes
// 68 letters and fills 136. The loop ends because the slice reaches the text's end at the latest.
TextSlice::TextSlice(const QString& text, int start, qreal width, const QFont& font, Qt::LayoutDirection direction,
                     int caret, const QString& preedit)
    : direction_(direction),
      start_(WholeCharacterStart(text, std::clamp<int>(start, 0, static_cast<int>(text.size())))),
      caret_(caret)
{
    int length = CharactersFor(width, font);
    for (;;) {
        end_ = WholeCharacterStart(text, std::min<int>(start_ + length, static_cast<int>(text.size())));
        // Decided again on each pass, since a longer slice may take in a caret that the shorter
        // one missed. The default caret of -1 is before any start, so it shows no composed text.
        preedit_ = caret_ >= start_ && caret_ <= end_ ? preedit : QString();
        LayOut(text, end_ - start_, font);
        if (end_ == text.size() || Width() >= width)
            return;
        length *= 2;
    }
}

void TextSlice::LayOut(const QString& text, int length, const QFont& font)
{
    // The caret's offset may be negative here, but then `preedit_` is empty and LaidOut does not
    // use the offset.
    layout_ = LaidOut(Shown(text, start_, length), font, direction_, caret_ - start_, preedit_);
}

qreal TextSlice::Width() const
{
    return layout_->lineAt(0).naturalTextWidth();
}

int TextSlice::LayoutPosition(int position) const
{
    // Positions outside the slice are taken to its nearer end. With a slice from 10, a caret at 12
    // and 3 composed characters, position 12 gives 2, before the composed text, and 13 gives 3 + 3
    // = 6.
    const int inSlice = std::clamp(position, start_, end_) - start_;
    return !preedit_.isEmpty() && position > caret_ ? inSlice + static_cast<int>(preedit_.size()) : inSlice;
}

qreal TextSlice::XOf(int position) const
{
    return layout_->lineAt(0).cursorToX(LayoutPosition(position));
}

int TextSlice::PositionAt(qreal x) const
{
    return TextPosition(layout_->lineAt(0).xToCursor(x, QTextLine::CursorBetweenCharacters));
}

int TextSlice::CharacterAt(qreal x) const
{
    return TextPosition(layout_->lineAt(0).xToCursor(x, QTextLine::CursorOnCharacter));
}

int TextSlice::TextPosition(int layoutPosition) const
{
    // Undoes LayoutPosition. With the caret at offset 2 and 3 composed characters, layout position
    // 6 gives offset 3, while 3 to 5 lie in or just after the composed text and all give the
    // caret's offset 2.
    if (!preedit_.isEmpty() && layoutPosition > caret_ - start_)
        layoutPosition = std::max(caret_ - start_, layoutPosition - static_cast<int>(preedit_.size()));
    return start_ + layoutPosition;
}

// Works backwards from `end`: lays out a guessed tail of the text, lengthens it until it overflows
// the width or reaches the text's start, then looks for the first character past the overflow.
int FirstFitting(const QString& text, int end, qreal width, const QFont& font, Qt::LayoutDirection direction)
{
    int length = CharactersFor(width, font);
    for (;;) {
        const int start = WholeCharacterStart(text, std::max(0, end - length));
        const std::unique_ptr<QTextLayout> layout = LaidOut(Shown(text, start, end - start), font, direction);
        const QTextLine line = layout->lineAt(0);
        const qreal overflow = line.naturalTextWidth() - width;
        if (overflow <= 0 && start > 0) {
            length *= 2;  // all of it fits: there may be more
            continue;
        }
        if (overflow <= 0)
            return 0;
        // The characters that do not fit are those nearer than `overflow` to the start edge.
        const bool rightToLeft = direction == Qt::RightToLeft;
        auto fromStartEdge = [&](int position) {
            const qreal x = line.cursorToX(position);
            return rightToLeft ? line.naturalTextWidth() - x : x;
        };
        // In a right-to-left line the start edge is at the full width, so the point `overflow`
        // away from it is at x = `width`.
        int first = line.xToCursor(rightToLeft ? width : overflow, QTextLine::CursorOnCharacter);
        // The hit test gives only a first guess, which the two loops correct. With letters of 10
        // pixels, a line of 145 and a width of 100, the overflow is 45: the guess is 4, at 40, and
        // the second loop moves it to 5, at 50.
        while (first > 0 && fromStartEdge(first - 1) >= overflow)
            --first;
        while (first < end - start && fromStartEdge(first) < overflow)
            ++first;
        return WholeCharacterStart(text, start + first);
    }
}

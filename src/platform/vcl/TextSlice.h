// SPDX-License-Identifier: MIT
// The part of a long one-line text that a field shows, laid out alone: from the first
// character in view to a little past the right edge. Laying out a text costs what its
// length costs, so a field that laid out its whole text on each paint and each key would
// slow down with it; a slice costs what the view's width costs.
//
// Control characters are laid out as spaces (they have no glyph to draw), as Qt's line
// edit shows them; the text itself keeps them. A slice runs in its whole text's direction:
// in a text that runs right to left, its first character is at its right edge.
#pragma once

#include <QFont>
#include <QString>
#include <QTextLayout>
#include <memory>

class TextSlice {
public:
    // Lays out text[start, ...) until it is at least `width` pixels wide or the text ends.
    // A text being composed by an input method (`preedit`) is shown at `caret` when it is
    // in the slice.
    TextSlice(const QString& text, int start, qreal width, const QFont& font, Qt::LayoutDirection direction,
              int caret = -1, const QString& preedit = {});

    int Start() const { return start_; }
    int End() const { return end_; }  // past the last character laid out
    qreal Width() const;

    // The x of the caret before text[position], position in [Start(), End()], from the
    // slice's left edge; and the position nearest to an x.
    qreal XOf(int position) const;
    int PositionAt(qreal x) const;
    // The character drawn at an x (the text's end past the last).
    int CharacterAt(qreal x) const;
    // How far an x of the slice is from the edge its first character is at.
    qreal FromStartEdge(qreal x) const { return direction_ == Qt::RightToLeft ? Width() - x : x; }

    // The layout, for drawing; its positions count the composed text at the caret.
    const QTextLayout& Layout() const { return *layout_; }
    // A position of the text in the layout's positions.
    int LayoutPosition(int position) const;

private:
    void LayOut(const QString& text, int length, const QFont& font);
    int TextPosition(int layoutPosition) const;

    std::unique_ptr<QTextLayout> layout_;
    Qt::LayoutDirection direction_;
    int start_;
    int end_ = 0;
    int caret_;
    QString preedit_;
};

// The first character from which text[result, end) fits in `width` pixels: where a view
// starts that shows `end` at its far edge.
int FirstFitting(const QString& text, int end, qreal width, const QFont& font, Qt::LayoutDirection direction);

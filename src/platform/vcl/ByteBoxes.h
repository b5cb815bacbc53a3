// SPDX-License-Identifier: MIT
// Bytes that no font draws: control characters, the bytes the code page leaves undefined
// (which stand for the control characters of the same number) and invisible characters
// such as the soft hyphen. The log draws each as a small box that holds the byte's two hex
// digits, as desktop text renderers draw a character their fonts lack, so that every byte
// of a line can be told from every other whatever fonts are installed.
#pragma once

#include <QFont>
#include <QStaticText>
#include <utility>
#include <vector>

class QPainter;

// Whether a byte is drawn as a box.
bool IsDrawnAsBox(unsigned char byte);

class ByteBoxes {
public:
    ByteBoxes() = default;  // costs nothing: a list makes its boxes when its first line comes
    // Boxes that sit among text in this font.
    explicit ByteBoxes(const QFont& textFont);

    // The room one box takes in a line, the gaps to its neighbours included.
    qreal Advance() const { return advance_; }

    // Draws boxes in the painter's pen, each at its left edge and of its byte, in a row of
    // text whose baseline is at `baseline`.
    void Draw(QPainter& painter, const std::vector<std::pair<qreal, unsigned char>>& boxes, qreal baseline) const;

private:
    QFont digitFont_;
    std::vector<QStaticText> digits_;  // by byte; set for the bytes drawn as boxes
    qreal advance_ = 0;
    qreal width_ = 0;
    qreal top_ = 0;  // from the baseline, and down to the bottom
    qreal height_ = 0;
    qreal digitsTop_ = 0;  // from the box's top
};

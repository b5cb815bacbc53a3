// SPDX-License-Identifier: MIT
#include "ByteBoxes.h"

#include "AnsiText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Decides which bytes are shown as boxes and draws them. The constructor does the costly work once
// for a font: it lays out the digits of every boxed byte and derives one box size from the widest,
// so all boxes take equal room. Draw then only places frames and prepared labels, so a new text
// font needs a new ByteBoxes.
constexpr qreal kGap = 1;      // between a box and its neighbours
constexpr qreal kPadding = 1;  // between the frame and the digits
constexpr qreal kDigitScale = 0.65;
constexpr int kSmallestDigits = 6;  // pixels: below this the digits cannot be read

QString HexDigits(unsigned char byte)
{
    return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

bool IsDrawnAsBox(unsigned char byte)
{
    // Built on the first call; later calls are a plain lookup. The table follows FromAnsi, so it
    // agrees with the characters the widgets hold.
    static const std::array<bool, 256> drawnAsBox = [] {
        std::array<bool, 256> table{};
        for (int value = 0; value < 256; ++value) {
            const QChar character = FromAnsi(AnsiString(1, static_cast<char>(value))).front();
            table[value] = character.category() == QChar::Other_Control || character.category() == QChar::Other_Format;
        }
        return table;
    }();
    return drawnAsBox[byte];
}

ByteBoxes::ByteBoxes(const QFont& textFont) : digitFont_(textFont), digits_(256)
{
    const QFontMetricsF text(textFont);
    // A text height of 20 gives digits of 13 pixels; a height of 8 would give 5 and is raised to
    // 6.
    digitFont_.setPixelSize(std::max(kSmallestDigits, static_cast<int>(std::lround(text.height() * kDigitScale))));
    const QFontMetricsF digits(digitFont_);
    qreal widest = 0;
    for (int value = 0; value < 256; ++value) {
        if (!IsDrawnAsBox(static_cast<unsigned char>(value)))
            continue;
        QStaticText& label = digits_[value];
        label.setText(HexDigits(static_cast<unsigned char>(value)));
        label.setTextFormat(Qt::PlainText);
        label.prepare(QTransform(), digitFont_);
        widest = std::max(widest, label.size().width());
    }
    // Whole pixels, so that a frame is drawn alike wherever the box is.
    width_ = std::ceil(widest + 2 * (kPadding + 1));
    // A widest label of 11.3 needs 15.3 with padding and frame, so the box is 16 wide and advances
    // the line by 18.
    advance_ = width_ + 2 * kGap;
    // As tall as the text's letters and descenders, but for a pixel at each end.
    height_ = std::max(std::ceil(digits.ascent() + digits.descent()) + 2, std::floor(text.height()) - 2);
    // Negative, as the top lies above the baseline. With ascent 15, text height 19 and box height
    // 17, it is -14, and the box ends 3 below the baseline.
    top_ = -std::floor(text.ascent() - (text.height() - height_) / 2);
    digitsTop_ = (height_ - (digits.ascent() + digits.descent())) / 2;
}

void ByteBoxes::Draw(QPainter& painter, const std::vector<std::pair<qreal, unsigned char>>& boxes, qreal baseline) const
{
    if (boxes.empty())
        return;
    const QFont textFont = painter.font();
    painter.setFont(digitFont_);
    const qreal top = std::round(baseline + top_);
    for (const auto& [left, byte] : boxes) {
        const QRectF frame(std::round(left + kGap), top, width_, height_);
        // Half a pixel inwards, so that a one-pixel pen covers whole pixels and stays inside the
        // box.
        painter.drawRect(frame.adjusted(0.5, 0.5, -0.5, -0.5));
        const QStaticText& label = digits_[byte];
        painter.drawStaticText(QPointF(frame.left() + (width_ - label.size().width()) / 2, top + digitsTop_), label);
    }
    // The painter is the caller's, who goes on drawing text with it, so its font is put back.
    painter.setFont(textFont);
}

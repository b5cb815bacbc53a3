// SPDX-License-Identifier: MIT
#include "ProgressStrip.h"

#include <QPainter>
#include <QStyle>
#include <algorithm>

namespace {
// Shows a percentage as two rectangles side by side. SetPercent stores the clamped value and asks
// for a repaint only if it changed; the strip starts hidden, and FitToField has to be called again
// when the field's size or frame changes.
constexpr int kHeight = 3;
}

ProgressStrip::ProgressStrip(QWidget* field) : QWidget(field)
{
    // It paints every pixel it covers: nothing beneath it is repainted for it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void ProgressStrip::SetPercent(int percent)
{
    percent = std::clamp(percent, 0, 100);
    if (percent == percent_)
        return;
    percent_ = percent;
    update();
}

void ProgressStrip::FitToField()
{
    const QWidget* field = parentWidget();
    const int frame = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, field);
    // In a field 24 high with a frame of 2, the top is 24 - 2 - 3 = 19.
    setGeometry(frame, field->height() - frame - kHeight, std::max(0, field->width() - 2 * frame), kHeight);
}

void ProgressStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Rounded down: 33% of 200 is 66. The second rectangle starts there, so together they cover
    // the full width.
    const int done = width() * percent_ / 100;
    painter.fillRect(0, 0, done, height(), palette().color(QPalette::Highlight));
    painter.fillRect(done, 0, width() - done, height(), palette().color(QPalette::Base));
}

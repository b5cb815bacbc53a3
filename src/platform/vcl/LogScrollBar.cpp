// SPDX-License-Identifier: MIT
#include "LogScrollBar.h"

#include <QEvent>
#include <QImage>
#include <QStyle>
#include <QStyleOptionSlider>

// Spares the bar repaints that would change nothing. Each sliderChange compares a fresh Look with
// shown_, the last one recorded, and a resize renews shown_ because the handle's place depends on
// the size. Apart from that, showing, resizing while visible, or a new style or palette has the
// bar drawn off screen to learn whether it is opaque.
LogScrollBar::LogScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent), shown_(CurrentLook())
{
}

LogScrollBar::Look LogScrollBar::CurrentLook() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
            value() == minimum(), value() == maximum()};
}

void LogScrollBar::sliderChange(SliderChange change)
{
    const Look look = CurrentLook();
    // Only a range change may be dropped; other changes go on to Qt even if the look is equal.
    if (change == SliderRangeChange && look == shown_)
        return;  // nothing to repaint
    shown_ = look;
    QScrollBar::sliderChange(change);
}

void LogScrollBar::ClaimOpaqueIfPaintedWhole()
{
    // With no pixels to test, the loops below would leave `whole` true.
    if (size().isEmpty())
        return;
    // A bar like this one, drawn on nothing: what its style leaves transparent shows.
    QScrollBar probe(orientation());
    probe.setStyle(style());
    probe.setPalette(palette());
    probe.resize(size());
    probe.setRange(0, 1);
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Without DrawWindowBackground the background is not filled in first, so gaps in the style's
    // painting keep an alpha below 255.
    probe.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    bool whole = true;
    for (int y = 0; whole && y < image.height(); ++y) {
        const auto* pixels = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        // One pixel that is not fully opaque ends both loops.
        for (int x = 0; whole && x < image.width(); ++x)
            whole = qAlpha(pixels[x]) == 255;
    }
    setAttribute(Qt::WA_OpaquePaintEvent, whole);
}

void LogScrollBar::resizeEvent(QResizeEvent* event)
{
    QScrollBar::resizeEvent(event);
    shown_ = CurrentLook();
    if (isVisible())  // a hidden bar is looked at when it shows
        ClaimOpaqueIfPaintedWhole();
}

void LogScrollBar::showEvent(QShowEvent* event)
{
    QScrollBar::showEvent(event);
    ClaimOpaqueIfPaintedWhole();
}

void LogScrollBar::changeEvent(QEvent* event)
{
    QScrollBar::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange)
        ClaimOpaqueIfPaintedWhole();
}

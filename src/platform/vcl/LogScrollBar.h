// SPDX-License-Identifier: MIT
// A scroll bar that repaints only when it would look different.
//
// Qt repaints a scroll bar whenever its range changes. A log changes the range with every
// line it gets, while the bar mostly looks the same (its handle at its least length, or
// moved by less than a pixel), and repainting it is most of what receiving a line costs.
#pragma once

#include <QRect>
#include <QScrollBar>

class LogScrollBar : public QScrollBar {
public:
    explicit LogScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void sliderChange(SliderChange change) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // What the bar shows of its range and value: where its handle is, and whether it can
    // step back or on.
    struct Look {
        QRect handle;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Look&) const = default;
    };
    Look CurrentLook() const;
    // A bar whose style paints every pixel of it spares Qt painting the area beneath it
    // each time the bar changes.
    void ClaimOpaqueIfPaintedWhole();

    Look shown_;
};

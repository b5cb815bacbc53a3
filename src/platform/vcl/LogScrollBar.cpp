#include "LogScrollBar.h"

#include <QStyle>
#include <QStyleOptionSlider>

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
    if (change == SliderRangeChange && look == shown_)
        return;  // nothing to repaint
    shown_ = look;
    QScrollBar::sliderChange(change);
}

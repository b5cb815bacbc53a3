#include "TEdit.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QApplication>
#include <algorithm>
#include <limits>

TEdit::TEdit(QWidget* parent) : QLineEdit(parent)
{
    // A pasted text of any length is taken whole, never cut at Qt's default of 32767.
    setMaxLength(std::numeric_limits<int>::max());
}

AnsiString TEdit::Text() const
{
    return ToAnsi(text());
}

void TEdit::SetText(const AnsiString& text)
{
    setText(FromAnsi(text));
}

void TEdit::SetFocus()
{
    setFocus(Qt::OtherFocusReason);
}

void TEdit::ShowProgress(int percent)
{
    percent = std::clamp(percent, 0, 100);
    if (percent == shownProgress_)
        return;
    shownProgress_ = percent;
    // The part done in a light tint of the selection colour, so the text stays readable.
    QPalette colours = QApplication::palette(this);
    const QColor base = colours.color(QPalette::Base);
    const QColor highlight = colours.color(QPalette::Highlight);
    const QColor done((base.red() * 2 + highlight.red()) / 3, (base.green() * 2 + highlight.green()) / 3,
                      (base.blue() * 2 + highlight.blue()) / 3);
    const qreal edge = percent / 100.0;
    QLinearGradient fill(0, 0, 1, 0);
    fill.setCoordinateMode(QGradient::ObjectBoundingMode);
    fill.setStops({{0, done}, {edge, done}, {std::min<qreal>(1, edge + 1e-4), base}, {1, base}});
    colours.setBrush(QPalette::Base, fill);
    setPalette(colours);
    setAccessibleDescription(QStringLiteral("sent %1 %").arg(percent));
}

void TEdit::HideProgress()
{
    if (shownProgress_ < 0)
        return;
    shownProgress_ = -1;
    setPalette(QPalette());
    setAccessibleDescription(QString());
}

void TEdit::keyPressEvent(QKeyEvent* event)
{
    if (!event->isAutoRepeat())
        keysPressedHere_.insert(event->key());
    QLineEdit::keyPressEvent(event);
}

void TEdit::keyReleaseEvent(QKeyEvent* event)
{
    QLineEdit::keyReleaseEvent(event);
    if (event->isAutoRepeat() || keysPressedHere_.erase(event->key()) == 0)
        return;
    WORD key = VirtualKeyOf(event->key());
    if (OnKeyUp && key != 0)
        OnKeyUp(this, key, event->modifiers());
}

void TEdit::focusOutEvent(QFocusEvent* event)
{
    // A key released elsewhere was not released here.
    keysPressedHere_.clear();
    QLineEdit::focusOutEvent(event);
}

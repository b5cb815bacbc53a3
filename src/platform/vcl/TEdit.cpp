// SPDX-License-Identifier: MIT
#include "TEdit.h"

#include "KeyRepeat.h"

#include <QKeyEvent>
#include <limits>

TEdit::TEdit(QWidget* parent) : QLineEdit(parent), progress_(new ProgressStrip(this))
{
    // A pasted text of any length is taken whole, never cut at Qt's default of 32767.
    setMaxLength(std::numeric_limits<int>::max());
    // A key held down is one key: its release comes once, when it is let go.
    UseOneReleaseAHeldKey();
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

void TEdit::ShowProgress(int percent, const AnsiString& description)
{
    if (progress_->isVisible() && progress_->Percent() == percent)
        return;  // asked at every hand-over: no event for nothing
    progress_->SetPercent(percent);
    progress_->show();
    setAccessibleDescription(FromAnsi(description));
}

void TEdit::HideProgress()
{
    progress_->hide();
    setAccessibleDescription(QString());
}

void TEdit::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    progress_->FitToField();
}

void TEdit::keyPressEvent(QKeyEvent* event)
{
    // A key already down as the focus came was pressed elsewhere: held down since it closed
    // a message box, its repeats reach the field once the window has the focus back.
    if (!event->isAutoRepeat() && heldOnArrival_.count(event->nativeScanCode()) == 0)
        keysPressedHere_.insert(event->key());
    QLineEdit::keyPressEvent(event);
}

void TEdit::keyReleaseEvent(QKeyEvent* event)
{
    QLineEdit::keyReleaseEvent(event);
    if (!event->isAutoRepeat())
        heldOnArrival_.erase(event->nativeScanCode());
    if (event->isAutoRepeat() || keysPressedHere_.erase(event->key()) == 0)
        return;
    WORD key = VirtualKeyOf(event->key());
    if (OnKeyUp && key != 0)
        OnKeyUp(this, key, event->modifiers());
}

void TEdit::focusInEvent(QFocusEvent* event)
{
    heldOnArrival_ = KeysHeldDown();
    QLineEdit::focusInEvent(event);
}

void TEdit::focusOutEvent(QFocusEvent* event)
{
    // A key released elsewhere was not released here.
    keysPressedHere_.clear();
    QLineEdit::focusOutEvent(event);
}

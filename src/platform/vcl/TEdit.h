// SPDX-License-Identifier: MIT
// A one-line entry field.
#pragma once

#include "AnsiText.h"
#include "Events.h"
#include "ProgressStrip.h"

#include <QLineEdit>
#include <set>

class TEdit : public QLineEdit {
public:
    explicit TEdit(QWidget* parent = nullptr);

    AnsiString Text() const;
    void SetText(const AnsiString& text);
    void SetFocus();
    // A read-only field keeps its text and its focus; typing and pasting change nothing.
    void SetReadOnly(bool readOnly) { setReadOnly(readOnly); }

    // Shows how far a task on the field's text is: a strip along the field's bottom edge
    // fills from the left, and assistive tools read the description ("sent 37 %").
    void ShowProgress(int percent, const AnsiString& description);
    void HideProgress();

    // A key released in the field, with its virtual-key code: once per real release (a key
    // held down repeats presses, not releases), and only when it was pressed in the field
    // too, so the release of a key that closed a message box does not act here again, even
    // when it was held down and its repeats came here.
    TKeyEvent OnKeyUp;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::set<int> keysPressedHere_;
    std::set<quint32> heldOnArrival_;  // native scan codes of the keys down as the focus came
    ProgressStrip* progress_;
};

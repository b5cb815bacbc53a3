// A one-line entry field.
#pragma once

#include "AnsiText.h"
#include "Events.h"

#include <QLineEdit>
#include <set>

class TEdit : public QLineEdit {
public:
    explicit TEdit(QWidget* parent = nullptr);

    AnsiString Text() const;
    void SetText(const AnsiString& text);
    void SetFocus();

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

private:
    std::set<int> keysPressedHere_;
    std::set<quint32> heldOnArrival_;  // native scan codes of the keys down as the focus came
};

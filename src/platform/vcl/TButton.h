// SPDX-License-Identifier: MIT
// A push button.
#pragma once

#include "AnsiText.h"
#include "Events.h"

#include <QPushButton>

class TButton : public QPushButton {
public:
    explicit TButton(QWidget* parent = nullptr) : QPushButton(parent)
    {
        connect(this, &QPushButton::clicked, this, [this] {
            if (OnClick)
                OnClick(this);
        });
    }

    void SetCaption(const AnsiString& caption) { setText(FromAnsi(caption)); }
    // A button that is off cannot be pressed.
    void SetEnabled(bool enabled) { setEnabled(enabled); }

    // The button was pressed, by mouse or keyboard.
    TNotifyEvent OnClick;
};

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

    // The button was pressed, by mouse or keyboard.
    TNotifyEvent OnClick;
};

// SPDX-License-Identifier: MIT
// A two-state check box.
#pragma once

#include "AnsiText.h"
#include "Events.h"

#include <QCheckBox>

class TCheckBox : public QCheckBox {
public:
    explicit TCheckBox(QWidget* parent = nullptr) : QCheckBox(parent)
    {
        setTristate(false);
        // Raised once the box shows its new state, whatever changed it.
        connect(this, &QCheckBox::toggled, this, [this] {
            if (OnClick)
                OnClick(this);
        });
    }

    bool Checked() const { return isChecked(); }
    // A change raises OnClick, as a click does.
    void SetChecked(bool checked) { setChecked(checked); }
    AnsiString Caption() const { return ToAnsi(text()); }
    void SetCaption(const AnsiString& caption) { setText(FromAnsi(caption)); }
    // The hint shown over the box, which assistive tools read as its description.
    void SetHint(const AnsiString& hint)
    {
        const QString text = FromAnsi(hint);
        if (text == toolTip())
            return;  // set at every poll while a lost line is waited for: no event for nothing
        setToolTip(text);
        setAccessibleDescription(text);
    }

    TNotifyEvent OnClick;
};

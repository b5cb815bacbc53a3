// SPDX-License-Identifier: MIT
// A captioned frame.
#pragma once

#include "AnsiText.h"

#include <QGroupBox>

// A Qt group box that takes its title as code-page text.
class TGroupBox : public QGroupBox {
public:
    // Keeps the box out of TForm's tab chain and first focus.
    explicit TGroupBox(QWidget* parent = nullptr) : QGroupBox(parent) { setFocusPolicy(Qt::NoFocus); }

    // In the title, "&" marks a shortcut letter; "&&" shows one ampersand.
    void SetCaption(const AnsiString& caption) { setTitle(FromAnsi(caption)); }
};

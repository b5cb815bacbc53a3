// SPDX-License-Identifier: MIT
// News for assistive tools that the user did not ask for: a text received, the line lost
// and back. A screen reader speaks it wherever the focus is in the window, and the focus
// stays where it is.
#pragma once

#include <QString>

class QWidget;

// Has the text spoken, once, for the window that holds the widget. A later text replaces
// one not spoken yet where the screen reader allows (it may cut it short): news is said
// at the pace it comes, never queued behind a flood of older news.
void Announce(QWidget& inWindow, const QString& text);

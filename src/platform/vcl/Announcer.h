// SPDX-License-Identifier: MIT
// News for assistive tools that the user did not ask for: a text received, the line lost
// and back. A screen reader speaks it wherever the focus is in the window, and the focus
// stays where it is.
#pragma once

#include <QString>

class QWidget;

// Has the text spoken, once, for the window that holds the widget. Each call is one
// announcement: the callers bound how many they make (Orca cuts one short when a newer
// one comes).
void Announce(QWidget& inWindow, const QString& text);

// Whether an assistive tool listens: news that costs work to word is worded only then.
bool AnnouncementsAreHeard();

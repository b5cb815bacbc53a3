// SPDX-License-Identifier: MIT
// The program's texts are bytes in the ANSI code page, Windows-1250; the widgets hold
// Unicode. The conversion is total: every byte maps to exactly one character and back, so
// received bytes survive the round trip whatever they are.
#pragma once

#include <QString>
#include <string>

using AnsiString = std::string;

// One character a byte. A byte the code page leaves undefined becomes the control
// character of the same number.
QString FromAnsi(const AnsiString& bytes);

// One byte a character, its accents composed with it first; a character outside the code
// page becomes '?'.
AnsiString ToAnsi(const QString& typed);

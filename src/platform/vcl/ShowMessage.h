// SPDX-License-Identifier: MIT
// A modal message: one text, one OK button, no icon, centred on the screen, with the
// application's title as its caption. Returns when the user closes it.
#pragma once

#include "AnsiText.h"

void ShowMessage(const AnsiString& text);

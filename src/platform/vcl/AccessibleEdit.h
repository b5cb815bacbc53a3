// SPDX-License-Identifier: MIT
// How assistive tools see a TEdit: an editable text, its whole text, caret and selection
// read and set through the text interfaces, as they read Qt's line edit.
#pragma once

// Makes every TEdit an editable text to assistive tools. Once is enough; more calls do
// nothing.
void InstallAccessibleEdits();

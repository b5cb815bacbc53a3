// SPDX-License-Identifier: MIT
// How assistive tools see a TListBox: a list whose children are its lines.
#pragma once

class TListBox;

// Makes every TListBox a list to assistive tools. Once is enough; more calls do nothing.
void InstallAccessibleLists();

// Drops what assistive tools were handed of a list's lines, as the list goes.
void ForgetAccessibleLines(const TListBox* list);

// SPDX-License-Identifier: MIT
// A text on its way to the line while the window goes on.
//
// At 19200 bit/s the line takes 1,920 bytes a second, while the driver takes a few KB at
// once: a long text would hold the window for as many seconds as it takes. So the driver
// is handed what it takes, and the rest goes out from the window's loop as the line takes
// it. The link holds the text's bytes; this holds what the send action does once the
// write ends, and shows the user how far it is. While it goes on, the entry field cannot
// be edited (it keeps the focus) and the Send button is off.
#pragma once

#include "platform/vcl/AnsiText.h"
#include "platform/vcl/TButton.h"
#include "platform/vcl/TEdit.h"

#include <functional>

namespace chat {

enum class SendOutcome {
    Sent,       // the driver has taken every byte
    NotSent,    // the line failed, was lost or stopped taking bytes: nothing more of the text
                // goes out (what a pseudo-terminal was handed of it may still arrive)
    Cancelled,  // the user went offline: the same, unannounced in the window
};
using SendEnded = std::function<void(SendOutcome)>;

// Starts putting the text on the line; `ended` runs once the write ends, within this call
// for a text the driver takes at once (every ordinary chat line). Only called while
// online and not sending.
void SendInBackground(const AnsiString& text, TEdit& entry, TButton& button, SendEnded ended);

bool Sending();

// Hands the driver more of the text going out now, rather than at the next hand-over,
// and ends the send if its write has ended: for a line just found lost.
void GoOnSending();

// Ends the text going out, as the user goes offline: the rest is discarded and the send
// action hears Cancelled.
void CancelSending();

}  // namespace chat

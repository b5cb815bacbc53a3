// SPDX-License-Identifier: MIT
// The four actions of the chat: each turns one user event or timer tick into operations
// of the serial link and into log entries, captions and messages. They keep no state:
// whether the program is online is the link's alone, and a text going out is held by
// outgoing.h.
#pragma once

#include "platform/vcl/TButton.h"
#include "platform/vcl/TCheckBox.h"
#include "platform/vcl/TEdit.h"
#include "platform/vcl/TListBox.h"

namespace chat {

// What the actions need of the window, passed by value: a handful of references.
struct ChatWindow {
    TEdit& entry;
    TButton& sendButton;
    TCheckBox& connectionBox;  // its hint says why the link is offline, empty while all is well
    TListBox& log;
};

// The connection box changed state: a checked box goes online ("Online", or the message
// "Neotevreno..." when the port cannot be had), an unchecked one ends a text going out and
// goes offline ("Offline").
void ConnectionToggle(ChatWindow window);

// Sends the entry's text and logs it as "My: ..." once the driver has taken all of it;
// a long text goes out while the window goes on (see outgoing.h). Offline, or when the
// line failed, it tells the user instead and logs nothing. The entry keeps its text and
// gets the focus. Nothing happens while a text is still going out.
void Send(ChatWindow window);

// Enter sends the entry's text and empties the entry once it went out.
void SendOnEnter(WORD key, ChatWindow window);

// Logs whatever came in since the last poll as one "On: ..." entry. A line that went away
// turns the caption to "Offline", the box staying checked; while it stays checked, each
// poll looks whether the line is back and turns it "Online" again when it is.
void ReceivePoll(ChatWindow window);

}  // namespace chat

// The four actions of the chat: each turns one user event or timer tick into operations
// of the serial link and into log entries, captions and messages. They keep no state:
// whether the program is online is the link's alone.
#pragma once

#include "platform/vcl/TButton.h"
#include "platform/vcl/TCheckBox.h"
#include "platform/vcl/TEdit.h"
#include "platform/vcl/TListBox.h"

namespace chat {

// The connection box changed state: a checked box goes online ("Online", or the message
// "Neotevreno..." when the port cannot be had), an unchecked one ends a text going out and
// goes offline ("Offline").
void ConnectionToggle(TCheckBox& box);

// Sends the entry's text and logs it as "My: ..." once the driver has taken all of it;
// a long text goes out while the window goes on (see outgoing.h). Offline, or when the
// line failed, it tells the user instead and logs nothing. The entry keeps its text and
// gets the focus. Nothing happens while a text is still going out.
void Send(TEdit& entry, TButton& button, TListBox& log);

// Enter sends the entry's text and empties the entry once it went out.
void SendOnEnter(WORD key, TEdit& entry, TButton& button, TListBox& log);

// Logs whatever came in since the last poll as one "On: ..." entry.
void ReceivePoll(TListBox& log);

}  // namespace chat

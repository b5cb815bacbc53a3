// The four actions of the chat: each turns one user event or timer tick into operations
// of the serial link and into log entries, captions and messages. They keep no state:
// whether the program is online is the link's alone.
#pragma once

#include "platform/vcl/TCheckBox.h"
#include "platform/vcl/TEdit.h"
#include "platform/vcl/TListBox.h"

namespace chat {

// The connection box changed state: a checked box goes online ("Online", or the message
// "Neotevreno..." when the port cannot be had), an unchecked one goes offline ("Offline").
void ConnectionToggle(TCheckBox& box);

// Sends the entry's text and logs it as "My: ...". Offline, or when the line did not take
// every byte, it tells the user instead and logs nothing. The entry keeps its text either
// way and gets the focus. True when the text went out.
bool Send(TEdit& entry, TListBox& log);

// Enter sends the entry's text and empties the entry once it went out.
void SendOnEnter(WORD key, TEdit& entry, TListBox& log);

// Logs whatever came in since the last poll as one "On: ..." entry.
void ReceivePoll(TListBox& log);

}  // namespace chat

#include "chat/conversation.h"

#include "platform/vcl/ShowMessage.h"
#include "serial/serial_link.h"

namespace chat {

namespace {
const AnsiString kOnlineCaption = "Online";
const AnsiString kOfflineCaption = "Offline";
const AnsiString kNotOpened = "Neotevreno...";
const AnsiString kOffline = "Sorry, ale ses offline!";
const AnsiString kNotSent = "Neodeslano...";
const AnsiString kSentPrefix = "My: ";
const AnsiString kReceivedPrefix = "On: ";
}  // namespace

void ConnectionToggle(TCheckBox& box)
{
    if (!box.Checked()) {
        serial::GoOffline();
        box.SetCaption(kOfflineCaption);
        return;
    }
    if (serial::IsOnline())
        return;
    if (!serial::GoOnline()) {
        ShowMessage(kNotOpened);
        return;
    }
    box.SetCaption(kOnlineCaption);
}

bool Send(TEdit& entry, TListBox& log)
{
    const AnsiString text = entry.Text();
    bool sent = false;
    if (!serial::IsOnline()) {
        ShowMessage(kOffline);
    } else if (!serial::Write(text)) {
        ShowMessage(kNotSent);
    } else {
        log.Append(kSentPrefix + text);
        sent = true;
    }
    entry.SetFocus();
    return sent;
}

void SendOnEnter(WORD key, TEdit& entry, TListBox& log)
{
    if (key == VK_RETURN && Send(entry, log))
        entry.SetText("");
}

void ReceivePoll(TListBox& log)
{
    if (!serial::IsOnline())
        return;
    const AnsiString received = serial::Drain();
    if (!received.empty())
        log.Append(kReceivedPrefix + received);
}

}  // namespace chat

#include "chat/conversation.h"

#include "chat/outgoing.h"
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
        CancelSending();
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

namespace {

void SendEntry(TEdit& entry, TButton& button, TListBox& log, bool emptyOnceSent)
{
    if (Sending())
        return;  // the field is read-only until the text going out is on its way
    if (!serial::IsOnline()) {
        ShowMessage(kOffline);
        entry.SetFocus();
        return;
    }
    const AnsiString text = entry.Text();
    SendInBackground(text, entry, button, [&entry, &log, text, emptyOnceSent](SendOutcome outcome) {
        if (outcome == SendOutcome::Cancelled)
            return;  // the user went offline: no message, the text stays to be sent again
        if (outcome == SendOutcome::NotSent)
            ShowMessage(kNotSent);
        else
            log.Append(kSentPrefix + text);
        entry.SetFocus();
        if (outcome == SendOutcome::Sent && emptyOnceSent)
            entry.SetText("");
    });
}

}  // namespace

void Send(TEdit& entry, TButton& button, TListBox& log)
{
    SendEntry(entry, button, log, false);
}

void SendOnEnter(WORD key, TEdit& entry, TButton& button, TListBox& log)
{
    if (key == VK_RETURN)
        SendEntry(entry, button, log, true);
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

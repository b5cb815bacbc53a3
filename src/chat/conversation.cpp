// SPDX-License-Identifier: MIT
#include "chat/conversation.h"

#include "chat/outgoing.h"
#include "platform/vcl/Announcer.h"
#include "platform/vcl/ShowMessage.h"
#include "serial/port_closer.h"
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
const AnsiString kWaitingForClose =
    "COM1 goes online once its driver has sent what it held when the link went offline";
// A received entry is told to a screen reader up to this many characters, then how many
// more it has: a flood is told in a breath, once a poll, as the window goes on.
const int kToldCharacters = 160;

void Tell(QWidget& control, const AnsiString& news)
{
    Announce(control, FromAnsi(news));
}

// The first clause of a line on standard error: what happened, without what follows from
// it, which the box's hint keeps.
AnsiString WhatHappened(const std::string& failure)
{
    return failure.substr(0, failure.find("; "));
}

void TellReceived(TListBox& log, std::size_t length)
{
    if (!AnnouncementsAreHeard())
        return;
    const int index = log.Count() - 1;
    QString news = log.SpokenStart(index, kToldCharacters);
    if (length > static_cast<std::size_t>(kToldCharacters))
        news += QString("... (%1 more characters)").arg(length - kToldCharacters);
    Announce(log, news);
}

void ShowOnline(TCheckBox& box)
{
    box.SetCaption(kOnlineCaption);
    box.SetHint("");
    Tell(box, kOnlineCaption);
}

// The link is offline, or a send failed, for the reason the link last met.
void ShowWhy(TCheckBox& box)
{
    box.SetHint(serial::LastFailure());
}

// Takes the link online, as the box was checked for.
void GoOnline(TCheckBox& box)
{
    if (serial::GoOnline()) {
        ShowOnline(box);
    } else if (serial::OpensOnceClosed()) {
        // The port's driver still sends what it held when the link went offline: the
        // receive poll goes online once it is given back.
        box.SetHint(kWaitingForClose);
    } else {
        ShowWhy(box);
        ShowMessage(kNotOpened);
    }
}

}  // namespace

void ConnectionToggle(ChatWindow window)
{
    TCheckBox& box = window.connectionBox;
    if (!box.Checked()) {
        CancelSending();
        serial::GoOffline();
        box.SetCaption(kOfflineCaption);
        box.SetHint("");  // the user's choice needs no reason
        Tell(box, kOfflineCaption);
        return;
    }
    if (!serial::IsOnline())
        GoOnline(box);
}

namespace {

void SendEntry(ChatWindow window, bool emptyOnceSent)
{
    if (Sending())
        return;  // the field is read-only until the text going out is on its way
    if (!serial::IsOnline()) {
        ShowMessage(kOffline);
        window.entry.SetFocus();
        return;
    }
    const AnsiString text = window.entry.Text();
    SendInBackground(text, window.entry, window.sendButton, [window, text, emptyOnceSent](SendOutcome outcome) {
        if (outcome == SendOutcome::Cancelled)
            return;  // the user went offline: no message, the text stays to be sent again
        if (outcome == SendOutcome::NotSent) {
            ShowWhy(window.connectionBox);
            ShowMessage(kNotSent);
        } else {
            window.connectionBox.SetHint("");
            window.log.Append(kSentPrefix + text);
        }
        window.entry.SetFocus();
        if (outcome == SendOutcome::Sent && emptyOnceSent)
            window.entry.SetText("");
    });
}

}  // namespace

void Send(ChatWindow window)
{
    SendEntry(window, false);
}

void SendOnEnter(WORD key, ChatWindow window)
{
    if (key == VK_RETURN)
        SendEntry(window, true);
}

void ReceivePoll(ChatWindow window)
{
    TCheckBox& box = window.connectionBox;
    if (serial::OpensOnceClosed()) {
        if (!serial::StillClosing())
            GoOnline(box);
        return;
    }
    if (serial::IsLost()) {
        if (serial::ComeBack())
            ShowOnline(box);
        else
            ShowWhy(box);
        return;
    }
    if (!serial::IsOnline())
        return;
    const AnsiString received = serial::Drain();
    if (!received.empty()) {
        window.log.Append(kReceivedPrefix + received);
        TellReceived(window.log, kReceivedPrefix.size() + received.size());
    }
    if (serial::IsLost()) {
        box.SetCaption(kOfflineCaption);
        ShowWhy(box);
        Tell(box, kOfflineCaption + ": " + WhatHappened(serial::LastFailure()));
        GoOnSending();  // a text going out was aborted with the line: not sent
    }
}

}  // namespace chat

// SPDX-License-Identifier: MIT
#include "chat/outgoing.h"

#include "platform/vcl/TTimer.h"
#include "serial/serial_link.h"

#include <QElapsedTimer>
#include <QPointer>
#include <chrono>
#include <optional>

namespace chat {

namespace {

// How often the driver is handed more and the line's progress judged: the driver holds
// seconds of the line's bytes (4 KB, 2 s, on a UART), so the line never waits for the
// window, and the window wakes only a few times a second for it.
constexpr std::chrono::milliseconds kHandOverInterval{250};
// A text that takes longer than this shows how far it is.
constexpr qint64 kShowProgressAfterMs = 1000;

struct InFlight {
    QPointer<TEdit> entry;
    QPointer<TButton> button;
    SendEnded ended;
    QElapsedTimer since;
    QPointer<TTimer> handOver;  // runs while the text goes out
};
std::optional<InFlight> inFlight;

// Called only while a text is on its way.
void End(SendOutcome outcome)
{
    InFlight ending = std::move(*inFlight);  // NOLINT(bugprone-unchecked-optional-access)
    inFlight.reset();
    if (ending.handOver)
        ending.handOver->deleteLater();  // this may be its own timeout
    if (ending.entry) {
        ending.entry->HideProgress();
        ending.entry->SetReadOnly(false);
    }
    if (ending.button)
        ending.button->SetEnabled(true);
    ending.ended(outcome);
}

void EndWith(serial::WriteState state)
{
    End(state == serial::WriteState::Done ? SendOutcome::Sent : SendOutcome::NotSent);
}

void ShowProgress(TEdit& entry)
{
    const int percent = static_cast<int>(100 * serial::BytesWritten() / serial::BytesToWrite());
    entry.ShowProgress(percent, "sent " + std::to_string(percent) + " %");
}

void HandOverMore()
{
    if (!inFlight)
        return;
    const serial::WriteState state = serial::ContinueWrite();
    if (state != serial::WriteState::Going)
        EndWith(state);
    else if (inFlight->entry && inFlight->since.elapsed() >= kShowProgressAfterMs)
        ShowProgress(*inFlight->entry);
}

}  // namespace

void SendInBackground(const AnsiString& text, TEdit& entry, TButton& button, SendEnded ended)
{
    const serial::WriteState state = serial::StartWrite(text);
    inFlight = InFlight{&entry, &button, std::move(ended), {}, {}};
    if (state != serial::WriteState::Going) {
        EndWith(state);
        return;
    }
    inFlight->since.start();
    entry.SetFocus();  // before the button is off: the focus must not move on from it
    entry.SetReadOnly(true);
    button.SetEnabled(false);
    inFlight->handOver = new TTimer(&entry);
    inFlight->handOver->OnTimer = [](TObject*) { HandOverMore(); };
    inFlight->handOver->SetInterval(static_cast<int>(kHandOverInterval.count()));
    inFlight->handOver->SetEnabled(true);
}

bool Sending()
{
    return inFlight.has_value();
}

void GoOnSending()
{
    HandOverMore();
}

void CancelSending()
{
    if (!inFlight)
        return;
    serial::CancelWrite();
    End(SendOutcome::Cancelled);
}

}  // namespace chat

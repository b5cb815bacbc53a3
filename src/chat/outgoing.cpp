#include "chat/outgoing.h"

#include "serial/serial_link.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <optional>

namespace chat {

namespace {

// How often the driver is handed more and the line's progress judged: the driver holds
// seconds of the line's bytes, so the line never waits for the window.
constexpr std::chrono::milliseconds kHandOverInterval{100};
// A text that takes longer than this shows how far it is.
constexpr qint64 kShowProgressAfterMs = 1000;

struct InFlight {
    int number;  // which send it is, so that a hand-over due for an earlier one does nothing
    QPointer<TEdit> entry;
    QPointer<TButton> button;
    SendEnded ended;
    QElapsedTimer since;
};
std::optional<InFlight> inFlight;
int sends = 0;

void End(SendOutcome outcome)
{
    InFlight ending = std::move(*inFlight);
    inFlight.reset();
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

void HandOverMore(int number);

void ScheduleHandOver()
{
    QTimer::singleShot(kHandOverInterval, inFlight->entry, [number = inFlight->number] { HandOverMore(number); });
}

void HandOverMore(int number)
{
    if (!inFlight || inFlight->number != number)
        return;
    const serial::WriteState state = serial::ContinueWrite();
    if (state != serial::WriteState::Going) {
        EndWith(state);
        return;
    }
    if (inFlight->entry && inFlight->since.elapsed() >= kShowProgressAfterMs)
        inFlight->entry->ShowProgress(static_cast<int>(100 * serial::BytesWritten() / serial::BytesToWrite()));
    ScheduleHandOver();
}

}  // namespace

void SendInBackground(const AnsiString& text, TEdit& entry, TButton& button, SendEnded ended)
{
    const serial::WriteState state = serial::StartWrite(text);
    inFlight = InFlight{++sends, &entry, &button, std::move(ended), {}};
    if (state != serial::WriteState::Going) {
        EndWith(state);
        return;
    }
    inFlight->since.start();
    entry.SetFocus();  // before the button is off: the focus must not move on from it
    entry.SetReadOnly(true);
    button.SetEnabled(false);
    ScheduleHandOver();
}

bool Sending()
{
    return inFlight.has_value();
}

void CancelSending()
{
    if (!inFlight)
        return;
    serial::CancelWrite();
    End(SendOutcome::Cancelled);
}

}  // namespace chat

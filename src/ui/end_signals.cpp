// SPDX-License-Identifier: MIT
#include "ui/end_signals.h"

#include "platform/win32/open_ports.h"
#include "serial/port_closer.h"

#include <QCoreApplication>
#include <QSocketNotifier>

void CloseOnEndSignals(QWidget& window)
{
    const int endSignals = EndSignalsToLoop();
    if (endSignals < 0)
        return;  // each signal then gives the ports back in its handler
    auto* notifier = new QSocketNotifier(endSignals, QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window, notifier] {
        notifier->setEnabled(false);  // once: the events processed below would bring it back
        window.close();  // as its close button: the link goes offline
        QCoreApplication::processEvents();  // and the window leaves the screen now
        // The window's loop has taken the signal: what is left is bounded by the line.
        LoopEnded();
        serial::WaitUntilClosed();
        EndByTheLoopsSignal();
    });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { LoopEnded(); });
}

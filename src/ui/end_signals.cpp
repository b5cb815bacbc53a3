// SPDX-License-Identifier: MIT
#include "ui/end_signals.h"

#include "platform/win32/open_ports.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <unistd.h>

void CloseOnEndSignals(QWidget& window)
{
    const int endSignals = EndSignalsToLoop();
    if (endSignals < 0)
        return;  // each signal then gives the ports back in its handler
    auto* notifier = new QSocketNotifier(endSignals, QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window, notifier, endSignals] {
        char number = 0;
        while (::read(endSignals, &number, 1) > 0) {
        }
        notifier->setEnabled(false);
        window.close();
        QCoreApplication::quit();  // also when the window was never shown
    });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { LoopEnded(); });
}

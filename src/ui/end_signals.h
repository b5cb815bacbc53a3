// SPDX-License-Identifier: MIT
// The ordinary end signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT) close the window, as its
// close button does: the link goes offline at once, and the process ends by the signal
// once the port is given back, without the toolkit's teardown (see EndSignalsToLoop).
#pragma once

#include <QWidget>

void CloseOnEndSignals(QWidget& window);

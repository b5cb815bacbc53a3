// SPDX-License-Identifier: MIT
// A timer that raises OnTimer every Interval milliseconds while it is enabled.
#pragma once

#include "Events.h"

#include <QTimer>

class TTimer : public QTimer {
public:
    explicit TTimer(QObject* parent = nullptr) : QTimer(parent)
    {
        connect(this, &QTimer::timeout, this, [this] {
            if (OnTimer)
                OnTimer(this);
        });
    }

    void SetInterval(int milliseconds) { setInterval(milliseconds); }
    void SetEnabled(bool enabled) { enabled ? start() : stop(); }

    TNotifyEvent OnTimer;
};

// SPDX-License-Identifier: MIT
// The event types of the window classes: a handler receives the control that raised it.
#pragma once

#include <QObject>
#include <functional>

#include "VirtualKeys.h"

using TObject = QObject;
using TShiftState = Qt::KeyboardModifiers;
using TNotifyEvent = std::function<void(TObject* Sender)>;
using TKeyEvent = std::function<void(TObject* Sender, WORD& Key, TShiftState Shift)>;

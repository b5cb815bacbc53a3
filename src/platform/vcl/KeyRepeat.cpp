// SPDX-License-Identifier: MIT
#include "KeyRepeat.h"

#include "XKeyboard.h"

#include <QGuiApplication>

namespace {

Display* XDisplay()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

}  // namespace

// An X server repeats a held key as pairs of a release and a press, unless the client asks
// for "detectable" repeat. Qt's X platform (6.4) does not ask; it marks a pair as a repeat
// only when, as it reads the release, the press is already the next event in its queue.
// Often it is not yet, and a held Enter then reaches the entry field as several real
// releases, each of which would send.
void UseOneReleaseAHeldKey()
{
    static const bool asked = [] {
        return XDisplay() && AskDetectableAutoRepeat(XDisplay());
    }();
    (void)asked;
}

std::set<quint32> KeysHeldDown()
{
    std::set<quint32> held;
    char keys[32] = {};
    if (!XDisplay() || !QueryKeymap(XDisplay(), keys))
        return held;
    for (quint32 code = 0; code < 256; ++code)
        if (keys[code / 8] & (1 << (code % 8)))
            held.insert(code);
    return held;
}

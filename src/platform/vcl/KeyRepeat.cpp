#include "KeyRepeat.h"

#include <QGuiApplication>

#include <X11/XKBlib.h>  // after Qt: its macros (KeyPress, None, ...) would clash with Qt's names

// An X server repeats a held key as pairs of a release and a press, unless the client asks
// for "detectable" repeat. Qt's X platform (6.4) does not ask; it marks a pair as a repeat
// only when, as it reads the release, the press is already the next event in its queue.
// Often it is not yet, and a held Enter then reaches the entry field as several real
// releases, each of which would send.
void UseOneReleaseAHeldKey()
{
    static const bool asked = [] {
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!x11 || !x11->display())
            return false;
        Bool supported = False;
        XkbSetDetectableAutoRepeat(x11->display(), True, &supported);
        return supported == True;
    }();
    (void)asked;
}

#include "platform/KeyRepeat.h"

#include <QGuiApplication>

// Xlib's macros (KeyPress, None, Bool...) clash with Qt: keep them in this file alone.
#include <X11/XKBlib.h>

namespace caelidor {

void enableDetectableAutoRepeat() {
    // The offscreen platform answers the X11 interface too, without a display.
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        if (Display* display = x11->display()) XkbSetDetectableAutoRepeat(display, True, nullptr);
}

} // namespace caelidor

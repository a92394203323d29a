#include "app/KeyHook.h"

#include "app/Unit1.h"
#include "motion/MotionKeys.h"
#include "platform/ErrorBox.h"
#include "platform/KeyRepeat.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWindow>

namespace caelidor {

MotionKeyHook::MotionKeyHook(TForm1* form) : QObject(form), form_(form) {}

// The key reaches several objects (the window, then the focused widget and its parents):
// act once, where it enters the program, on the window of one of our own forms. The error
// box, the save dialog and open menus are left alone, as their own modal loops would be.
bool MotionKeyHook::isHookedWindow(QObject* watched) const {
    if (!watched->isWindowType()) return false;
    auto* window = static_cast<QWindow*>(watched);
    if (window == form_->windowHandle()) return true;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->windowHandle() == window) return top->inherits("TAbout");
    return false;
}

bool MotionKeyHook::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const auto vk = motionKeyFromQt(key->key());
    if (!vk) return false;

    // The release of a key whose press was handled always stops, whatever modifier came
    // down meanwhile and whichever window it is aimed at (each key event enters through
    // exactly one window, so this acts once).
    if (type == QEvent::KeyRelease && !key->isAutoRepeat() && form_->KeyHeld[*vk] &&
        watched->isWindowType()) {
        guarded([&] { form_->MotionKeyUp(*vk); });
        return true;
    }
    // With Alt the keys are system keys, which the hook does not handle.
    if ((key->modifiers() & Qt::AltModifier) || !isHookedWindow(watched)) return false;
    const bool inField = qobject_cast<QLineEdit*>(form_->focusWidget()) != nullptr;

    if (type == QEvent::KeyPress) {
        if (inField) return false;
        guarded([&] { form_->MotionKeyDown(*vk); });
        return true;
    }
    // Auto-repeat shows as release+press pairs where the server cannot hide it: the key is
    // still down, so neither half may stop or start anything.
    if (key->isAutoRepeat()) return !inField || form_->KeyHeld[*vk];
    if (inField) return false;
    guarded([&] { form_->MotionKeyUp(*vk); });
    return true;
}

} // namespace caelidor

void TForm1::InstallMotionKeyHook() {
    FKeyHook = new caelidor::MotionKeyHook(this);
    qApp->installEventFilter(FKeyHook);
    // Make the X server report a held key as repeated presses and one release, so a held
    // arrow sends one slew frame and one stop.
    caelidor::enableDetectableAutoRepeat();
}

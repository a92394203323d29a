// Manual slewing by mouse on the dials and by the motion keys.
#include "app/Unit1.h"

#include "motion/MotionKeys.h"
#include "mount/Mount.h"
#include "platform/TImage.h"

#include <QAction>

using namespace caelidor;

void TForm1::SendSlew(Axis axis, Direction direction) {
    mount->slew(axis, direction, FTrackRate);
}

// The inversion flags are read when the slew starts; toggling them later changes nothing
// until the next one.
static void slew(TForm1* form, Motion motion) {
    const SlewCommand c =
        slewCommand(motion, form->InverserX1->isChecked(), form->InverserY1->isChecked());
    form->SendSlew(c.axis, c.direction);
}

void TForm1::SlewUp() {
    slew(this, Motion::Up);
}
void TForm1::SlewDown() {
    slew(this, Motion::Down);
}
void TForm1::SlewLeft() {
    slew(this, Motion::Left);
}
void TForm1::SlewRight() {
    slew(this, Motion::Right);
}

static void start(TForm1* form, Motion motion) {
    switch (motion) {
    case Motion::Up:
        return form->SlewUp();
    case Motion::Down:
        return form->SlewDown();
    case Motion::Left:
        return form->SlewLeft();
    case Motion::Right:
        return form->SlewRight();
    }
}

void TForm1::InverserX1Click() {
    InverserX1->setChecked(!InverserX1->isChecked());
}
void TForm1::InverserY1Click() {
    InverserY1->setChecked(!InverserY1->isChecked());
}

void TForm1::Image1MouseDown(Qt::MouseButton, int X, int) {
    if (const auto motion = horizontalDialMotion(X, Image1->width())) start(this, *motion);
}

void TForm1::Image2MouseDown(Qt::MouseButton, int, int Y) {
    if (const auto motion = verticalDialMotion(Y, Image2->height())) start(this, *motion);
}

// Every button's release reaches the dial it was pressed on, wherever the pointer is,
// so every press that may have started a slew is followed by a stop.
void TForm1::Image1MouseUp(Qt::MouseButton, int, int) {
    SendTrackMode();
}
void TForm1::Image2MouseUp(Qt::MouseButton, int, int) {
    SendTrackMode();
}

void TForm1::SpeedButton2Click() {
    SendTrackMode();
}

void TForm1::MotionKeyDown(std::uint16_t Key) {
    if (!KeyHeld[Key]) {
        if (const auto motion = motionOfKey(VirtualKey(Key)))
            start(this, *motion);
        else if (Key == VK_ESCAPE || Key == VK_END)
            SendTrackMode();
    }
    KeyHeld[Key] = true;
}

void TForm1::MotionKeyUp(std::uint16_t Key) {
    if (motionOfKey(VirtualKey(Key)) && KeyHeld[Key]) SendTrackMode();
    KeyHeld[Key] = false;
}

// The window went away (deactivated, hidden, minimised) or a menu took the pointer and
// the keyboard: a release may never reach us, so stop now if anything may be moving.
void TForm1::FormDeactivate() {
    EndHolds();
}

void TForm1::EndHolds() {
    // Cleared first: a held key must start a new slew at its next press even if this
    // stop fails; a failed stop leaves the slew marked as running, so the next occasion
    // tries again.
    KeyHeld.reset();
    if (mount->slewMayRun()) SendTrackMode();
}

// Nothing can reach the mount once the port is closed: it stops first, or owes the stop
// to the next connection.
void TForm1::StopBeforeClose() {
    KeyHeld.reset();
    mount->stopBeforeClose();
}

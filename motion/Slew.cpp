// Manual slewing by mouse on the dials and by the motion keys.
#include "app/Unit1.h"

#include "motion/MotionKeys.h"
#include "platform/ComPort.h"
#include "platform/TImage.h"

#include <QAction>

using namespace caelidor;

std::bitset<65536> KeyHeld;

void TForm1::writeFrame(const QByteArray& frame) {
    ComPort1->Write(frame.constData(), frame.size());
}

void TForm1::SendSlew(Axis axis, Direction direction) {
    writeFrame(slewFrame(axis, direction, FTrackRate));
}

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

void TForm1::InverserX1Click() {
    InverserX1->setChecked(!InverserX1->isChecked());
}
void TForm1::InverserY1Click() {
    InverserY1->setChecked(!InverserY1->isChecked());
}

void TForm1::Image1MouseDown(Qt::MouseButton, int X, int) {
    if (const auto motion = horizontalDialMotion(X, Image1->width())) slew(this, *motion);
}

void TForm1::Image2MouseDown(Qt::MouseButton, int, int Y) {
    if (const auto motion = verticalDialMotion(Y, Image2->height())) slew(this, *motion);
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
            slew(this, *motion);
        else if (Key == VK_ESCAPE || Key == VK_END)
            SendTrackMode();
    }
    KeyHeld[Key] = true;
}

void TForm1::MotionKeyUp(std::uint16_t Key) {
    if (motionOfKey(VirtualKey(Key)) && KeyHeld[Key]) SendTrackMode();
    KeyHeld[Key] = false;
}

// A key released while another window is active never comes back to us: stop now
// rather than leave the telescope slewing. A failed stop keeps the flags, so the
// next release tries again.
void TForm1::FormDeactivate() {
    const bool arrowHeld =
        KeyHeld[VK_LEFT] || KeyHeld[VK_UP] || KeyHeld[VK_RIGHT] || KeyHeld[VK_DOWN];
    if (!arrowHeld) return;
    SendTrackMode();
    for (std::uint16_t key : {VK_ESCAPE, VK_END, VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN})
        KeyHeld[key] = false;
}

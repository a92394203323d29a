// The two dial images, each drawn off-screen and handed over in one copy.
#include "app/Unit1.h"

#include "coords/DialRenderer.h"
#include "platform/TImage.h"

using namespace caelidor;

namespace {

void drawDial(TImage* image, DialKind kind, double value, double& previous) {
    image->setImage(renderDial(kind, image->width(), value, previous, image->font()));
    previous = value;
}

} // namespace

void TForm1::DrawAzimuthDial(double V) {
    drawDial(Image1, DialKind::Azimuth, V, FPrevAzm);
}

void TForm1::DrawAltitudeDial(double V) {
    drawDial(Image2, DialKind::Altitude, V, FPrevAlt);
}

void TForm1::DrawRightAscensionDial(double V) {
    drawDial(Image1, DialKind::RightAscension, V, FPrevAD);
}

void TForm1::DrawDeclinationDial(double V) {
    drawDial(Image2, DialKind::Declination, V, FPrevDec);
}

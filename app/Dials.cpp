// The two dial images, each drawn off-screen and handed over in one copy.
#include "app/Unit1.h"

#include "coords/DialRenderer.h"
#include "platform/TImage.h"

#include <optional>

using namespace caelidor;

namespace {

void drawDial(TImage* image, DialKind kind, double value, double& previous) {
    const DialPicture picture = dialPicture(kind, image->width(), value, previous);
    previous = value;
    // A poll that changes nothing on a dial costs neither a drawing nor a repaint, and one
    // that does repaints only around the pointer and arrows.
    const std::optional<DialPicture> shown = pictureShownBy(image->image());
    if (shown == picture) return;
    QImage drawn = renderDial(picture, image->font());
    const QRegion changed = shown ? dialChange(*shown, picture) : QRegion(drawn.rect());
    image->setImage(std::move(drawn), changed);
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

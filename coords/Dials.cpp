// The two dial images, each drawn off-screen and handed over in one copy.
#include "app/Unit1.h"

#include "coords/DialRenderer.h"
#include "platform/TImage.h"

using namespace caelidor;

namespace {

// Each image carries what it shows, so that a poll that changes nothing on a dial costs
// neither a drawing nor a repaint. Anything else put on the control has no such tag.
const QString PictureTag = QStringLiteral("dial");

QString tagOf(const DialPicture& p) {
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(static_cast<int>(p.kind))
        .arg(p.side)
        .arg(p.pointerEnd.x())
        .arg(p.pointerEnd.y())
        .arg(static_cast<int>(p.lit));
}

void drawDial(TImage* image, DialKind kind, double value, double& previous) {
    const DialPicture picture = dialPicture(kind, image->width(), value, previous);
    previous = value;
    const QString tag = tagOf(picture);
    if (image->image().text(PictureTag) == tag) return;
    QImage drawn = renderDial(picture, image->font());
    drawn.setText(PictureTag, tag);
    image->setImage(std::move(drawn));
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

// The two dial images, each drawn off-screen and handed over in one copy.
#include "app/Unit1.h"

#include "coords/DialRenderer.h"
#include "platform/TImage.h"

#include <QStringList>

#include <optional>

using namespace caelidor;

namespace {

// Each image carries the picture it shows, so that a poll that changes nothing on a dial
// costs neither a drawing nor a repaint, and one that does repaints only around the pointer
// and arrows. Anything else put on the control has no such tag.
const QString PictureTag = QStringLiteral("dial");

QString tagOf(const DialPicture& p) {
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(static_cast<int>(p.kind))
        .arg(p.side)
        .arg(p.pointerEnd.x())
        .arg(p.pointerEnd.y())
        .arg(static_cast<int>(p.lit));
}

std::optional<DialPicture> shownPicture(const QImage& image) {
    const QStringList fields = image.text(PictureTag).split(QLatin1Char(' '));
    if (fields.size() != 5) return std::nullopt;
    int n[5];
    for (int i = 0; i < 5; ++i) {
        bool ok = false;
        n[i] = fields[i].toInt(&ok);
        if (!ok) return std::nullopt;
    }
    return DialPicture{static_cast<DialKind>(n[0]), n[1], QPoint(n[2], n[3]),
                       static_cast<LitArrow>(n[4])};
}

void drawDial(TImage* image, DialKind kind, double value, double& previous) {
    const DialPicture picture = dialPicture(kind, image->width(), value, previous);
    previous = value;
    const std::optional<DialPicture> shown = shownPicture(image->image());
    if (shown == picture) return;
    QImage drawn = renderDial(picture, image->font());
    drawn.setText(PictureTag, tagOf(picture));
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

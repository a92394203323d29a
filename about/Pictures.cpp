/*
 * Draws the program's pictures with QPainter, so no image files have to be loaded. programIcon is
 * the base: the window icon set and both installer pictures are made from it at different sizes.
 * The about banner and the installer's side picture share a style of gradient sky, seeded random
 * stars and dark hills, each painted over the one before. Every function returns a finished image
 * and keeps no state between calls.
 */
#include "about/Pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRandomGenerator>
#include <cmath>

namespace caelidor {

namespace {

// Ten corners, 36 degrees apart, alternate between the outer and inner radius, starting at the
// top. The sine is negated because y grows downwards: for centre (47, 15) and outer radius 9 the
// first corner is (47, 6).
QPolygonF star(QPointF centre, double outer, double inner) {
    QPolygonF points;
    for (int i = 0; i < 10; ++i) {
        const double radius = i % 2 ? inner : outer;
        const double angle = M_PI / 2 + i * M_PI / 5;
        points << centre + QPointF(radius * std::cos(angle), -radius * std::sin(angle));
    }
    return points;
}

} // namespace

QImage programIcon(int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // For side 32 the factor is 0.5, so a shape at (28, 38) lands on (14, 19). Pen widths shrink
    // with it.
    p.scale(side / 64.0, side / 64.0); // drawn on a 64-unit grid

    QLinearGradient sky(0, 0, 0, 64);
    sky.setColorAt(0, QColor(12, 24, 64));
    sky.setColorAt(1, QColor(40, 78, 140));
    p.setPen(Qt::NoPen);
    p.setBrush(sky);
    p.drawRoundedRect(QRectF(1, 1, 62, 62), 12, 12);

    p.setBrush(QColor(255, 214, 90));
    p.drawPolygon(star({47, 15}, 9, 3.8));

    // Tripod legs, then the tube pointing at the star.
    p.setPen(QPen(QColor(200, 210, 225), 3.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(28, 38), QPointF(17, 58));
    p.drawLine(QPointF(28, 38), QPointF(39, 58));
    p.drawLine(QPointF(28, 38), QPointF(28, 56));
    // Moves the origin to the point where the legs meet and turns the x axis up to the right. The
    // tube, cap and eyepiece below are in these turned coordinates, so anything meant for the
    // plain grid must be drawn before this.
    p.translate(28, 38);
    p.rotate(-38);
    p.setPen(QPen(QColor(20, 30, 50), 1.2));
    p.setBrush(QColor(245, 245, 250));
    p.drawRoundedRect(QRectF(-14, -6, 30, 12), 2.5, 2.5);
    p.setBrush(QColor(220, 60, 50));
    p.drawRect(QRectF(12, -7, 6, 14)); // dew cap
    p.setBrush(QColor(120, 130, 150));
    p.drawRect(QRectF(-19, -3, 5, 6)); // eyepiece
    return image;
}

QIcon programIconSet() {
    // The sizes title bars and task switchers ask for; launchers take the installed icons.
    QIcon icon;
    // Each size is drawn afresh from the shapes, which keeps edges sharper than scaling one
    // bitmap.
    for (int side : {16, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(programIcon(side)));
    return icon;
}

QImage aboutBanner() {
    QImage image(411, 77, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 77);
    sky.setColorAt(0, QColor(6, 12, 36));
    sky.setColorAt(0.7, QColor(22, 44, 96));
    sky.setColorAt(1, QColor(70, 96, 150));
    // Covers every pixel, which a new QImage leaves uninitialised.
    p.fillRect(image.rect(), sky);

    // The same sky every time: a fixed seed.
    QRandomGenerator random(1609);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 90; ++i) {
        // Each star takes its position, brightness and radii from one random sequence, so adding
        // or removing a draw changes all later stars. Centres stay in the top 60 rows, above the
        // hills.
        const QPointF at(random.bounded(411.0), random.bounded(60.0));
        const int light = 120 + random.bounded(120);
        // Light runs from 120 to 239, and the cap keeps blue in range: 239 + 30 would be 269 and
        // becomes 255.
        p.setBrush(QColor(light, light, qMin(255, light + 30)));
        p.drawEllipse(at, 0.6 + random.bounded(0.7), 0.6 + random.bounded(0.7));
    }
    p.setBrush(QColor(255, 230, 160));
    p.drawPolygon(star({380, 22}, 6, 2.4));

    // Hills on the horizon.
    QPainterPath hills;
    // The outline runs down to the bottom edge at both sides, so the fill reaches the bottom of
    // the picture.
    hills.moveTo(0, 77);
    hills.lineTo(0, 70);
    hills.cubicTo(90, 60, 160, 74, 250, 68);
    hills.cubicTo(320, 63, 370, 66, 411, 62);
    hills.lineTo(411, 77);
    p.setBrush(QColor(8, 14, 28));
    p.drawPath(hills);
    return image;
}

QImage linkPicture() {
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(20, 60, 140), 1));
    p.setBrush(QColor(110, 170, 235));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(5, 1.5, 6, 13));
    p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
    p.drawLine(QPointF(8, 1.5), QPointF(8, 14.5));
    // The upper and lower lines lie 3.2 from the centre, where the circle of radius 6.5 reaches
    // from about 2.3 to 13.7. Ending them at 3 and 13 keeps them inside.
    p.drawLine(QPointF(3, 4.8), QPointF(13, 4.8));
    p.drawLine(QPointF(3, 11.2), QPointF(13, 11.2));
    return image;
}

QImage installerSidePicture() {
    const int width = 164, height = 314;
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor(6, 12, 36));
    sky.setColorAt(0.75, QColor(22, 44, 96));
    sky.setColorAt(1, QColor(70, 96, 150));
    p.fillRect(image.rect(), sky);

    QRandomGenerator random(1609);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 70; ++i) {
        // Star centres end above row 274, while the hills begin no higher than row 280.
        const QPointF at(random.bounded(double(width)), random.bounded(height - 40.0));
        const int light = 120 + random.bounded(120);
        p.setBrush(QColor(light, light, qMin(255, light + 30)));
        p.drawEllipse(at, 0.6 + random.bounded(0.7), 0.6 + random.bounded(0.7));
    }
    QPainterPath hills;
    hills.moveTo(0, height);
    hills.lineTo(0, height - 22);
    hills.cubicTo(50, height - 34, 100, height - 14, width, height - 28);
    hills.lineTo(width, height);
    p.setBrush(QColor(8, 14, 28));
    p.drawPath(hills);

    const int side = 112;
    // Centred across the width: (164 - 112) / 2 = 26 pixels on either side.
    p.drawImage(QPoint((width - side) / 2, 40), programIcon(side));
    return image;
}

QImage installerHeaderPicture() {
    QImage image(150, 57, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    const int side = 48;
    // Placed at the right with a margin of 6, so x is 96. The halved height difference, 9 / 2,
    // rounds down to 4, leaving 5 rows below.
    p.drawImage(QPoint(150 - side - 6, (57 - side) / 2), programIcon(side));
    return image;
}

} // namespace caelidor

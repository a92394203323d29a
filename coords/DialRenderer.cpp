#include "coords/DialRenderer.h"

#include <QColor>
#include <QFontMetrics>
#include <QLine>
#include <QPainter>
#include <QPen>
#include <QString>

#include <array>
#include <cmath>
#include <numbers>

namespace caelidor {

namespace {

constexpr QRgb Black = qRgb(0, 0, 0);
constexpr QRgb Green = qRgb(0, 128, 0);
constexpr QRgb Lime = qRgb(0, 255, 0);
constexpr QRgb Grey = qRgb(128, 128, 128);
constexpr QRgb White = qRgb(255, 255, 255);

// Each scale ends on the tick it started with.
constexpr int MajorTickCount = 25; // every 15 degrees
constexpr double MajorTickStep = 15.0;
constexpr int MaxMinorTickCount = 73; // every 5 degrees; 49 every 7.5 on right ascension

// Arrow triangles relative to the centre: tip 35 px out, base 25 px out and 30 px wide.
constexpr int ArrowTip = 35;
constexpr int ArrowBase = 25;
constexpr int ArrowHalfWidth = 15;

// Labels sit this far inside the frame.
constexpr int TextMargin = 2;
constexpr int RightTextMargin = 4;

struct DialLabels {
    const char* top;
    const char* bottom;
    const char* left;
    const char* right;
    const char* title;
    int leftX;
};

struct DialFace {
    int minorTickCount;
    double minorTickStep;
    double pointerOffset;
    bool horizontalArrows;
    // Which arrow a growing value lights; a falling value lights the other one.
    LitArrow litWhenGrowing;
    DialLabels labels;
};

const DialFace& faceOf(DialKind kind) {
    static constexpr DialFace Azimuth{
        73, 5.0, 90.0, true, LitArrow::Second, {"S", "N", "E", "O", "Azm", 4}};
    static constexpr DialFace Altitude{
        73, 5.0, 180.0, false, LitArrow::First, {"H", "B", "F", "A", "Alt", 4}};
    // Right ascension grows toward the east, which the azimuth dial puts on the left ("E").
    static constexpr DialFace RightAscension{
        49, 7.5, -90.0, true, LitArrow::First, {"0", "12", "18", "6", "AD", 2}};
    static constexpr DialFace Declination{
        73, 5.0, 180.0, false, LitArrow::First, {"+90", "-90", "0", "0", "Dec", 4}};
    switch (kind) {
    case DialKind::Azimuth:
        return Azimuth;
    case DialKind::Altitude:
        return Altitude;
    case DialKind::RightAscension:
        return RightAscension;
    case DialKind::Declination:
        break;
    }
    return Declination;
}

} // namespace

DialGeometry dialGeometry(int side) {
    return {side,
            side / 2,
            (side - 5) / 2 - 16,
            (side - 14) / 2 - 16,
            side / 2 - 16,
            (side - 16) / 2 - 16};
}

QPoint dialPoint(int centre, int radius, double thetaDegrees) {
    const double theta = thetaDegrees * (std::numbers::pi / 180.0);
    // nearbyint under the default rounding mode: halves go to even.
    return {centre + static_cast<int>(std::nearbyint(radius * std::cos(theta))),
            centre + static_cast<int>(std::nearbyint(radius * std::sin(theta)))};
}

double pointerAngle(DialKind kind, double value) {
    return value + faceOf(kind).pointerOffset;
}

LitArrow litArrow(DialKind kind, double value, double previous) {
    if (value == previous) return LitArrow::None;
    const LitArrow growing = faceOf(kind).litWhenGrowing;
    if (value > previous) return growing;
    return growing == LitArrow::First ? LitArrow::Second : LitArrow::First;
}

QImage renderDial(DialKind kind, int side, double value, double previous, const QFont& font) {
    const DialFace& face = faceOf(kind);
    const DialGeometry g = dialGeometry(side);
    const int c = g.centre;

    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Black);

    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing, false);

    std::array<QLine, MaxMinorTickCount> ticks;
    for (int i = 0; i < face.minorTickCount; ++i) {
        const double theta = i * face.minorTickStep;
        ticks[i] = QLine(dialPoint(c, g.r1, theta), dialPoint(c, g.r2, theta));
    }
    painter.setPen(QPen(QColor(Green), 1));
    painter.drawLines(ticks.data(), face.minorTickCount);

    for (int i = 0; i < MajorTickCount; ++i) {
        const double theta = i * MajorTickStep;
        ticks[i] = QLine(dialPoint(c, g.r2, theta), dialPoint(c, g.r3, theta));
    }
    painter.setPen(QPen(QColor(Lime), 1));
    painter.drawLines(ticks.data(), MajorTickCount);

    std::array<QPoint, 3> first;
    std::array<QPoint, 3> second;
    if (face.horizontalArrows) {
        first = {QPoint(c - ArrowTip, c), QPoint(c - ArrowBase, c - ArrowHalfWidth),
                 QPoint(c - ArrowBase, c + ArrowHalfWidth)};
        second = {QPoint(c + ArrowTip, c), QPoint(c + ArrowBase, c - ArrowHalfWidth),
                  QPoint(c + ArrowBase, c + ArrowHalfWidth)};
    } else {
        first = {QPoint(c, c - ArrowTip), QPoint(c - ArrowHalfWidth, c - ArrowBase),
                 QPoint(c + ArrowHalfWidth, c - ArrowBase)};
        second = {QPoint(c, c + ArrowTip), QPoint(c - ArrowHalfWidth, c + ArrowBase),
                  QPoint(c + ArrowHalfWidth, c + ArrowBase)};
    }
    const LitArrow lit = litArrow(kind, value, previous);
    painter.setBrush(QColor(Green));
    painter.setPen(QPen(QColor(lit == LitArrow::First ? Lime : Green), 1));
    painter.drawPolygon(first.data(), 3);
    painter.setPen(QPen(QColor(lit == LitArrow::Second ? Lime : Green), 1));
    painter.drawPolygon(second.data(), 3);

    painter.setPen(QPen(QColor(Lime), 1));
    painter.drawLine(QPoint(c, c), dialPoint(c, g.rp, pointerAngle(kind, value)));

    // Texts are measured on the image itself so that the boxes match what is drawn.
    QFont labelFont = font;
    labelFont.setStyleStrategy(QFont::NoAntialias);
    painter.setFont(labelFont);
    const QFontMetrics metrics = painter.fontMetrics();
    const int th = metrics.height();
    const int ascent = metrics.ascent();
    auto drawLabel = [&](const QString& text, int x, int y, int tw) {
        painter.fillRect(x, y, tw, th, QColor(Black));
        painter.drawText(x, y + ascent, text);
    };
    auto widthOf = [&](const QString& text) { return metrics.horizontalAdvance(text); };

    const QString top = QString::fromLatin1(face.labels.top);
    const QString bottom = QString::fromLatin1(face.labels.bottom);
    const QString left = QString::fromLatin1(face.labels.left);
    const QString right = QString::fromLatin1(face.labels.right);
    const QString title = QString::fromLatin1(face.labels.title);
    const int topWidth = widthOf(top);
    const int bottomWidth = widthOf(bottom);
    const int rightWidth = widthOf(right);
    drawLabel(top, (side - topWidth) / 2, TextMargin, topWidth);
    drawLabel(bottom, (side - bottomWidth) / 2, side - th - TextMargin, bottomWidth);
    drawLabel(left, face.labels.leftX, (side - th) / 2, widthOf(left));
    drawLabel(right, side - rightWidth - RightTextMargin, (side - th) / 2, rightWidth);
    drawLabel(title, TextMargin, TextMargin, widthOf(title));

    // White goes last so that it owns the top-right and bottom-left corners.
    painter.fillRect(0, 0, side - 1, 1, QColor(Grey));
    painter.fillRect(0, 0, 1, side - 1, QColor(Grey));
    painter.fillRect(side - 1, 0, 1, side, QColor(White));
    painter.fillRect(0, side - 1, side, 1, QColor(White));
    painter.end();
    return image;
}

} // namespace caelidor

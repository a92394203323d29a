#include "coords/DialRenderer.h"

#include "coords/NightColours.h"

#include <QColor>
#include <QFontMetrics>
#include <QLine>
#include <QPainter>
#include <QPen>
#include <QRegion>
#include <QString>

#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>
#include <vector>

namespace caelidor {

namespace {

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

namespace {

using Arrow = std::array<QPoint, 3>;

std::pair<Arrow, Arrow> arrowsOf(const DialFace& face, int c) {
    if (face.horizontalArrows)
        return {Arrow{QPoint(c - ArrowTip, c), QPoint(c - ArrowBase, c - ArrowHalfWidth),
                      QPoint(c - ArrowBase, c + ArrowHalfWidth)},
                Arrow{QPoint(c + ArrowTip, c), QPoint(c + ArrowBase, c - ArrowHalfWidth),
                      QPoint(c + ArrowBase, c + ArrowHalfWidth)}};
    return {Arrow{QPoint(c, c - ArrowTip), QPoint(c - ArrowHalfWidth, c - ArrowBase),
                  QPoint(c + ArrowHalfWidth, c - ArrowBase)},
            Arrow{QPoint(c, c + ArrowTip), QPoint(c - ArrowHalfWidth, c + ArrowBase),
                  QPoint(c + ArrowHalfWidth, c + ArrowBase)}};
}

void drawArrow(QPainter& painter, const DialColours& colours, const Arrow& arrow, bool lit) {
    painter.setBrush(QColor(colours.minorTicks));
    painter.setPen(QPen(QColor(lit ? colours.majorTicks : colours.minorTicks), 1));
    painter.drawPolygon(arrow.data(), 3);
}

void drawPointer(QPainter& painter, const DialColours& colours, int c, QPoint end) {
    painter.setPen(QPen(QColor(colours.majorTicks), 1));
    painter.drawLine(QPoint(c, c), end);
}

// The face under everything: black, then the minor and major ticks.
void drawScale(QPainter& painter, const DialColours& colours, const DialFace& face,
               const DialGeometry& g) {
    const int c = g.centre;
    std::array<QLine, MaxMinorTickCount> ticks;
    for (int i = 0; i < face.minorTickCount; ++i) {
        const double theta = i * face.minorTickStep;
        ticks[i] = QLine(dialPoint(c, g.r1, theta), dialPoint(c, g.r2, theta));
    }
    painter.setPen(QPen(QColor(colours.minorTicks), 1));
    painter.drawLines(ticks.data(), face.minorTickCount);

    for (int i = 0; i < MajorTickCount; ++i) {
        const double theta = i * MajorTickStep;
        ticks[i] = QLine(dialPoint(c, g.r2, theta), dialPoint(c, g.r3, theta));
    }
    painter.setPen(QPen(QColor(colours.majorTicks), 1));
    painter.drawLines(ticks.data(), MajorTickCount);
}

// Labels on black boxes, then the sunken frame: they cover whatever is under them.
void drawLabelsAndFrame(QPainter& painter, const DialColours& colours, const DialFace& face,
                        int side, const QFont& font) {
    // Texts are measured on the image itself so that the boxes match what is drawn.
    QFont labelFont = font;
    labelFont.setStyleStrategy(QFont::NoAntialias);
    painter.setFont(labelFont);
    painter.setPen(QPen(QColor(colours.majorTicks), 1));
    const QFontMetrics metrics = painter.fontMetrics();
    const int th = metrics.height();
    const int ascent = metrics.ascent();
    auto drawLabel = [&](const QString& text, int x, int y, int tw) {
        painter.fillRect(x, y, tw, th, QColor(colours.face));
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
    painter.fillRect(0, 0, side - 1, 1, QColor(colours.frameShadow));
    painter.fillRect(0, 0, 1, side - 1, QColor(colours.frameShadow));
    painter.fillRect(side - 1, 0, 1, side, QColor(colours.frameLight));
    painter.fillRect(0, side - 1, side, 1, QColor(colours.frameLight));
}

QImage blankDial(int side, QRgb face) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(face);
    return image;
}

void setAliased(QPainter& painter) {
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing, false);
}

// Pixels set by an image drawn on a transparent one, as runs along each row: sorted and
// apart as QRegion::setRects wants them.
QRegion coveredPixels(const QImage& image) {
    std::vector<QRect> runs;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width();) {
            if (qAlpha(row[x]) == 0) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < image.width() && qAlpha(row[x]) != 0)
                ++x;
            runs.emplace_back(start, y, x - start, 1);
        }
    }
    QRegion region;
    region.setRects(runs.data(), static_cast<int>(runs.size()));
    return region;
}

// What stays the same from one value to the next, for one dial, side and font.
struct StillDial {
    DialKind kind;
    int side;
    bool night;
    QFont font;
    QImage face;    // every layer but the pointer, arrows unlit
    QImage overlay; // the labels and frame alone, opaque, on a transparent image
    QRegion labels; // the pixels the labels and frame cover
    // Where the drawings are made, in turn: the dial shows one while the next is drawn on
    // the other, and a painter starts faster on an image that keeps its paint engine.
    QImage canvases[2];
    int next = 0;
};

// Every layer of a dial in drawing order; the still face is the same without a pointer.
QImage paintLayers(DialKind kind, int side, bool night, LitArrow lit, const QPoint* pointerEnd,
                   const QFont& font) {
    const DialFace& face = faceOf(kind);
    const DialColours colours = dialColours(night);
    const DialGeometry g = dialGeometry(side);
    QImage image = blankDial(side, colours.face);
    QPainter painter(&image);
    setAliased(painter);
    drawScale(painter, colours, face, g);
    const auto [first, second] = arrowsOf(face, g.centre);
    drawArrow(painter, colours, first, lit == LitArrow::First);
    drawArrow(painter, colours, second, lit == LitArrow::Second);
    if (pointerEnd) drawPointer(painter, colours, g.centre, *pointerEnd);
    drawLabelsAndFrame(painter, colours, face, side, font);
    painter.end();
    return image;
}

void drawStill(StillDial& still) {
    still.face =
        paintLayers(still.kind, still.side, still.night, LitArrow::None, nullptr, still.font);

    QImage overlay(still.side, still.side, QImage::Format_ARGB32);
    overlay.fill(Qt::transparent);
    QPainter painter(&overlay);
    setAliased(painter);
    drawLabelsAndFrame(painter, dialColours(still.night), faceOf(still.kind), still.side,
                       still.font);
    painter.end();
    still.labels = coveredPixels(overlay);
    still.overlay = overlay.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The still parts of a dial from its second drawing on: start-up draws each dial once and
// need not pay for them. Null on the first drawing.
StillDial* stillDial(DialKind kind, int side, bool night, const QFont& font) {
    thread_local std::vector<StillDial> cache;
    for (StillDial& still : cache)
        if (still.kind == kind && still.side == side && still.night == night &&
            still.font == font) {
            if (still.face.isNull()) drawStill(still);
            return &still;
        }
    if (cache.size() >= 16) cache.clear(); // a side that keeps changing must not grow it
    cache.push_back({kind, side, night, font, QImage(), QImage(), QRegion(), {}, 0});
    return nullptr;
}
// The pixels an aliased line or polygon may set, with a pixel to spare.
QRect reach(std::initializer_list<QPoint> points) {
    QRect r(*points.begin(), QSize(1, 1));
    for (QPoint p : points)
        r |= QRect(p, QSize(1, 1));
    return r.adjusted(-1, -1, 1, 1);
}

const QString PictureKey = QStringLiteral("dial");

// The picture as six UTF-16 units: kind, side, pointer end x and y, lit arrow, night. It
// is written on every drawing, so it is kept cheaper than decimal text.
void stamp(QImage& image, const DialPicture& p) {
    const char16_t units[] = {
        char16_t(p.kind),           char16_t(p.side), char16_t(p.pointerEnd.x()),
        char16_t(p.pointerEnd.y()), char16_t(p.lit),  char16_t(p.night)};
    image.setText(PictureKey, QString::fromUtf16(units, 6));
}

} // namespace

std::optional<DialPicture> pictureShownBy(const QImage& image) {
    const QString tag = image.text(PictureKey);
    if (tag.size() != 6) return std::nullopt;
    auto unit = [&](int i) { return int(tag[i].unicode()); };
    return DialPicture{static_cast<DialKind>(unit(0)), unit(1), QPoint(unit(2), unit(3)),
                       static_cast<LitArrow>(unit(4)), unit(5) != 0};
}

DialPicture dialPicture(DialKind kind, int side, double value, double previous, bool night) {
    const DialGeometry g = dialGeometry(side);
    return {kind, side, dialPoint(g.centre, g.rp, pointerAngle(kind, value)),
            litArrow(kind, value, previous), night};
}

QImage renderDialInFull(const DialPicture& picture, const QFont& font) {
    QImage image = paintLayers(picture.kind, picture.side, picture.night, picture.lit,
                               &picture.pointerEnd, font);
    stamp(image, picture);
    return image;
}

namespace {

// The lit arrow of a picture, if any.
const Arrow* litArrowOf(const DialPicture& p, const std::pair<Arrow, Arrow>& arrows) {
    return p.lit == LitArrow::First    ? &arrows.first
           : p.lit == LitArrow::Second ? &arrows.second
                                       : nullptr;
}

// The pixels a picture's pointer and lit arrow may set on the still face.
QRegion touchedBy(const DialPicture& p) {
    const int c = p.side / 2;
    const auto arrows = arrowsOf(faceOf(p.kind), c);
    QRegion touched(reach({QPoint(c, c), p.pointerEnd}));
    if (const Arrow* lit = litArrowOf(p, arrows))
        touched += reach({(*lit)[0], (*lit)[1], (*lit)[2]});
    return touched & QRect(0, 0, p.side, p.side);
}

// Puts the still face back on a canvas: where its last picture touched it when that is
// known, everywhere otherwise.
void restoreFace(QImage& canvas, const QImage& face) {
    const std::optional<DialPicture> last = pictureShownBy(canvas);
    if (!last) {
        std::memcpy(canvas.bits(), face.constBits(), size_t(canvas.sizeInBytes()));
        return;
    }
    for (const QRect& r : touchedBy(*last))
        for (int y = r.top(); y <= r.bottom(); ++y) // scanLine() copies first if shared
            std::memcpy(canvas.scanLine(y) + r.left() * 4, face.constScanLine(y) + r.left() * 4,
                        size_t(r.width()) * 4);
}

} // namespace

QRegion dialChange(const DialPicture& from, const DialPicture& to) {
    if (from.kind != to.kind || from.side != to.side || from.night != to.night)
        return QRegion(0, 0, to.side, to.side);
    return touchedBy(from) + touchedBy(to);
}

QImage renderDial(const DialPicture& picture, const QFont& font) {
    StillDial* still = stillDial(picture.kind, picture.side, picture.night, font);
    if (!still) return renderDialInFull(picture, font);
    const int c = picture.side / 2;
    const auto arrows = arrowsOf(faceOf(picture.kind), c);
    QImage& image = still->canvases[still->next];
    still->next ^= 1;
    if (image.isNull())
        image = still->face.copy();
    else
        restoreFace(image, still->face);
    QPainter painter(&image);
    setAliased(painter);
    const DialColours colours = dialColours(picture.night);
    if (const Arrow* lit = litArrowOf(picture, arrows)) drawArrow(painter, colours, *lit, true);
    drawPointer(painter, colours, c, picture.pointerEnd);
    // The labels and frame go over the pointer and arrows. Their pixels are opaque, so
    // laying them on again where those were drawn gives what drawing every layer in
    // order gives.
    for (const QRect& touched : touchedBy(picture))
        if (still->labels.intersects(touched))
            painter.drawImage(touched.topLeft(), still->overlay, touched);
    painter.end();
    // Stamped while only the canvas holds its pixels: on a shared image it would copy them.
    stamp(image, picture);
    return image;
}

QImage renderDial(DialKind kind, int side, double value, double previous, const QFont& font) {
    return renderDial(dialPicture(kind, side, value, previous), font);
}

} // namespace caelidor

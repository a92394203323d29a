// The four position dials, drawn completely on an off-screen image.
#pragma once

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRegion>

#include <optional>

namespace caelidor {

enum class DialKind { Azimuth, Altitude, RightAscension, Declination };

struct DialGeometry {
    int side;
    int centre; // side / 2
    int r1;     // outer end of the minor ticks
    int r2;     // inner end of all ticks
    int r3;     // outer end of the major ticks
    int rp;     // pointer length
};
DialGeometry dialGeometry(int side);

// The point at radius r and angle theta (degrees, 0 to the right, growing clockwise on
// screen), each coordinate rounded to nearest, halves to even.
QPoint dialPoint(int centre, int radius, double thetaDegrees);

double pointerAngle(DialKind kind, double value);

// Which arrow of the dial's pair is lit: the first is left (or up), the second right (or down).
enum class LitArrow { None, First, Second };
LitArrow litArrow(DialKind kind, double value, double previous);

// Everything that varies on a dial: two equal pictures are the same pixels.
struct DialPicture {
    DialKind kind;
    int side;
    QPoint pointerEnd;
    LitArrow lit;
    bool night = false; // night vision's reds
    bool operator==(const DialPicture&) const = default;
};
DialPicture dialPicture(DialKind kind, int side, double value, double previous, bool night = false);

// The whole dial of side x side pixels for value (degrees, 0 up to 360) against the value
// last drawn on that dial. Texts use font. The scale, labels and frame are drawn once per
// dial, side and font, and reused. The image carries the picture it shows.
QImage renderDial(const DialPicture& picture, const QFont& font);
QImage renderDial(DialKind kind, int side, double value, double previous, const QFont& font);

// Where the images of two pictures can differ: around both pointers and both lit arrows;
// all of it when the dial or side differs.
QRegion dialChange(const DialPicture& from, const DialPicture& to);

// The same pixels, every layer drawn in order: what renderDial does the first time.
QImage renderDialInFull(const DialPicture& picture, const QFont& font);

// The picture a dial image was drawn from; none for any other image.
std::optional<DialPicture> pictureShownBy(const QImage& image);

} // namespace caelidor

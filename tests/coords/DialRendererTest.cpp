/*
 * Checks dial geometry, dial drawing and night colours, first as numbers and then as pixels.
 * Tables of hand-worked values pin the functions that turn a dial value into an angle, a rounded
 * point and a lit arrow. The rendering tests then read pixels at positions built from those same
 * numbers, mostly through a fixture run for four dials at two sizes. Later tests build a
 * dialPicture and compare its quick drawing, its full drawing and its change region with one
 * another. Rendering text needs a running QGuiApplication, which main creates first, and the
 * fixture and several plain tests skip when the label font is missing.
 */
#include "coords/DialRenderer.h"
#include "coords/NightColours.h"
#include "tests/support/GTestSkips.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMap>
#include <QPainter>
#include <QRect>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace caelidor {
namespace {

// By day a dial holds these five colours and no blends of them. qRgb sets the alpha byte to 255,
// so a comparison with a masked pixel must mask these too.
constexpr QRgb Black = qRgb(0, 0, 0);
constexpr QRgb Green = qRgb(0, 128, 0);
constexpr QRgb Lime = qRgb(0, 255, 0);
constexpr QRgb Grey = qRgb(128, 128, 128);
constexpr QRgb White = qRgb(255, 255, 255);

// What the window passes: "MS Sans Serif" 8 pt is drawn as Liberation Sans.
QFont labelFont() {
    return QFont(QStringLiteral("Liberation Sans"), 8);
}

// Qt silently substitutes another family when the requested one is missing. QFontInfo reports the
// family really matched, so comparing its name reveals a substitution that the QFont itself would
// not show.
bool labelFontInstalled() {
    return QFontInfo(labelFont()).family() == QLatin1String("Liberation Sans");
}

// Turns a pixel into a word so that a failed comparison reads as a colour. Alpha is masked off on
// both sides of the switch, so only red, green and blue decide. Any other colour comes back as
// "rgb(r,g,b)", and OnlyTheFiveColoursNoAntialiasing relies on that prefix to spot strays.
std::string colourName(QRgb rgb) {
    switch (rgb & 0xFFFFFF) {
    case Black & 0xFFFFFF:
        return "black";
    case Green & 0xFFFFFF:
        return "green";
    case Lime & 0xFFFFFF:
        return "lime";
    case Grey & 0xFFFFFF:
        return "grey";
    case White & 0xFFFFFF:
        return "white";
    }
    return "rgb(" + std::to_string(qRed(rgb)) + "," + std::to_string(qGreen(rgb)) + "," +
           std::to_string(qBlue(rgb)) + ")";
}

// The point must lie inside the image, because QImage::pixel gives no meaningful colour outside
// it. Callers keep to 0 through side - 1.
std::string colourAt(const QImage& image, int x, int y) {
    return colourName(image.pixel(x, y));
}

TEST(DialGeometryTest, RadiiAtBothSides) {
    struct Case {
        // r1 and r2 are the outer and inner ends of a minor tick, r3 is the outer end of a major
        // tick and rp is the pointer's length, all in pixels from the centre.
        int side, centre, r1, r2, r3, rp;
    };
    // Both rows keep the same distances: centre is side / 2, r1 is centre - 19, r2 is r1 - 4, r3
    // is r1 + 3 and rp is r2 - 1. For side 146 that gives 73, 54, 50, 57 and 49.
    for (const Case& c : {Case{146, 73, 54, 50, 57, 49}, Case{176, 88, 69, 65, 72, 64}}) {
        const DialGeometry g = dialGeometry(c.side);
        EXPECT_EQ(g.side, c.side);
        EXPECT_EQ(g.centre, c.centre) << c.side;
        EXPECT_EQ(g.r1, c.r1) << c.side;
        EXPECT_EQ(g.r2, c.r2) << c.side;
        EXPECT_EQ(g.r3, c.r3) << c.side;
        EXPECT_EQ(g.rp, c.rp) << c.side;
    }
}

// Angles are in degrees from the right-hand horizontal and turn clockwise on screen, because y
// grows downward. So 90 is down and 270 or -90 is up.
TEST(DialPointTest, RoundsEachCoordinateToNearest) {
    struct Case {
        const char* name;
        int centre, radius;
        double theta;
        QPoint expected;
    };
    // Rounding happens after the centre is added or on the offset alone with the same result here:
    // at 5 degrees the outer end is 73 + 53.79 = 126.79, giving 127, and 73 + 4.71 = 77.71, giving
    // 78. Truncation would give 126 and 77 and fail the row.
    const Case cases[] = {
        {"minorOuterAt0", 73, 54, 0, {127, 73}},
        {"minorInnerAt0", 73, 50, 0, {123, 73}},
        {"pointerDown146", 73, 49, 90, {73, 122}},
        {"pointerDown176", 88, 64, 90, {88, 152}},
        {"left176", 88, 64, 180, {24, 88}},
        {"up176", 88, 64, 270, {88, 24}},
        {"negativeAngleIsUp", 73, 49, -90, {73, 24}},
        {"pastOneTurn", 73, 49, 450, {73, 122}},
        // 54 cos 5 = 53.79, 54 sin 5 = 4.71; 50 cos 5 = 49.81, 50 sin 5 = 4.36.
        {"minorOuterAt5", 73, 54, 5, {127, 78}},
        {"minorInnerAt5", 73, 50, 5, {123, 77}},
        // 72 cos 15 = 69.55, 72 sin 15 = 18.63.
        {"majorOuterAt15", 88, 72, 15, {158, 107}},
        // 49 cos 45 = 34.65 both ways.
        {"diagonal", 73, 49, 45, {108, 108}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dialPoint(c.centre, c.radius, c.theta), c.expected) << c.name;
}

// The angle is the value plus a fixed offset: 90 for azimuth, 180 for altitude and declination,
// -90 for right ascension. The sum is not reduced to one turn, so declination 270 gives 450, which
// dialPoint must accept as 90.
TEST(PointerAngleTest, OffsetPerDial) {
    struct Case {
        DialKind kind;
        double value, expected;
    };
    const Case cases[] = {
        {DialKind::Azimuth, 0, 90},         {DialKind::Azimuth, 45, 135},
        {DialKind::Altitude, 0, 180},       {DialKind::Altitude, 45, 225},
        {DialKind::RightAscension, 0, -90}, {DialKind::RightAscension, 45, -45},
        {DialKind::Declination, 0, 180},    {DialKind::Declination, 270, 450},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(pointerAngle(c.kind, c.value), c.expected)
            << static_cast<int>(c.kind) << " at " << c.value;
}

// First is the left or up arrow and Second the right or down one. Growth lights Second on azimuth
// and First on the other three dials. Values are compared as plain numbers, so crossing zero
// upward counts as a fall.
TEST(LitArrowTest, DirectionOfChangePerDial) {
    struct Case {
        const char* name;
        DialKind kind;
        double value, previous;
        LitArrow expected;
    };
    // 359 59 40 and 0 00 19 as dial values.
    const double lastCount = 359.0 + 59.0 / 60 + 40.0 / 3600;
    // About 0.0053 degrees, against about 359.9944 for lastCount. The two are a hundredth of a
    // degree apart on the dial, yet the expected arrow is that of a large fall.
    const double firstCount = 19.0 / 3600;
    const Case cases[] = {
        {"azimuthGrowsRight", DialKind::Azimuth, 11, 10, LitArrow::Second},
        {"azimuthFallsLeft", DialKind::Azimuth, 10, 11, LitArrow::First},
        {"azimuthSameNone", DialKind::Azimuth, 10, 10, LitArrow::None},
        {"azimuthWrapTo0FallsLeft", DialKind::Azimuth, 0, lastCount, LitArrow::First},
        {"altitudeGrowsUp", DialKind::Altitude, 11, 10, LitArrow::First},
        {"altitudeFallsDown", DialKind::Altitude, 10, 11, LitArrow::Second},
        {"altitudeSameNone", DialKind::Altitude, 0, 0, LitArrow::None},
        {"altitudeWrapUpwardFallsDown", DialKind::Altitude, firstCount, lastCount,
         LitArrow::Second},
        {"rightAscensionGrowsLeft", DialKind::RightAscension, 90, 75, LitArrow::First},
        {"rightAscensionFallsRight", DialKind::RightAscension, 75, 90, LitArrow::Second},
        {"rightAscensionSameNone", DialKind::RightAscension, 75, 75, LitArrow::None},
        {"declinationGrowsUp", DialKind::Declination, 1, 0, LitArrow::First},
        {"declinationFallsDown", DialKind::Declination, 0, 1, LitArrow::Second},
        {"declinationSameNone", DialKind::Declination, 350, 350, LitArrow::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(litArrow(c.kind, c.value, c.previous), c.expected) << c.name;
}

// One parameter of the pixel suite. The name also becomes the test's suffix, so it must be unique
// among the cases and hold only letters, digits or underscores.
struct DialCase {
    const char* name;
    DialKind kind;
    int side;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// DialCase. Without it a failing parameter is printed as raw bytes.
void PrintTo(const DialCase& c, std::ostream* os) {
    *os << c.name;
}

// Each test body runs once per DialCase. The helpers read the current parameter, so expected
// positions follow the side and the kind of dial being drawn.
class DialPixelsTest : public testing::TestWithParam<DialCase> {
protected:
    // A skip raised in SetUp also keeps the test body from running, so the bodies can measure and
    // draw labels without checking the font themselves.
    void SetUp() override {
        if (!labelFontInstalled())
            GTEST_SKIP() << "Liberation Sans is not installed (fonts-liberation)";
    }
    // Passing the same number for both arguments leaves both arrows unlit, while a different
    // previous value lights one of them.
    QImage render(double value, double previous) const {
        return renderDial(GetParam().kind, GetParam().side, value, previous, labelFont());
    }
    int side() const { return GetParam().side; }
    // Both sides in use are even, so this is exact: 73 for 146 and 88 for 176.
    int centre() const { return GetParam().side / 2; }
    // Azimuth and right ascension have a left and right arrow pair, altitude and declination an up
    // and down pair.
    bool horizontalArrows() const {
        return GetParam().kind == DialKind::Azimuth || GetParam().kind == DialKind::RightAscension;
    }
};

TEST_P(DialPixelsTest, OnlyTheFiveColoursNoAntialiasing) {
    // Fractional values put the pointer on slanted lines, where antialiasing would show as blended
    // pixels. At 0 it is axis-aligned and could hide that.
    for (double value : {0.0, 37.5, 123.456, 359.99}) {
        const QImage image = render(value, 0);
        // The size and the format are asserted, not just expected, because the loops below read
        // pixels up to side() and would run outside a smaller image.
        ASSERT_EQ(image.size(), QSize(side(), side()));
        ASSERT_EQ(image.format(), QImage::Format_RGB32);
        int strays = 0;
        for (int y = 0; y < side(); ++y)
            for (int x = 0; x < side(); ++x) {
                const std::string colour = colourAt(image, x, y);
                // Report the first few only: one blended glyph gives dozens.
                if (colour.starts_with("rgb(") && ++strays <= 3)
                    ADD_FAILURE() << "value " << value << ": " << colour << " at (" << x << "," << y
                                  << ")";
            }
        // The count covers strays beyond the three reported, so the total shows how widespread the
        // blending is.
        EXPECT_EQ(strays, 0) << "value " << value;
    }
}

// The frame is one pixel wide, grey along the top and left and white along the right and bottom.
// Where a grey edge meets a white one, at the top right and bottom left corners, white wins, so
// grey stops at s - 2.
TEST_P(DialPixelsTest, SunkenFrameAroundBlackFace) {
    const QImage image = render(0, 0);
    const int s = side();
    const int c = centre();
    EXPECT_EQ(colourAt(image, 0, 0), "grey");
    EXPECT_EQ(colourAt(image, c, 0), "grey");
    EXPECT_EQ(colourAt(image, s - 2, 0), "grey");
    EXPECT_EQ(colourAt(image, 0, c), "grey");
    EXPECT_EQ(colourAt(image, 0, s - 2), "grey");
    EXPECT_EQ(colourAt(image, s - 1, 0), "white");
    EXPECT_EQ(colourAt(image, 0, s - 1), "white");
    EXPECT_EQ(colourAt(image, s - 1, s - 1), "white");
    EXPECT_EQ(colourAt(image, s - 1, c), "white");
    EXPECT_EQ(colourAt(image, c, s - 1), "white");
    // One step in from the corner is already face, which fixes the frame's width at one pixel on
    // both sides.
    EXPECT_EQ(colourAt(image, 1, 1), "black");
    EXPECT_EQ(colourAt(image, s - 2, s - 2), "black");
    // Between the arrows, the pointer and the ticks.
    EXPECT_EQ(colourAt(image, c + 10, c - 45), "black");
    EXPECT_EQ(colourAt(image, c - 45, c + 10), "black");
}

// The tick positions are written out as numbers instead of being taken from dialPoint, so a
// mistake in that function cannot cancel itself out here.
TEST_P(DialPixelsTest, MinorAndMajorTickEnds) {
    const QImage image = render(0, 0);
    const bool big = side() == 176;
    // Hand-rounded ends (see DialPointTest): 5 degrees on most dials, 7.5 on right ascension.
    const QPoint minor5Outer = big ? QPoint(157, 94) : QPoint(127, 78);
    // For side 176 this is 65 cos 5 = 64.75 and 65 sin 5 = 5.67, so 88 + 64.75 rounds to 153 and
    // 88 + 5.67 to 94.
    const QPoint minor5Inner = big ? QPoint(153, 94) : QPoint(123, 77);
    // r1 cos 7.5, r1 sin 7.5 = 53.54, 7.05 (146) or 68.41, 9.01 (176); r2: 49.57, 6.53 or
    // 64.44, 8.48.
    const QPoint minor7Outer = big ? QPoint(156, 97) : QPoint(127, 80);
    // For side 176, 88 + 64.44 = 152.44 rounds to 152 and 88 + 8.48 = 96.48 to 96, so the inner
    // end is one row above the outer.
    const QPoint minor7Inner = big ? QPoint(152, 96) : QPoint(123, 80);
    // r3 cos 15, r3 sin 15 = 55.06, 14.75 (146) or 69.55, 18.63 (176).
    const QPoint major15Outer = big ? QPoint(158, 107) : QPoint(128, 88);
    const int r3 = big ? 72 : 57;
    const int c = centre();

    if (GetParam().kind == DialKind::RightAscension) {
        EXPECT_EQ(colourAt(image, minor7Outer.x(), minor7Outer.y()), "green");
        EXPECT_EQ(colourAt(image, minor7Inner.x(), minor7Inner.y()), "green");
        // Five degrees lies between the right ascension ticks at 0 and 7.5, so the face must show
        // through there. This catches a dial drawn with the spacing of the others.
        EXPECT_EQ(colourAt(image, minor5Outer.x(), minor5Outer.y()), "black");
        EXPECT_EQ(colourAt(image, minor5Inner.x(), minor5Inner.y()), "black");
    } else {
        EXPECT_EQ(colourAt(image, minor5Outer.x(), minor5Outer.y()), "green");
        EXPECT_EQ(colourAt(image, minor5Inner.x(), minor5Inner.y()), "green");
        // On the 5-degree dials 7.5 falls midway between the ticks at 5 and 10, the mirror of the
        // check above.
        EXPECT_EQ(colourAt(image, minor7Outer.x(), minor7Outer.y()), "black");
    }
    // Fifteen degrees is a multiple of both 5 and 7.5, so each dial has a major tick there and one
    // expectation serves both branches.
    EXPECT_EQ(colourAt(image, major15Outer.x(), major15Outer.y()), "lime");
    // The major tick at 0 covers the minor one and reaches 3 pixels further.
    EXPECT_EQ(colourAt(image, c + r3, c), "lime");
    // c + r3 - 3 equals c + r1, the outer end of the minor tick. Green here would mean the minor
    // ticks were drawn over the major ones.
    EXPECT_EQ(colourAt(image, c + r3 - 3, c), "lime");
    EXPECT_EQ(colourAt(image, c + r3 + 1, c), "black");
}

// Unit steps from the centre toward a dial direction.
struct Direction {
    // Screen steps with y growing downward, so Up has dy = -1. One of the two is 0, which the test
    // of the pointer's sides relies on.
    int dx, dy;
};
constexpr Direction Right{1, 0}, Down{0, 1}, Left{-1, 0}, Up{0, -1};

TEST_P(DialPixelsTest, PointerPointsAtItsLabel) {
    struct Case {
        double value;
        Direction toward;
    };
    // Each value lands on an axis once the dial's offset is added. For azimuth 90 the angle is 90
    // + 90 = 180, which is left.
    std::vector<Case> cases;
    switch (GetParam().kind) {
    case DialKind::Azimuth: // "N" down, "E" left, "S" up, "O" right
        cases = {{0, Down}, {90, Left}, {180, Up}, {270, Right}};
        break;
    case DialKind::Altitude: // "F" left, "H" up, "A" right, "B" down
        cases = {{0, Left}, {90, Up}, {180, Right}, {270, Down}};
        break;
    case DialKind::RightAscension: // 0 h up, 6 h right, 12 h down, 18 h left
        cases = {{0, Up}, {90, Right}, {180, Down}, {270, Left}};
        break;
    case DialKind::Declination: // "0" left, "+90" up, "-90" down
        cases = {{0, Left}, {90, Up}, {270, Down}};
        break;
    }
    const int c = centre();
    // The expected length is written out, not read from dialGeometry, so the drawn pointer is held
    // to a fixed number.
    const int rp = side() == 176 ? 64 : 49;
    for (const Case& k : cases) {
        // Value and previous are equal, so neither arrow is lit and a lime pixel on the axis
        // cannot come from an arrow's outline.
        const QImage image = render(k.value, k.value);
        const Direction d = k.toward;
        SCOPED_TRACE(k.value);
        EXPECT_EQ(colourAt(image, c, c), "lime");
        EXPECT_EQ(colourAt(image, c + d.dx * rp, c + d.dy * rp), "lime");
        EXPECT_EQ(colourAt(image, c + d.dx * (rp - 1), c + d.dy * (rp - 1)), "lime");
        EXPECT_EQ(colourAt(image, c + d.dx * 10, c + d.dy * 10), "lime");
        // One pixel wide: its sides stay black.
        EXPECT_EQ(colourAt(image, c + d.dx * rp + d.dy, c + d.dy * rp + d.dx), "black");
        // Swapping dx and dy gives the perpendicular step. For Right, (1, 0), the two neighbours
        // of the end are one pixel below and one above it; for Down, (0, 1), one to the right and
        // one to the left.
        EXPECT_EQ(colourAt(image, c + d.dx * rp - d.dy, c + d.dy * rp - d.dx), "black");
        // Nothing in the opposite direction.
        EXPECT_EQ(colourAt(image, c - d.dx * (rp - 5), c - d.dy * (rp - 5)), "black");
    }
}

// Lighting an arrow changes its outline alone: the inside stays green in the three cases, and at
// most one of the two arrows is lit.
TEST_P(DialPixelsTest, ArrowsOutlinedLimeWhenLit) {
    struct Case {
        const char* name;
        double value, previous;
        LitArrow lit;
    };
    // Values 0 and 180 keep every pointer clear of the arrow pair.
    const bool growLightsFirst = GetParam().kind != DialKind::Azimuth;
    // This restates the rule of LitArrowTest for the rendered image: on azimuth growth lights the
    // right arrow, on the other dials the left or upper one.
    const LitArrow onGrowth = growLightsFirst ? LitArrow::First : LitArrow::Second;
    const LitArrow onFall = growLightsFirst ? LitArrow::Second : LitArrow::First;
    const Case cases[] = {
        {"grows", 180, 0, onGrowth}, {"falls", 0, 180, onFall}, {"same", 180, 180, LitArrow::None}};
    const int c = centre();
    // Tips, a base corner and an inside point of the first (left or up) and second arrow.
    const QPoint firstTip = horizontalArrows() ? QPoint(c - 35, c) : QPoint(c, c - 35);
    // An arrow's tip is 35 pixels from the centre, its base 25, and its base corners 15 to either
    // side of the axis. The corners tested lie on opposite sides for the two arrows, so the
    // offsets are checked with both signs.
    const QPoint firstCorner = horizontalArrows() ? QPoint(c - 25, c + 15) : QPoint(c + 15, c - 25);
    // 28 pixels out and 3 off the axis lies within the triangle, clear of the outline and of the
    // axis itself.
    const QPoint firstInside = horizontalArrows() ? QPoint(c - 28, c + 3) : QPoint(c + 3, c - 28);
    const QPoint secondTip = horizontalArrows() ? QPoint(c + 35, c) : QPoint(c, c + 35);
    const QPoint secondCorner =
        horizontalArrows() ? QPoint(c + 25, c - 15) : QPoint(c - 15, c + 25);
    const QPoint secondInside = horizontalArrows() ? QPoint(c + 28, c - 3) : QPoint(c - 3, c + 28);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const QImage image = render(k.value, k.previous);
        const std::string first = k.lit == LitArrow::First ? "lime" : "green";
        const std::string second = k.lit == LitArrow::Second ? "lime" : "green";
        EXPECT_EQ(colourAt(image, firstTip.x(), firstTip.y()), first);
        EXPECT_EQ(colourAt(image, firstCorner.x(), firstCorner.y()), first);
        EXPECT_EQ(colourAt(image, secondTip.x(), secondTip.y()), second);
        EXPECT_EQ(colourAt(image, secondCorner.x(), secondCorner.y()), second);
        EXPECT_EQ(colourAt(image, firstInside.x(), firstInside.y()), "green");
        EXPECT_EQ(colourAt(image, secondInside.x(), secondInside.y()), "green");
        // Just outside each tip.
        const QPoint out = horizontalArrows() ? QPoint(1, 0) : QPoint(0, 1);
        EXPECT_EQ(colourAt(image, (firstTip - out).x(), (firstTip - out).y()), "black");
        EXPECT_EQ(colourAt(image, (secondTip + out).x(), (secondTip + out).y()), "black");
    }
}

// Counts ticks by going round the dial, which finds missing, doubled or merged ticks that the spot
// checks at single angles would miss.
TEST_P(DialPixelsTest, TicksAroundTheScale) {
    const QImage image = render(0, 0);
    const DialGeometry g = dialGeometry(side());
    // Walk the band between the inner and outer ends of the minor ticks and count the
    // separate ticks crossed, and those with a major tick on top.
    int ticks = 0;
    int majors = 0;
    bool wasTick = false;
    bool wasMajor = false;
    // Steps of an eighth of a degree. At radius 69 one step moves about 0.15 pixel along the arc,
    // so the walk cannot jump over a tick one pixel wide.
    const int steps = 360 * 8;
    // The walk includes step == steps, which the modulo brings back to angle 0, so the circle is
    // closed and its last transition is examined.
    for (int step = 0; step <= steps; ++step) {
        const double theta = (step % steps) * 2 * std::numbers::pi / steps;
        bool tick = false;
        bool major = false;
        // The ends are left out: for side 146 the radii are 51, 52 and 53. The pointer ends at 49,
        // inside the band, so it is not counted as a tick.
        for (int r = g.r2 + 1; r < g.r1; ++r) {
            const int x = g.centre + static_cast<int>(std::lround(r * std::cos(theta)));
            const int y = g.centre + static_cast<int>(std::lround(r * std::sin(theta)));
            const std::string colour = colourAt(image, x, y);
            tick = tick || colour != "black";
            major = major || colour == "lime";
        }
        // Step 0 starts on the tick at 0 and only sets the previous state. That tick is counted
        // when the walk enters it again just before a full turn; counting it at the start too
        // would give one too many.
        if (step > 0) {
            ticks += tick && !wasTick;
            majors += major && !wasMajor;
        }
        wasTick = tick;
        wasMajor = major;
    }
    // 73 minor ticks every 5 degrees (49 every 7.5 on right ascension), the last on the
    // first; 24 of the directions also carry a major tick.
    const bool rightAscension = GetParam().kind == DialKind::RightAscension;
    // 360 / 7.5 = 48 and 360 / 5 = 72 distinct directions. A lime tick also counts as a tick, so
    // the major ones are included in this number.
    EXPECT_EQ(ticks, rightAscension ? 48 : 72);
    EXPECT_EQ(majors, 24);
}

// The texts at the four sides and in the top left corner. leftX is the left label's distance from
// the image edge in pixels; it differs by dial, so it is kept with the texts.
struct Labels {
    const char *top, *bottom, *left, *right, *title;
    int leftX;
};

Labels labelsOf(DialKind kind) {
    switch (kind) {
    case DialKind::Azimuth:
        return {"S", "N", "E", "O", "Azm", 4};
    case DialKind::Altitude:
        return {"H", "B", "F", "A", "Alt", 4};
    case DialKind::RightAscension:
        return {"0", "12", "18", "6", "AD", 2};
    case DialKind::Declination:
        // Declination leaves the switch for the return below, which also gives the function a
        // value on the path past the switch.
        break;
    }
    return {"+90", "-90", "0", "0", "Dec", 4};
}

// Positions are worked out from the font's own measurements, so the test holds for the metrics the
// installed font reports while still fixing the margins to the pixel.
TEST_P(DialPixelsTest, LabelsLandInTheirMeasuredBoxes) {
    const QImage image = render(0, 0);
    // Metrics are taken for the image, since a point size becomes pixels through the resolution of
    // the device drawn on.
    const QFontMetrics metrics(labelFont(), &image);
    const Labels labels = labelsOf(GetParam().kind);
    const int s = side();
    const int th = metrics.height();
    // Measures the text first and hands its width to the placing function, because centred and
    // right-aligned labels need it to find their left edge. On side 146 a text 20 wide is centred
    // at (146 - 20) / 2 = 63 and right-aligned at 146 - 20 - 4 = 122.
    auto box = [&](const char* text, auto place) {
        const int tw = metrics.horizontalAdvance(QString::fromLatin1(text));
        return std::pair{QString::fromLatin1(text), QRect(place(tw), QSize(tw, th))};
    };
    const std::pair<QString, QRect> boxes[] = {
        box(labels.top, [&](int tw) { return QPoint((s - tw) / 2, 2); }),
        box(labels.bottom, [&](int tw) { return QPoint((s - tw) / 2, s - th - 2); }),
        box(labels.left, [&](int) { return QPoint(labels.leftX, (s - th) / 2); }),
        box(labels.right, [&](int tw) { return QPoint(s - tw - 4, (s - th) / 2); }),
        box(labels.title, [&](int) { return QPoint(2, 2); }),
    };

    // The same texts drawn by hand, aliased, with their boxes' top-left corners where the
    // measured sizes put them: the glyphs themselves are not pinned, only where they go.
    QImage expected(s, s, QImage::Format_RGB32);
    // A new QImage has undefined contents, so without the fill the comparison would read random
    // pixels.
    expected.fill(Black);
    {
        // The inner block destroys the painter, which ends painting on the image before its pixels
        // are read.
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        QFont aliased = labelFont();
        aliased.setStyleStrategy(QFont::NoAntialias);
        painter.setFont(aliased);
        painter.setPen(QColor(Lime));
        // drawText takes the baseline, not the top of the text, so the ascent is added to get from
        // the box's top edge to the baseline.
        for (const auto& [text, rect] : boxes)
            painter.drawText(rect.left(), rect.top() + metrics.ascent(), text);
    }

    for (const auto& [text, rect] : boxes) {
        SCOPED_TRACE(text.toStdString());
        // Counts the label's pixels in the rendered dial. If both images were blank they would
        // agree pixel by pixel, and only this count would fail.
        int inside = 0;
        // QRect::bottom() and right() are the last row and column inside the rectangle, hence <=
        // and not <.
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x) {
                inside += colourAt(image, x, y) == "lime";
                EXPECT_EQ(colourAt(image, x, y) == "lime", colourAt(expected, x, y) == "lime")
                    << "(" << x << "," << y << ")";
            }
        EXPECT_GT(inside, 3);
        // The one-pixel ring around the box, inside the frame, holds none of it.
        const QRect ring = rect.adjusted(-1, -1, 1, 1) & QRect(1, 1, s - 2, s - 2);
        for (int y = ring.top(); y <= ring.bottom(); ++y)
            for (int x = ring.left(); x <= ring.right(); ++x)
                if (!rect.contains(x, y)) {
                    EXPECT_EQ(colourAt(image, x, y), "black") << "(" << x << "," << y << ")";
                }
    }
}

// Both sides for each of the four dials. The last argument names each test after its case, so a
// failure shows the dial and its size instead of an index.
INSTANTIATE_TEST_SUITE_P(
    Dials, DialPixelsTest,
    testing::Values(DialCase{"azimuth146", DialKind::Azimuth, 146},
                    DialCase{"azimuth176", DialKind::Azimuth, 176},
                    DialCase{"altitude146", DialKind::Altitude, 146},
                    DialCase{"altitude176", DialKind::Altitude, 176},
                    DialCase{"rightAscension146", DialKind::RightAscension, 146},
                    DialCase{"rightAscension176", DialKind::RightAscension, 176},
                    DialCase{"declination146", DialKind::Declination, 146},
                    DialCase{"declination176", DialKind::Declination, 176}),
    [](const testing::TestParamInfo<DialCase>& info) { return info.param.name; });

// Carries the plain-number comparison of litArrow through to the image: the value moves forward by
// a few seconds of arc, the pointer hardly moves, and the arrow of a fall is lit.
TEST(DialTransitionTest, WrapAtZeroLightsTheArrowOfTheFall) {
    if (!labelFontInstalled())
        GTEST_SKIP() << "Liberation Sans is not installed (fonts-liberation)";
    // A plain TEST has no fixture SetUp, so the font check stands in the body, and the two values
    // are built again here.
    const double lastCount = 359.0 + 59.0 / 60 + 40.0 / 3600;
    const double firstCount = 19.0 / 3600;
    // Azimuth 359 59 40 to 0: the left arrow, pointer still down on "N".
    const QImage azimuth = renderDial(DialKind::Azimuth, 146, 0, lastCount, labelFont());
    EXPECT_EQ(colourAt(azimuth, 73 - 35, 73), "lime");
    EXPECT_EQ(colourAt(azimuth, 73 + 35, 73), "green");
    EXPECT_EQ(colourAt(azimuth, 73, 122), "lime");
    // Altitude -0 00 19 to +0 00 19: the down arrow, pointer still on the left horizontal.
    const QImage altitude = renderDial(DialKind::Altitude, 176, firstCount, lastCount, labelFont());
    EXPECT_EQ(colourAt(altitude, 88, 88 - 35), "green");
    EXPECT_EQ(colourAt(altitude, 88, 88 + 35), "lime");
    EXPECT_EQ(colourAt(altitude, 88 - 64, 88), "lime");
}

// The drawing reuses the still parts of a dial; the pixels must be those of every layer drawn
// in order, including where the pointer or a lit arrow reaches a label (small dials).
TEST(DialReuseTest, SamePixelsAsEveryLayerInOrder) {
    if (!labelFontInstalled())
        GTEST_SKIP() << "Liberation Sans is not installed (fonts-liberation)";
    const DialKind kinds[] = {DialKind::Azimuth, DialKind::Altitude, DialKind::RightAscension,
                              DialKind::Declination};
    // Counts the pictures that differ, not the pixels. The first five are reported, and the check
    // at the end gives the total.
    int differing = 0;
    for (int side : {76, 100, 146, 176})
        for (DialKind kind : kinds)
            for (int step = 0; step < 360 * 2; step += 3)
                for (double previous : {-1.0, 0.0, 1.0}) {
                    // Half steps taken three at a time move the value by 1.5 degrees, from 0 to
                    // 358.5, which makes 240 pointer positions per dial and size.
                    const double value = step / 2.0;
                    // previous is an offset here: -1 means the value has grown, 0 that it is
                    // unchanged and 1 that it has fallen, so each position is drawn with either
                    // arrow lit and with none.
                    const DialPicture picture = dialPicture(kind, side, value, value + previous);
                    if (renderDial(picture, labelFont()) !=
                            renderDialInFull(picture, labelFont()) &&
                        ++differing <= 5)
                        ADD_FAILURE() << "side " << side << ", dial " << static_cast<int>(kind)
                                      << ", value " << value << ", previous " << value + previous;
                }
    EXPECT_EQ(differing, 0);
}

// A dial repaints only the change from the picture it showed: every pixel that differs
// between the two images must lie in it.
TEST(DialChangeTest, HoldsEveryDifferingPixel) {
    if (!labelFontInstalled())
        GTEST_SKIP() << "Liberation Sans is not installed (fonts-liberation)";
    const DialKind kinds[] = {DialKind::Azimuth, DialKind::Altitude, DialKind::RightAscension,
                              DialKind::Declination};
    // Counts pixels that change outside the region. Such a pixel would keep its old colour on
    // screen after a partial repaint.
    int outside = 0;
    for (int side : {76, 146, 176})
        for (DialKind kind : kinds)
            for (int from = 0; from < 360; from += 13)
                for (double step : {0.0, 0.004, 1.5, 95.0, -40.0})
                    for (double before : {-1.0, 0.0, 1.0}) {
                        // The offset sets the arrow lit in the first picture, while the sign of
                        // step sets the one in the second. A step of 0 can change the arrow alone,
                        // and 0.004 degrees moves a 64-pixel pointer's end by less than 0.005
                        // pixel.
                        const DialPicture a = dialPicture(kind, side, from, from + before);
                        // from + step is not brought back into one turn: 351 + 95 gives 446 and 0
                        // - 40 gives -40, so the pictures must also cope with values beyond both
                        // ends of the scale.
                        const DialPicture b = dialPicture(kind, side, from + step, from);
                        // Both images are drawn in full, so the reuse of still parts cannot hide a
                        // difference from this test.
                        const QImage imageA = renderDialInFull(a, labelFont());
                        const QImage imageB = renderDialInFull(b, labelFont());
                        const QRegion change = dialChange(a, b);
                        // The check goes one way. A region larger than needed passes, since it
                        // costs extra painting but leaves no stale pixel.
                        for (int y = 0; y < side; ++y)
                            for (int x = 0; x < side; ++x)
                                if (imageA.pixel(x, y) != imageB.pixel(x, y) &&
                                    !change.contains(QPoint(x, y)) && ++outside <= 5)
                                    ADD_FAILURE()
                                        << "side " << side << ", dial " << static_cast<int>(kind)
                                        << ", from " << from << " by " << step << ": (" << x << ","
                                        << y << ") outside";
                    }
    EXPECT_EQ(outside, 0);
    // Another dial on the same control: all of it.
    const DialPicture azimuth = dialPicture(DialKind::Azimuth, 146, 10, 10);
    const DialPicture rightAscension = dialPicture(DialKind::RightAscension, 146, 10, 10);
    // Between kinds the labels and the ticks can change as well as the pointer, so the region must
    // be the full square.
    EXPECT_EQ(dialChange(azimuth, rightAscension), QRegion(0, 0, 146, 146));
}

// Ties pointerAngle, dialPoint and litArrow together. Azimuth 90 on side 176 gives angle 180 and
// end 88 - 64 = 24, and growing from 80 lights Second.
TEST(DialPictureTest, PointerEndAndArrow) {
    struct Case {
        const char* name;
        DialKind kind;
        int side;
        double value, previous;
        QPoint end;
        LitArrow lit;
    };
    const Case cases[] = {
        {"azimuthNorthDown", DialKind::Azimuth, 146, 0, 0, {73, 122}, LitArrow::None},
        {"azimuthGrowing", DialKind::Azimuth, 176, 90, 80, {24, 88}, LitArrow::Second},
        {"altitudeFalling", DialKind::Altitude, 146, 90, 91, {73, 24}, LitArrow::Second},
        {"rightAscensionUp", DialKind::RightAscension, 176, 0, 1, {88, 24}, LitArrow::Second},
    };
    for (const Case& c : cases) {
        const DialPicture p = dialPicture(c.kind, c.side, c.value, c.previous);
        EXPECT_EQ(p.pointerEnd, c.end) << c.name;
        EXPECT_EQ(p.lit, c.lit) << c.name;
    }
}

// At night every day colour of a dial becomes its red, pixel for pixel: the same shapes,
// by the same brightness order, red or black only. The incremental drawing keeps the two
// apart.
TEST(DialNightTest, EachDayColourBecomesItsRed) {
    // Keys carry the full alpha that qRgb sets, so a masked pixel has to be rebuilt with qRgb
    // before it can be looked up.
    const QMap<QRgb, QRgb> nightOf{{Black, qRgb(0, 0, 0)},
                                   {Green, qRgb(70, 0, 0)},
                                   {Lime, qRgb(150, 0, 0)},
                                   {Grey, qRgb(45, 0, 0)},
                                   {White, qRgb(100, 0, 0)}};
    int wrong = 0;
    // The value drawn is 30, so a previous value of 10 means growth and 50 a fall, and each arrow
    // is lit in turn.
    for (DialKind kind : {DialKind::Azimuth, DialKind::Declination})
        for (double previous : {10.0, 50.0}) {
            const DialPicture day = dialPicture(kind, 146, 30, previous);
            const DialPicture night = dialPicture(kind, 146, 30, previous, true);
            // The two pictures share kind, side, pointer and arrow, so this holds only if night
            // takes part in the comparison. Were they equal, a switch to night would look like no
            // change.
            EXPECT_FALSE(day == night);
            // Twice each: the second drawing comes from the still parts kept for the dial.
            for (int round = 0; round < 2; ++round) {
                // Day and night drawings alternate, so still parts kept for one and handed to the
                // other would show up as wrong colours.
                const QImage dayImage = renderDial(day, labelFont());
                const QImage nightImage = renderDial(night, labelFont());
                // The finished image must lead back to the picture it shows, night included, on
                // the first drawing and on the reused one.
                EXPECT_EQ(pictureShownBy(nightImage), night);
                for (int y = 0; y < 146; ++y)
                    for (int x = 0; x < 146; ++x) {
                        const QRgb d = dayImage.pixel(x, y) & 0xFFFFFF;
                        const QRgb n = nightImage.pixel(x, y) & 0xFFFFFF;
                        // contains is checked first because value() returns 0 for an unknown key,
                        // and a stray day colour would then pass wherever the night pixel is
                        // black.
                        if ((!nightOf.contains(qRgb(qRed(d), qGreen(d), qBlue(d))) ||
                             (nightOf.value(qRgb(qRed(d), qGreen(d), qBlue(d))) & 0xFFFFFF) != n) &&
                            ++wrong <= 5)
                            ADD_FAILURE() << "(" << x << "," << y << ") day " << std::hex << d
                                          << ", night " << n;
                    }
            }
        }
    EXPECT_EQ(wrong, 0);
    // Same dial, value and arrow, but each colour except black changes, so the region has to be
    // the whole square.
    EXPECT_EQ(dialChange(dialPicture(DialKind::Azimuth, 146, 10, 10),
                         dialPicture(DialKind::Azimuth, 146, 10, 10, true)),
              QRegion(0, 0, 146, 146));
}

// Full red has luma 76.2; the mean of that and 255 is 165.6, and times 150/255 it is 97.4, giving
// 97. Blue has luma 29.1, mean 142.0 and result 83.6, giving 84. The two pure reds of 150 and
// below bypass this and come back unchanged.
TEST(NightColoursTest, DayColoursBecomeDimReds) {
    struct Case {
        const char* name;
        QRgb day, night;
    };
    // Half the brightest channel, half the luma (299 r + 587 g + 114 b) / 1000, times 150/255.
    const Case cases[] = {
        {"white", qRgb(255, 255, 255), qRgb(150, 0, 0)},
        {"black", qRgb(0, 0, 0), qRgb(0, 0, 0)},
        {"full red", qRgb(255, 0, 0), qRgb(97, 0, 0)},
        {"light grey", qRgb(239, 239, 239), qRgb(141, 0, 0)},
        {"blue", qRgb(0, 0, 255), qRgb(84, 0, 0)},
        {"a dim red is kept", qRgb(150, 0, 0), qRgb(150, 0, 0)},
        {"a dark red is kept", qRgb(16, 0, 0), qRgb(16, 0, 0)},
        {"alpha is kept", qRgba(255, 255, 255, 30), qRgba(150, 0, 0, 30)},
    };
    // The whole QRgb is compared, alpha included, which is how the row with alpha 30 has its
    // effect.
    for (const Case& c : cases)
        EXPECT_EQ(nightRgb(c.day), c.night) << c.name << ": got " << std::hex << nightRgb(c.day);
}

// Goes through the colour groups and roles by number, so a role left at its default non-red colour
// is found, in the disabled and inactive groups too.
TEST(NightColoursTest, PaletteRedOrBlackAndReadable) {
    const QPalette p = nightPalette();
    for (int group = 0; group < QPalette::NColorGroups; ++group)
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            // NoRole is an enumerator within the range but stands for no colour, so there is
            // nothing to check for it.
            if (role == QPalette::NoRole) continue;
            const QColor c = p.color(QPalette::ColorGroup(group), QPalette::ColorRole(role));
            EXPECT_TRUE(c.green() == 0 && c.blue() == 0 && c.red() <= 153)
                << "group " << group << ", role " << role << ": " << c.name().toStdString();
        }
    for (auto [text, ground] : {std::pair{QPalette::WindowText, QPalette::Window},
                                {QPalette::Text, QPalette::Base},
                                {QPalette::ButtonText, QPalette::Button},
                                {QPalette::ToolTipText, QPalette::ToolTipBase}}) {
        // Two limits work together. Over a black ground the ratio alone would accept black text,
        // so the difference of 90 decides; from a ground of 45 upward the ratio is the stricter
        // one, asking for 150 over 50.
        EXPECT_GE(p.color(text).red(), 3 * p.color(ground).red()) << "role " << text;
        EXPECT_GE(p.color(text).red(), p.color(ground).red() + 90) << "role " << text;
    }
}

// By day the hue tells the states apart. At night red is the only channel left, so the states must
// differ in strength, rising strictly from Idle through Asked to Answered.
TEST(NightColoursTest, LampByBrightnessAtNightAndAsBeforeByDay) {
    EXPECT_EQ(lampColour(LampState::Idle, false), QColor(128, 0, 0));
    EXPECT_EQ(lampColour(LampState::Asked, false), QColor(255, 0, 0));
    EXPECT_EQ(lampColour(LampState::Answered, false), QColor(0, 255, 0));
    const QColor idle = lampColour(LampState::Idle, true);
    const QColor asked = lampColour(LampState::Asked, true);
    const QColor answered = lampColour(LampState::Answered, true);
    for (const QColor& c : {idle, asked, answered})
        EXPECT_TRUE(c.green() == 0 && c.blue() == 0) << c.name().toStdString();
    EXPECT_LT(idle.red(), asked.red());
    EXPECT_LT(asked.red(), answered.red());
    EXPECT_LE(answered.red(), 153);
}

} // namespace
} // namespace caelidor

int main(int argc, char** argv) {
    // Labels are drawn with real fonts, which needs a GUI application; no display is used.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform plugin is chosen in this constructor, so the variable must be set before it; a
    // value already present is kept. The object lives until main returns and so outlasts the
    // tests, which need it for fonts.
    QGuiApplication app(argc, argv);
    // Removes the GoogleTest flags it recognises from argv, so filters given on the command line
    // take effect before the tests start.
    testing::InitGoogleTest(&argc, argv);
    return runAllTestsShowingSkips();
}

/*
 * Checks the motion helpers as pure functions: rate numbers become menu captions, movement
 * requests become an axis plus a direction, and dial positions become an optional motion. The rate
 * and slew tests walk tables of inputs and expected results, tagging failures with the case at
 * hand. No state passes between tests, so they can run in any order.
 */
#include "motion/MotionKeys.h"
#include "motion/TrackRates.h"

#include <gtest/gtest.h>

using namespace caelidor;

// GoogleTest finds PrintTo by argument-dependent lookup, so it must sit in QString's own
// namespace, which these macros open when Qt is built with one.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

TEST(TrackRates, CaptionsAsTheMenusShowThem) {
    // Multipliers are relative to 15" per second: 16' is 960", and 960 / 15 gives 64x.
    const QString expected[9] = {
        QStringLiteral("1 : 15\" arc/sec (1x)"),     QStringLiteral("2 : 30\" arc/sec (2x)"),
        QStringLiteral("3 : 2' arc/sec (8x)"),       QStringLiteral("4 : 4' arc/sec (16x)"),
        QStringLiteral("5 : 16' arc/sec (64x)"),     QStringLiteral("6 : 32' arc/sec (128x)"),
        QStringLiteral("7 : 1°30' arc/sec (360x)"),  QStringLiteral("8 : 3° arc/sec (720x)"),
        QStringLiteral("9 : 4°30' arc/sec (1080x)"),
    };
    for (int n = 1; n <= 9; ++n)
        EXPECT_EQ(trackRateCaption(n, TrackRateTable[n - 1]), expected[n - 1]) << "position " << n;
}

// Rates count quarter arc seconds and fractions are dropped: 14644 / 4 = 3661", or 1°1'1". Zero
// parts are omitted, so rates below 4 leave only the unit with its leading space.
TEST(TrackRates, TextOfOddRates) {
    const struct {
        std::uint16_t rate;
        const char* text;
    } cases[] = {
        {0, " arc/sec"},
        {3, " arc/sec"},
        {4, "1\" arc/sec"},
        {243, "1' arc/sec"}, // 60.75" truncates to a whole minute: no seconds part
        {14644, "1°1'1\" arc/sec"},
        {65535, "4°33'3\" arc/sec"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrackRateText(c.rate), QString::fromUtf8(c.text)) << c.rate;
}

// Left and Right turn azimuth, with Right as Up; each inversion flag flips only its own axis.
TEST(MotionKeys, SlewDirectionsWithAndWithoutInversion) {
    const struct {
        Motion motion;
        bool invX, invY;
        Axis axis;
        Direction dir;
    } cases[] = {
        {Motion::Up, false, false, Axis::Altitude, Direction::Up},
        {Motion::Down, false, false, Axis::Altitude, Direction::Down},
        {Motion::Left, false, false, Axis::Azimuth, Direction::Down},
        {Motion::Right, false, false, Axis::Azimuth, Direction::Up},
        {Motion::Up, false, true, Axis::Altitude, Direction::Down},
        {Motion::Down, false, true, Axis::Altitude, Direction::Up},
        {Motion::Left, true, false, Axis::Azimuth, Direction::Up},
        {Motion::Right, true, false, Axis::Azimuth, Direction::Down},
        {Motion::Up, true, false, Axis::Altitude, Direction::Up},   // X leaves Y alone
        {Motion::Right, false, true, Axis::Azimuth, Direction::Up}, // and the reverse
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "motion " << int(c.motion) << (c.invX ? ", X inverted" : "")
                     << (c.invY ? ", Y inverted" : ""));
        const SlewCommand s = slewCommand(c.motion, c.invX, c.invY);
        EXPECT_EQ(int(s.axis), int(c.axis));
        EXPECT_EQ(int(s.direction), int(c.dir));
    }
}

TEST(MotionKeys, DialHalvesAndTheMiddleLine) {
    // The exact middle, 146 / 2 = 73, selects no motion; one step either side does.
    EXPECT_EQ(horizontalDialMotion(72, 146), Motion::Left);
    EXPECT_EQ(horizontalDialMotion(73, 146), std::nullopt);
    EXPECT_EQ(horizontalDialMotion(74, 146), Motion::Right);
    EXPECT_EQ(verticalDialMotion(0, 176), Motion::Up);
    EXPECT_EQ(verticalDialMotion(88, 176), std::nullopt);
    EXPECT_EQ(verticalDialMotion(175, 176), Motion::Down);
}

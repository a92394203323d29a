#include "sim/HandControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace caelidor::sim;
using namespace std::string_literals;

namespace {

// 1987-04-10 0h UT: Meeus, Astronomical Algorithms (2nd ed.), example 12.a gives
// the mean sidereal time at Greenwich as 13h10m46.3668s = 197.693195 degrees.
constexpr double kMeeus12a = 545011200.0;

HandControlSettings settings(double azm, double alt, std::uint8_t mode) {
    HandControlSettings s;
    s.site = {48.85, 0.0};
    s.start = {azm, alt};
    s.trackingMode = mode;
    return s;
}

// Every reply to the bytes, run together; "-" marks a frame without answer.
std::string talk(HandControl& hc, const std::string& bytes, double t) {
    std::string out;
    for (const Exchange& ex : hc.feed(bytes, t))
        out += ex.reply ? *ex.reply : "-"s;
    return out;
}

std::string frame(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

double countsToDeg(const std::string& hex4) {
    return std::stoul(hex4, nullptr, 16) * 360.0 / 65536;
}

double angleBetween(double a, double b) {
    return std::fabs(std::remainder(a - b, 360.0));
}

struct FrameCase {
    const char* name;
    std::string frame;
    std::string reply;
};

class Replies : public testing::TestWithParam<FrameCase> {};

TEST_P(Replies, AnswerLikeTheHandControl) {
    // South at 45 degrees from 48.85 N on the Greenwich meridian: hour angle 0 and
    // declination 45 + 48.85 - 90 = 3.85; right ascension is the sidereal time.
    HandControl hc(settings(180, 45, 1), kMeeus12a);
    EXPECT_EQ(talk(hc, GetParam().frame, kMeeus12a), GetParam().reply);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, Replies,
    testing::Values(
        // 180 degrees is 32768 counts, 45 degrees 8192.
        FrameCase{"Horizontal", "Z", "8000,2000#"},
        FrameCase{"HorizontalPrecise", "z", "80000000,20000000#"},
        // 197.693195 / 360 * 65536 = 35988.95; 3.85 / 360 * 65536 = 700.87.
        FrameCase{"Equatorial", "E", "8C95,02BD#"},
        // The same times 2^24: 9213170.65 and 179423.004.
        FrameCase{"EquatorialPrecise", "e", "8C94F300,02BCDF00#"}, FrameCase{"Echo", "Kx", "x#"},
        FrameCase{"EchoNul", "K\0"s, "\0#"s}, FrameCase{"Version", "V", "\x03\x00#"s},
        FrameCase{"Aligned", "J", "\x01#"}, FrameCase{"GotoIdle", "L", "0#"},
        FrameCase{"CancelGoto", "M", "#"}, FrameCase{"Model", "m", "\x03#"},
        FrameCase{"TrackingMode", "t", "\x01#"}, FrameCase{"SetTrackingNone", "T\0"s, "#"},
        FrameCase{"GotoHorizontal", "B4000,1000", "#"},
        FrameCase{"GotoEquatorial", "R1234,0ABC", "#"},
        FrameCase{"GotoPrecise", "b40000000,10000000", "#"},
        FrameCase{"GotoEquatorialPrecise", "r40000000,F0000000", "#"},
        FrameCase{"SlewVariable", frame({'P', 3, 17, 6, 0, 60, 0, 0}), "#"},
        FrameCase{"SlewFixed", frame({'P', 2, 16, 36, 9, 0, 0, 0}), "#"},
        FrameCase{"MotorVersion", frame({'P', 1, 16, 254, 0, 0, 0, 2}), "\x04\x06#"},
        // A device that is not there: one byte more than asked for, then "#".
        FrameCase{"MissingDevice", frame({'P', 1, 0x12, 254, 0, 0, 0, 4}), "\0\0\0\0\0#"s},
        // 48.85 N is 48 51' 00", 0 E.
        FrameCase{"Location", "w", frame({48, 51, 0, 0, 0, 0, 0, 0, '#'})},
        FrameCase{"UnknownCommand", "Q", "-"},
        FrameCase{"SeveralFrames", "ZLQKa", "8000,2000#0#-a#"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HandControlFraming, FrameSplitOverFeedsIsAssembled) {
    HandControl hc(settings(180, 45, 0), 0);
    EXPECT_EQ(talk(hc, "B40", 0), "");
    EXPECT_EQ(talk(hc, "00,1", 0), "");
    EXPECT_EQ(talk(hc, "000Z", 0), "#8000,2000#");
    for (char c : frame({'P', 1, 16, 254, 0, 0, 0}))
        EXPECT_EQ(talk(hc, std::string(1, c), 0), "");
    EXPECT_EQ(talk(hc, frame({2}), 0), "\x04\x06#");
    EXPECT_EQ(talk(hc, "T", 0), "");
    EXPECT_EQ(talk(hc, "\0"s, 0), "#");
    EXPECT_EQ(talk(hc, "t", 0), "\0#"s);
}

TEST(HandControlFraming, LowerCaseHexWhenAsked) {
    HandControlSettings s = settings(270, -30, 0);
    s.lowercaseHex = true;
    HandControl hc(s, 0);
    // 270 degrees: 0xC000; -30 degrees: 65536 - 5461.33 = 60074.67.
    EXPECT_EQ(talk(hc, "Z", 0), "c000,eaab#");
    EXPECT_EQ(talk(hc, "z", 0), "c0000000,eaaaab00#");
}

struct SlewCase {
    const char* name;
    int axis;
    int direction;
    int rate; // quarter arc-seconds per second
    double seconds;
    double dAzm;
    double dAlt;
};

class Slews : public testing::TestWithParam<SlewCase> {};

TEST_P(Slews, MoveTheirAxisByRateTimesTime) {
    const SlewCase& c = GetParam();
    HandControl hc(settings(100, 30, 0), 1000);
    ASSERT_EQ(
        talk(hc, frame({'P', 3, c.axis, c.direction, c.rate >> 8, c.rate & 0xFF, 0, 0}), 1000),
        "#");
    EXPECT_TRUE(hc.moving());
    hc.advance(1000 + c.seconds);
    EXPECT_NEAR(hc.horizontal().azimuthDeg, 100 + c.dAzm, 1e-9);
    EXPECT_NEAR(hc.horizontal().altitudeDeg, 30 + c.dAlt, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Directions, Slews,
                         testing::Values(
                             // 60 quarter arc-seconds per second is 15"/s: one degree in 240 s.
                             SlewCase{"UpAtSiderealRate", 17, 6, 60, 240, 0, 1},
                             SlewCase{"DownAtSiderealRate", 17, 7, 60, 240, 0, -1},
                             // 3840 is 16'/s: 8 degrees in 30 s.
                             SlewCase{"EastAt16ArcMinutes", 16, 6, 3840, 30, 8, 0},
                             SlewCase{"WestAt16ArcMinutes", 16, 7, 3840, 30, -8, 0},
                             // 64800 is 4.5 degrees per second.
                             SlewCase{"UpFastest", 17, 6, 64800, 10, 0, 45}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HandControlSlew, AzimuthWrapsThroughNorth) {
    HandControl hc(settings(359, 10, 0), 0);
    talk(hc, frame({'P', 3, 16, 6, 3840 >> 8, 3840 & 0xFF, 0, 0}), 0);
    hc.advance(30);
    EXPECT_NEAR(hc.horizontal().azimuthDeg, 7, 1e-9);
}

TEST(HandControlSlew, FixedRateNineIsFourDegreesPerSecond) {
    HandControl hc(settings(100, 10, 0), 0);
    talk(hc, frame({'P', 2, 17, 36, 9, 0, 0, 0}), 0);
    hc.advance(5);
    EXPECT_NEAR(hc.horizontal().altitudeDeg, 30, 1e-9);
    talk(hc, frame({'P', 2, 17, 37, 0, 0, 0, 0}), 5); // rate 0 stops
    hc.advance(50);
    EXPECT_NEAR(hc.horizontal().altitudeDeg, 30, 1e-9);
    EXPECT_FALSE(hc.moving());
}

TEST(HandControlSlew, TrackingFrameStopsEverySlew) {
    HandControl hc(settings(100, 10, 0), 0);
    talk(hc, frame({'P', 3, 16, 6, 15, 0, 0, 0}), 0);
    talk(hc, frame({'P', 3, 17, 7, 15, 0, 0, 0}), 0);
    hc.advance(15); // 4 degrees each
    EXPECT_EQ(talk(hc, "T\0"s, 15), "#");
    EXPECT_FALSE(hc.moving());
    hc.advance(300);
    EXPECT_NEAR(hc.horizontal().azimuthDeg, 104, 1e-9);
    EXPECT_NEAR(hc.horizontal().altitudeDeg, 6, 1e-9);
}

TEST(HandControlSlew, ZeroRateStopsOnlyItsAxis) {
    HandControl hc(settings(100, 10, 0), 0);
    talk(hc, frame({'P', 3, 16, 6, 15, 0, 0, 0}), 0);
    talk(hc, frame({'P', 3, 17, 6, 15, 0, 0, 0}), 0);
    talk(hc, frame({'P', 3, 17, 6, 0, 0, 0, 0}), 15);
    hc.advance(30);
    EXPECT_NEAR(hc.horizontal().azimuthDeg, 108, 1e-9);
    EXPECT_NEAR(hc.horizontal().altitudeDeg, 14, 1e-9);
}

TEST(HandControlSlew, WhileTrackingTheOtherAxisFollowsTheSky) {
    HandControl hc(settings(100, 30, 1), kMeeus12a);
    talk(hc, frame({'P', 3, 16, 6, 15, 0, 0, 0}), kMeeus12a);
    hc.advance(kMeeus12a + 37.5); // 16'/s: 10 degrees of azimuth
    talk(hc, "T\x01", kMeeus12a + 37.5);
    EXPECT_NEAR(hc.horizontal().azimuthDeg, 110, 1e-9);
    // East of the meridian the sky rises at w cos(lat) sin(azimuth), w = 15.041"/s:
    // 37.5 s x 0.0041781 x cos 48.85 x sin 105 (mean over 100..110) = 0.0996 degree.
    EXPECT_NEAR(hc.horizontal().altitudeDeg, 30.0996, 0.002);
    // Once stopped, the position on the sky is kept.
    const Equatorial held = hc.equatorial();
    hc.advance(kMeeus12a + 1000);
    const std::string e = talk(hc, "E", kMeeus12a + 1000);
    EXPECT_NEAR(angleBetween(countsToDeg(e.substr(0, 4)), held.rightAscensionDeg), 0, 0.006);
    EXPECT_NEAR(angleBetween(countsToDeg(e.substr(5, 4)), held.declinationDeg), 0, 0.006);
}

TEST(HandControlTracking, OverTheZenithTheAxesStayOnTheirSide) {
    // Altitude axis carried past the zenith, facing north: the same direction as
    // azimuth 180, altitude 80. Following the sky must not swap to that form.
    HandControl hc(settings(0, 100, 1), kMeeus12a);
    const Equatorial start = hc.equatorial();
    hc.advance(kMeeus12a + 60);
    EXPECT_NEAR(angleBetween(hc.horizontal().azimuthDeg, 0), 0, 5);
    EXPECT_NEAR(hc.horizontal().altitudeDeg, 100, 5);
    EXPECT_NEAR(angleBetween(hc.equatorial().rightAscensionDeg, start.rightAscensionDeg), 0, 1e-9);
}

struct GotoCase {
    const char* name;
    double startAzm;
    double startAlt;
    double speed; // degrees per second
    std::string frame;
    double seconds;    // expected travel time
    std::string where; // "Z" reply on arrival
};

class Gotos : public testing::TestWithParam<GotoCase> {};

TEST_P(Gotos, ArriveExactlyInTheExpectedTime) {
    const GotoCase& c = GetParam();
    HandControlSettings s = settings(c.startAzm, c.startAlt, 0);
    s.gotoSpeedDegPerSec = c.speed;
    HandControl hc(s, 0);
    ASSERT_EQ(talk(hc, c.frame, 0), "#");
    EXPECT_EQ(talk(hc, "L", c.seconds - 0.05), "1#");
    EXPECT_EQ(talk(hc, "L", c.seconds + 0.05), "0#");
    EXPECT_EQ(talk(hc, "Z", c.seconds + 60), c.where);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, Gotos,
    testing::Values(
        // 90 degrees of azimuth at 4 degrees per second.
        GotoCase{"QuarterTurn", 180, 45, 4, "BC000,2000", 22.5, "C000,2000#"},
        // Both axes move at once: the longer one sets the time (60 degrees of altitude).
        GotoCase{"AltitudeLonger", 180, 0, 4, "B9000,2AAB", 15.0, "9000,2AAB#"},
        // 350 to 10 the short way, through north: 20 degrees less 0x71C = 9.99756.
        GotoCase{"ShortWayThroughNorth", 350, 10, 4, "B071C,071C", (20 - 0.00244) / 4,
                 "071C,071C#"},
        // Down to -10 degrees (0xF8E4 = 65536 - 1820) at half the speed.
        GotoCase{"BelowHorizonSlower", 180, 10, 2, "B8000,F8E4", (20 - 0.00244) / 2, "8000,F8E4#"},
        GotoCase{"Precise", 180, 45, 4, "bC0000000,20000000", 22.5, "C000,2000#"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HandControlGoto, ShortWayPassesNorth) {
    HandControl hc(settings(350, 10, 0), 0);
    talk(hc, "B071C,071C", 0);
    hc.advance(2.5);
    EXPECT_NEAR(angleBetween(hc.horizontal().azimuthDeg, 0), 0, 1e-9);
}

TEST(HandControlGoto, CancelStopsWhereTheMountIs) {
    HandControl hc(settings(180, 45, 0), 0);
    talk(hc, "BC000,2000", 0);
    EXPECT_EQ(talk(hc, "M", 5), "#");
    EXPECT_EQ(talk(hc, "L", 5), "0#");
    hc.advance(100);
    EXPECT_NEAR(hc.horizontal().azimuthDeg, 200, 1e-9);
}

TEST(HandControlGoto, EquatorialTargetIsHeldWhileTracking) {
    HandControl hc(settings(180, 45, 1), kMeeus12a);
    ASSERT_EQ(talk(hc, "R9000,1000", kMeeus12a), "#");
    double t = kMeeus12a;
    while (talk(hc, "L", t) == "1#" && t < kMeeus12a + 120)
        t += 0.25;
    EXPECT_EQ(talk(hc, "E", t), "9000,1000#");
    const std::string z = talk(hc, "Z", t);
    // Half an hour later: same place on the sky, another place on the axes.
    EXPECT_EQ(talk(hc, "E", t + 1800), "9000,1000#");
    EXPECT_NE(talk(hc, "Z", t + 1800), z);
}

TEST(HandControlGoto, WithoutTrackingTheAxesHoldAndRightAscensionDrifts) {
    HandControl hc(settings(180, 45, 0), kMeeus12a);
    talk(hc, "R9000,1000", kMeeus12a);
    double t = kMeeus12a;
    while (talk(hc, "L", t) == "1#" && t < kMeeus12a + 120)
        t += 0.25;
    // The target moved with the sky during the GOTO and was still met exactly.
    EXPECT_EQ(talk(hc, "E", t), "9000,1000#");
    const std::string z = talk(hc, "Z", t);
    EXPECT_EQ(talk(hc, "Z", t + 600), z);
    // Ten minutes of sidereal rotation, 360.98565 degrees a day: 2.50684 degrees.
    const std::string e = talk(hc, "E", t + 600);
    EXPECT_NEAR(countsToDeg(e.substr(0, 4)) - countsToDeg("9000"), 2.50684, 0.006);
    EXPECT_NEAR(countsToDeg(e.substr(5, 4)), countsToDeg("1000"), 0.006);
}

TEST(HandControlTracking, HoldsRightAscensionAndDeclinationForMinutes) {
    HandControl hc(settings(120, 35, 1), kMeeus12a);
    const std::string e = talk(hc, "E", kMeeus12a);
    const std::string z = talk(hc, "Z", kMeeus12a);
    for (double minutes : {1.0, 10.0, 45.0}) {
        EXPECT_EQ(talk(hc, "E", kMeeus12a + minutes * 60), e) << minutes;
        EXPECT_NE(talk(hc, "Z", kMeeus12a + minutes * 60), z) << minutes;
    }
}

TEST(HandControlSite, LocationAndTimeAreKept) {
    HandControl hc(settings(180, 45, 0), kMeeus12a);
    // Examples of Celestron's protocol sheet: 33 50' 41" N 118 20' 17" W, and
    // 3:26:00 PM on April 6, 2005, zone -5 (251), daylight saving on.
    const std::string location = frame({33, 50, 41, 0, 118, 20, 17, 1});
    const std::string time = frame({15, 26, 0, 4, 6, 5, 251, 1});
    EXPECT_EQ(talk(hc, "W" + location, kMeeus12a), "#");
    EXPECT_EQ(talk(hc, "H" + time, kMeeus12a), "#");
    EXPECT_EQ(talk(hc, "w", kMeeus12a), location + "#");
    EXPECT_EQ(talk(hc, "h", kMeeus12a), time + "#");
    EXPECT_NEAR(hc.site().latitudeDeg, 33.844722, 1e-6);
    EXPECT_NEAR(hc.site().longitudeDeg, -118.338056, 1e-6);
    // 15:26 local in zone -5 with daylight saving is 19:26 UTC (date -u -d ... +%s).
    EXPECT_DOUBLE_EQ(hc.clock(), 1112815560.0);
    hc.advance(kMeeus12a + 10);
    EXPECT_DOUBLE_EQ(hc.clock(), 1112815570.0);
}

} // namespace

#include "sim/HandControl.h"
#include "link/FrameTable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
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
    // Rates change at once here: these cases measure rate times time. The ramps and the
    // play have cases of their own.
    s.accelDegPerSec2 = std::numeric_limits<double>::infinity();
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
    std::string reply; // "-": no answer
};

// South at 45 degrees from 48.85 N on the Greenwich meridian at 1987-04-10 0h UT:
// hour angle 0 and declination 45 + 48.85 - 90 = 3.85; right ascension is the
// sidereal time. A hand control new enough to answer every frame.
HandControl southAt45(double now = kMeeus12a) {
    HandControlSettings s = settings(180, 45, 1);
    s.version = {5, 28};
    return HandControl(s, now);
}

const std::string kSouthAt45 = "8000,2000#";

// Every documented frame in an order where none changes the answer to a later
// one (no time passes, so a GOTO or a slew moves nothing yet).
const std::vector<FrameCase> kEveryFrame{
    // 180 degrees is 32768 counts, 45 degrees 8192.
    {"Horizontal", "Z", kSouthAt45},
    {"HorizontalPrecise", "z", "80000000,20000000#"},
    // 197.693195 / 360 * 65536 = 35988.95; 3.85 / 360 * 65536 = 700.87.
    {"Equatorial", "E", "8C95,02BD#"},
    // The same times 2^24: 9213170.65 and 179423.004.
    {"EquatorialPrecise", "e", "8C94F300,02BCDF00#"},
    {"Echo", "Kx", "x#"},
    {"EchoNul", "K\0"s, "\0#"s},
    {"Version", "V", "\x05\x1C#"s},
    {"Variant", "v", "\x11#"},
    {"Model", "m", "\x03#"},
    {"Aligned", "J", "\x01#"},
    {"GotoIdle", "L", "0#"},
    {"CancelGoto", "M", "#"},
    {"TrackingMode", "t", "\x01#"},
    // 48.85 N is 48 51' 00", 0 E.
    {"Location", "w", frame({48, 51, 0, 0, 0, 0, 0, 0, '#'})},
    // The year counts from 2000: 1987 is 256 - 13.
    {"Time", "h", frame({0, 0, 0, 4, 10, 243, 0, 0, '#'})},
    {"MotorVersion", frame({'P', 1, 16, 254, 0, 0, 0, 2}), "\x04\x06#"},
    {"AltitudeMotorVersion", frame({'P', 1, 17, 254, 0, 0, 0, 2}), "\x04\x06#"},
    // Autoguide rate in 256ths of sidereal: half until set.
    {"GuideRateAzimuth", frame({'P', 1, 16, 0x47, 0, 0, 0, 1}), "\x80#"},
    {"GuideRateAltitude", frame({'P', 1, 17, 0x47, 0, 0, 0, 1}), "\x80#"},
    // A device that is not there, or a command it does not know: as many
    // bytes as asked for, all zero, then "#".
    {"MotorUnknownCommand", frame({'P', 1, 16, 0x10, 0, 0, 0, 1}), "\0#"s},
    {"MissingDevice", frame({'P', 1, 0x12, 254, 0, 0, 0, 4}), "\0\0\0\0#"s},
    // A known command that asks for another count gets that count all the same.
    {"MotorVersionAskedShort", frame({'P', 1, 16, 254, 0, 0, 0, 1}), "\x04#"},
    {"GuideRateAskedNone", frame({'P', 1, 17, 0x47, 0, 0, 0, 0}), "#"},
    {"SetGuideRateAskedTwo", frame({'P', 2, 16, 0x46, 0x80, 0, 0, 2}), "\0\0#"s},
    {"GpsLinkedWithoutGps", frame({'P', 1, 176, 55, 0, 0, 0, 1}), "\0#"s},
    {"GpsLatitudeWithoutGps", frame({'P', 1, 176, 1, 0, 0, 0, 3}), "\0\0\0#"s},
    {"GpsLongitudeWithoutGps", frame({'P', 1, 176, 2, 0, 0, 0, 3}), "\0\0\0#"s},
    {"GpsDateWithoutGps", frame({'P', 1, 176, 3, 0, 0, 0, 2}), "\0\0#"s},
    {"GpsYearWithoutGps", frame({'P', 1, 176, 4, 0, 0, 0, 2}), "\0\0#"s},
    {"GpsTimeWithoutGps", frame({'P', 1, 176, 51, 0, 0, 0, 3}), "\0\0\0#"s},
    // The clock of the CGE only.
    {"ClockDate", frame({'P', 1, 178, 3, 0, 0, 0, 2}), "\0\0#"s},
    {"ClockYear", frame({'P', 1, 178, 4, 0, 0, 0, 2}), "\0\0#"s},
    {"ClockTime", frame({'P', 1, 178, 51, 0, 0, 0, 3}), "\0\0\0#"s},
    {"ClockSetDate", frame({'P', 3, 178, 131, 4, 10, 0, 0}), "#"},
    {"ClockSetYear", frame({'P', 3, 178, 132, 7, 195, 0, 0}), "#"},
    {"ClockSetTime", frame({'P', 4, 178, 179, 12, 30, 0, 0}), "#"},
    // The zone in quarter hours.
    {"TimePrecise", "i", frame({0, 0, 0, 4, 10, 243, 0, 0, '#'})},
    {"UnknownCommand", "Q", "-"},
    {"StrayDigit", "7", "-"},
    // Sync to where the mount points already: what it reports stays the same.
    {"Sync", "S8C95,02BD", "#"},
    {"SyncPrecise", "s8C94F300,02BCDF00", "#"},
    {"GotoHorizontal", "B4000,1000", "#"},
    {"GotoEquatorial", "R1234,0ABC", "#"},
    {"GotoPrecise", "b40000000,10000000", "#"},
    {"GotoEquatorialPrecise", "r40000000,F0000000", "#"},
    {"SlewVariable", frame({'P', 3, 17, 6, 0, 60, 0, 0}), "#"},
    {"SlewFixed", frame({'P', 2, 16, 36, 9, 0, 0, 0}), "#"},
    {"SetGuideRate", frame({'P', 2, 16, 0x46, 0x40, 0, 0, 0}), "#"},
    // The reserved rates set the tracking rate (no time passes: nothing drifts).
    {"TrackSidereal", frame({'P', 3, 16, 6, 0xFF, 0xFF, 0, 0}), "#"},
    {"TrackSolarSouth", frame({'P', 3, 16, 7, 0xFF, 0xFE, 0, 0}), "#"},
    {"TrackLunar", frame({'P', 3, 17, 6, 0xFF, 0xFD, 0, 0}), "#"},
    {"Hibernate", "x", "#"},
    {"Wake", "y", "#"},
    {"SetTrackingNone", "T\0"s, "#"},
    {"SetLocation", "W" + frame({48, 51, 0, 0, 0, 0, 0, 0}), "#"},
    {"SetTime", "H" + frame({15, 26, 0, 4, 6, 5, 251, 1}), "#"},
    {"SetTimePrecise", "I" + frame({15, 26, 0, 4, 6, 5, 236, 1}), "#"},
};

// Every reply to the bytes, run together; "-" marks a frame without answer.
std::string talkBytewise(HandControl& hc, const std::string& bytes, double t) {
    std::string out;
    for (char c : bytes)
        out += talk(hc, std::string(1, c), t);
    return out;
}

class Replies : public testing::TestWithParam<FrameCase> {};

TEST_P(Replies, WholeOrByteByByteThenTheNextFrameIsRead) {
    const FrameCase& c = GetParam();
    HandControl whole = southAt45();
    EXPECT_EQ(talk(whole, c.frame + "Z", kMeeus12a), c.reply + kSouthAt45);
    HandControl bytewise = southAt45();
    EXPECT_EQ(talkBytewise(bytewise, c.frame + "Z", kMeeus12a), c.reply + kSouthAt45);
}

INSTANTIATE_TEST_SUITE_P(Frames, Replies, testing::ValuesIn(kEveryFrame),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HandControlFraming, EveryFrameBackToBackStaysInStep) {
    std::string stream;
    std::string replies;
    for (const FrameCase& c : kEveryFrame) {
        stream += c.frame;
        replies += c.reply;
    }
    HandControl hc = southAt45();
    EXPECT_EQ(talk(hc, stream + "Z", kMeeus12a), replies + kSouthAt45);
}

// Every answer is as long as the frame table says, so a client that counts
// bytes (the program sharing its line) never loses step.
TEST(HandControlFraming, EveryReplyHasTheLengthOfTheFrameTable) {
    for (const FrameCase& c : kEveryFrame) {
        if (c.reply == "-") continue;
        EXPECT_EQ(caelidor::replyLength(c.frame), static_cast<int>(c.reply.size())) << c.name;
    }
}

// The frame the simulator used to lose step on: a sync, then polls.
// A frame whose answer is lost on the way is still read whole: the next one is answered.
TEST(HandControlFraming, IgnoredFramesAreReadAndLeftUnanswered) {
    HandControlSettings s = settings(180, 45, 1);
    s.version = {4, 21};
    s.ignored = "eB";
    HandControl hc(s, kMeeus12a);
    EXPECT_EQ(talk(hc, "eB4000,1000Z", kMeeus12a), "--" + kSouthAt45);
}

TEST(HandControlFraming, SyncAmongPollsOfAnOlderHandControl) {
    HandControl hc(settings(180, 45, 0), 0);
    EXPECT_EQ(talk(hc, "S12AB,4000ZLM", 0), "-8000,2000#0##");
}

struct VersionCase {
    const char* name;
    Version version;
    std::string frame;
    std::string reply;
};

class Versions : public testing::TestWithParam<VersionCase> {};

TEST_P(Versions, NewerFramesAreReadAndLeftUnanswered) {
    const VersionCase& c = GetParam();
    HandControlSettings s = settings(180, 45, 1);
    s.version = c.version;
    HandControl hc(s, kMeeus12a);
    EXPECT_EQ(talk(hc, c.frame + "Z", kMeeus12a), c.reply + kSouthAt45);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, Versions,
    testing::Values(
        VersionCase{"V1_2Version", {1, 2}, "V", "\x01\x02#"},
        VersionCase{"V1_2Echo", {1, 2}, "Kq", "q#"},
        VersionCase{"V1_2Goto", {1, 2}, "B4000,1000", "#"},
        VersionCase{"V1_2Tracking", {1, 2}, "T\0"s, "-"},
        VersionCase{"V1_2Slew", {1, 2}, frame({'P', 3, 17, 6, 0, 60, 0, 0}), "-"},
        VersionCase{"V1_2MotorVersion", {1, 2}, frame({'P', 1, 16, 254, 0, 0, 0, 2}), "-"},
        VersionCase{"V1_2PreciseEquatorial", {1, 2}, "e", "-"},
        VersionCase{"V1_6PreciseEquatorial", {1, 6}, "e", "8C94F300,02BCDF00#"},
        VersionCase{"V1_6Tracking", {1, 6}, "T\x01", "#"},
        VersionCase{"V1_6PreciseHorizontal", {1, 6}, "z", "-"},
        VersionCase{"V1_6PreciseHorizontalGoto", {1, 6}, "b40000000,10000000", "-"},
        VersionCase{"V2_2PreciseHorizontal", {2, 2}, "z", "80000000,20000000#"},
        VersionCase{"V2_2Model", {2, 2}, "m", "\x03#"},
        VersionCase{"V2_2TrackingMode", {2, 2}, "t", "-"},
        VersionCase{"V2_2Location", {2, 2}, "w", "-"},
        VersionCase{"V2_3TrackingMode", {2, 3}, "t", "\x01#"},
        VersionCase{"V3_0Sync", {3, 0}, "S8C95,02BD", "-"},
        // The minor is a whole number: 4.9 comes before 4.10.
        VersionCase{"V4_9Sync", {4, 9}, "s8C94F300,02BCDF00", "-"},
        VersionCase{"V4_10Sync", {4, 10}, "s8C94F300,02BCDF00", "#"},
        VersionCase{"V4_14PierSide", {4, 14}, "p", "-"},
        VersionCase{"V4_21Hibernate", {4, 21}, "x", "-"},
        VersionCase{"V4_21Wake", {4, 21}, "y", "-"},
        VersionCase{"V4_22Hibernate", {4, 22}, "x", "#"},
        VersionCase{"V4_22Wake", {4, 22}, "y", "#"}, VersionCase{"V5_21Variant", {5, 21}, "v", "-"},
        VersionCase{"V5_21PreciseTime", {5, 21}, "i", "-"},
        VersionCase{"V5_28PreciseTime", {5, 28}, "i", frame({0, 0, 0, 4, 10, 243, 0, 0, '#'})},
        VersionCase{"V2_1Model", {2, 1}, "m", "-"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HandControlGps, AnswersFromTheSiteAndTheTrueTime) {
    HandControlSettings s = settings(180, 45, 1);
    s.gps = true;
    HandControl hc(s, kMeeus12a + 3723); // 1987-04-10 01:02:03 UT
    const struct {
        const char* name;
        std::string frame;
        std::string reply;
    } cases[] = {
        {"Linked", frame({'P', 1, 176, 55, 0, 0, 0, 1}), "\x01#"},
        // 48.85 / 360 * 2^24 = 2276575.004: 0x22BCDF.
        {"Latitude", frame({'P', 1, 176, 1, 0, 0, 0, 3}), "\x22\xBC\xDF#"},
        {"Longitude", frame({'P', 1, 176, 2, 0, 0, 0, 3}), "\0\0\0#"s},
        {"Date", frame({'P', 1, 176, 3, 0, 0, 0, 2}), "\x04\x0A#"},
        {"Year", frame({'P', 1, 176, 4, 0, 0, 0, 2}), "\x07\xC3#"}, // 1987
        {"Time", frame({'P', 1, 176, 51, 0, 0, 0, 3}), "\x01\x02\x03#"},
        {"Version", frame({'P', 1, 176, 254, 0, 0, 0, 2}), "\x01\x06#"},
        {"UnknownCommand", frame({'P', 1, 176, 9, 0, 0, 0, 1}), "\0#"s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(talk(hc, c.frame, kMeeus12a + 3723), c.reply) << c.name;
}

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

// The motors as the simulator's defaults move them: 4.5°/s at most, 3°/s² ramps.
HandControlSettings motors(double azm, double alt) {
    HandControlSettings s = settings(azm, alt, 0);
    s.accelDegPerSec2 = 3.0;
    s.maxRateDegPerSec = 4.5;
    return s;
}

std::string variable(int axis, int direction, int rate) {
    return frame({'P', 3, axis, direction, rate >> 8, rate & 0xFF, 0, 0});
}

TEST(HandControlMotors, SlewsRampAtTheAcceleration) {
    HandControl hc(motors(100, 10), 0);
    talk(hc, variable(17, 6, 64800), 0); // 4.5°/s, reached after 1.5 s
    hc.advance(1.5);
    EXPECT_NEAR(hc.horizontal().altitudeDeg, 10 + 3.375, 1e-9); // 4.5² / (2 × 3)
    hc.advance(3);
    EXPECT_NEAR(hc.horizontal().altitudeDeg, 10 + 3.375 + 6.75, 1e-9);
    talk(hc, variable(17, 6, 0), 3); // the stop brakes over 1.5 s more
    EXPECT_TRUE(hc.moving());
    hc.advance(4.5);
    EXPECT_NEAR(hc.horizontal().altitudeDeg, 10 + 3.375 + 6.75 + 3.375, 1e-9);
    EXPECT_FALSE(hc.moving());
    hc.advance(10);
    EXPECT_NEAR(hc.horizontal().altitudeDeg, 23.5, 1e-9);
}

TEST(HandControlMotors, AReversalPassesThroughRest) {
    HandControl hc(motors(100, 10), 0);
    talk(hc, variable(16, 6, 14400), 0); // +1°/s after 1/3 s
    hc.advance(2);
    EXPECT_NEAR(hc.horizontal().azimuthDeg, 100 + 1.0 / 6 + 5.0 / 3, 1e-9);
    talk(hc, variable(16, 7, 14400), 2); // to -1°/s: 2/3 s of ramp, which ends where it began
    hc.advance(2 + 2.0 / 3);
    EXPECT_NEAR(hc.horizontal().azimuthDeg, 100 + 1.0 / 6 + 5.0 / 3, 1e-9);
    hc.advance(3 + 2.0 / 3);
    EXPECT_NEAR(hc.horizontal().azimuthDeg, 100 + 1.0 / 6 + 5.0 / 3 - 1, 1e-9);
}

TEST(HandControlMotors, VariableRatesStopAtTheFastest) {
    HandControlSettings s = settings(100, 10, 0); // rates at once
    s.maxRateDegPerSec = 2.0;
    HandControl hc(s, 0);
    talk(hc, variable(16, 6, 0xFFFC), 0);
    hc.advance(10);
    EXPECT_NEAR(hc.horizontal().azimuthDeg, 120, 1e-9);
    // The fixed rate 9 (4°/s) is the hand control's own, not a variable rate.
    talk(hc, frame({'P', 2, 17, 36, 9, 0, 0, 0}), 10);
    hc.advance(12);
    EXPECT_NEAR(hc.horizontal().altitudeDeg, 18, 1e-9);
}

TEST(HandControlMotors, BacklashOnEachReversal) {
    HandControlSettings s = settings(100, 10, 0);
    s.backlashArcmin = 30;
    HandControl hc(s, 0);
    talk(hc, variable(16, 6, 14400), 0); // the first slew: the gears are taken as engaged
    hc.advance(10);
    EXPECT_NEAR(hc.horizontal().azimuthDeg, 110, 1e-9);
    talk(hc, variable(16, 7, 14400), 10); // back: half a degree of play first
    hc.advance(10.25);
    EXPECT_NEAR(hc.horizontal().azimuthDeg, 110, 1e-9);
    hc.advance(20);
    EXPECT_NEAR(hc.horizontal().azimuthDeg, 100.5, 1e-9);
    talk(hc, variable(16, 7, 0), 20); // a stop and on the same way: no play
    talk(hc, variable(16, 7, 14400), 20);
    hc.advance(21);
    EXPECT_NEAR(hc.horizontal().azimuthDeg, 99.5, 1e-9);
}

TEST(HandControlMotors, GotosKeepTheirSpeed) {
    HandControl hc(motors(100, 10), 0);
    talk(hc, variable(16, 6, 64800), 0);
    hc.advance(1);
    // 4°/s from where the slew had gone: 1.5° in the first second of the ramp.
    talk(hc, "B4A00,0E39", 1); // 104.0625° azm, 20.0006° alt
    hc.advance(3);
    EXPECT_NEAR(hc.horizontal().azimuthDeg, 104.0625, 1e-9);
    EXPECT_NEAR(hc.horizontal().altitudeDeg, 18, 1e-9); // 2 s at 4°/s, no ramp
    hc.advance(4);
    EXPECT_NEAR(hc.horizontal().altitudeDeg, 0x0E39 * 360.0 / 65536, 1e-9);
    EXPECT_FALSE(hc.moving());
}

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

TEST(HandControlSync, MovesTheReportedPositionNotTheMount) {
    for (const std::string& sync : {"S9000,1000"s, "s90000000,10000000"s}) {
        HandControlSettings s = settings(180, 45, 1);
        s.version = {4, 10};
        HandControl hc(s, kMeeus12a);
        EXPECT_EQ(talk(hc, sync, kMeeus12a), "#") << sync;
        EXPECT_FALSE(hc.moving()) << sync;
        EXPECT_EQ(talk(hc, "L", kMeeus12a), "0#") << sync;
        EXPECT_EQ(talk(hc, "E", kMeeus12a), "9000,1000#") << sync;
        EXPECT_EQ(talk(hc, "e", kMeeus12a), "90000000,10000000#") << sync;
        // Tracking goes on from the new position; a GOTO there has nothing to do.
        EXPECT_EQ(talk(hc, "E", kMeeus12a + 600), "9000,1000#") << sync;
        EXPECT_EQ(talk(hc, "R9000,1000", kMeeus12a + 600), "#") << sync;
        EXPECT_EQ(talk(hc, "L", kMeeus12a + 600.01), "0#") << sync;
    }
}

struct PreciseCase {
    const char* name;
    std::string gotoFrame;
    std::string z;
    std::string precise;
};

class PreciseAgrees : public testing::TestWithParam<PreciseCase> {};

// Both forms read the same position: the short one is the precise one rounded
// to 16 bits, whichever form the GOTO came in.
TEST_P(PreciseAgrees, WithTheShortForm) {
    const PreciseCase& c = GetParam();
    HandControl hc(settings(180, 45, 0), 0);
    ASSERT_EQ(talk(hc, c.gotoFrame, 0), "#");
    EXPECT_EQ(talk(hc, "Zz", 100), c.z + c.precise);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, PreciseAgrees,
    testing::Values(
        PreciseCase{"Short", "B12AB,4000", "12AB,4000#", "12AB0000,40000000#"},
        PreciseCase{"PreciseOnACount", "b12AB0000,40000000", "12AB,4000#", "12AB0000,40000000#"},
        // 0x12AB05 and 0x40007F round down, 0x0FFF80 up.
        PreciseCase{"PreciseRoundsDown", "b12AB0500,40007F00", "12AB,4000#", "12AB0500,40007F00#"},
        PreciseCase{"PreciseRoundsUp", "b0FFF8000,3FFFC000", "1000,4000#", "0FFF8000,3FFFC000#"},
        // The low byte is beyond the hand control's 24 bits.
        PreciseCase{"LowByteDropped", "bC00000FF,20000040", "C000,2000#", "C0000100,20000000#"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HandControlLimits, GotoOutsideTheAltitudeLimitsIsIgnored) {
    HandControlSettings s = settings(180, 45, 0);
    s.altitudeLimits = AltitudeLimits{0, 80};
    const struct {
        const char* name;
        std::string frame;
        std::string endsAt; // "Z" a while later
    } cases[] = {
        // Ignored: the earlier GOTO, east at 45 degrees, goes on to its end.
        {"BelowHorizon", "B8000,F8E4", "C000,2000#"},         // -10 degrees
        {"AboveTheUpperLimit", "B8000,3E39", "C000,2000#"},   // 87.5 degrees
        {"PreciseBelow", "b80000000,F8E40000", "C000,2000#"}, // -10 degrees
        // Declination -60 never rises at 48.85 N.
        {"StarBelowHorizon", "RC000,D555", "C000,2000#"},
        {"Inside", "B8000,1000", "8000,1000#"}, // 22.5 degrees
    };
    for (const auto& c : cases) {
        HandControl hc(s, kMeeus12a);
        talk(hc, "BC000,2000", kMeeus12a);
        EXPECT_EQ(talk(hc, c.frame, kMeeus12a), "#") << c.name;
        EXPECT_EQ(talk(hc, "Z", kMeeus12a + 100), c.endsAt) << c.name;
    }
    // Nothing running: an ignored GOTO leaves the mount still.
    HandControl still(s, kMeeus12a);
    EXPECT_EQ(talk(still, "B8000,F8E4L", kMeeus12a), "#0#");
    EXPECT_FALSE(still.moving());
    EXPECT_EQ(talk(still, "Z", kMeeus12a + 100), "8000,2000#");
}

TEST(HandControlRates, VariableRateGivesWayToTrackingAfterItsTimeout) {
    const std::string east = frame({'P', 3, 16, 6, 15, 0, 0, 0}); // 16'/s
    const std::string fixedUp = frame({'P', 2, 17, 36, 5, 0, 0, 0});
    const struct {
        const char* name;
        std::uint8_t mode;
        std::string frames;
        double renewedAt; // a second rate frame; 0: none
        double stopsAt;   // 0: never
    } cases[] = {
        {"TrackingOn", 1, east, 0, 20},
        {"TrackingOff", 0, east, 0, 0},
        {"RenewedByANewRateFrame", 1, east, 15, 35},
        // Only variable rates time out; the fixed-rate axis goes on.
        {"FixedRateStays", 1, fixedUp, 0, 0},
    };
    for (const auto& c : cases) {
        HandControlSettings s = settings(100, 30, c.mode);
        s.rateTimeoutSeconds = 20;
        HandControl hc(s, kMeeus12a);
        ASSERT_EQ(talk(hc, c.frames, kMeeus12a), "#") << c.name;
        if (c.renewedAt > 0) talk(hc, c.frames, kMeeus12a + c.renewedAt);
        const double before = c.stopsAt > 0 ? c.stopsAt - 0.1 : 100;
        hc.advance(kMeeus12a + before);
        EXPECT_TRUE(hc.moving()) << c.name;
        if (c.stopsAt == 0) continue;
        hc.advance(kMeeus12a + c.stopsAt + 0.1);
        EXPECT_FALSE(hc.moving()) << c.name;
        // Stopped at the time-out: 16'/s for that long, then tracking keeps the sky.
        const double azm = hc.horizontal().azimuthDeg;
        EXPECT_NEAR(azm, 100 + c.stopsAt * 16 / 60, 0.05) << c.name;
        EXPECT_EQ(talk(hc, "t", kMeeus12a + c.stopsAt + 1), "\x01#") << c.name;
    }
}

TEST(HandControlClock, AYearInOneAdvanceStaysCheap) {
    // Tracking with a slew on the other axis is stepped: however far the clock
    // jumps, one advance takes a bounded number of steps.
    HandControl hc(settings(100, 30, 1), kMeeus12a);
    talk(hc, frame({'P', 3, 16, 6, 15, 0, 0, 0}), kMeeus12a);
    const auto start = std::chrono::steady_clock::now();
    hc.advance(kMeeus12a + 365.25 * 86400);
    const auto took = std::chrono::steady_clock::now() - start;
    // A few hundred steps of a few microseconds; the old stepping took 63 million.
    EXPECT_LT(took, std::chrono::milliseconds(20));
    EXPECT_TRUE(hc.moving());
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

// Right ascension and declination of a precise "e" answer, in degrees.
std::array<double, 2> preciseDeg(const std::string& e) {
    return {std::stoul(e.substr(0, 8), nullptr, 16) * 360.0 / 4294967296.0,
            std::stoul(e.substr(9, 8), nullptr, 16) * 360.0 / 4294967296.0};
}

struct TrackRateCase {
    const char* name;
    std::uint8_t mode;
    std::string frame;
    double seconds;
    double raGrowsDeg; // hand-computed
    std::string note;  // what the trace says
};

class TrackRates : public testing::TestWithParam<TrackRateCase> {};

// 0xFFFF, 0xFFFE and 0xFFFD are no slews at 4.5 degrees a second: they set the
// rate the mount follows the sky at.
TEST_P(TrackRates, FollowTheSkyAtThatRate) {
    const TrackRateCase& c = GetParam();
    HandControl hc(settings(180, 45, c.mode), kMeeus12a);
    const auto start = preciseDeg(talk(hc, "e", kMeeus12a));
    const auto replies = hc.feed(c.frame, kMeeus12a);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].reply, "#");
    EXPECT_EQ(replies[0].note, c.note);
    EXPECT_FALSE(hc.moving());
    const auto end = preciseDeg(talk(hc, "e", kMeeus12a + c.seconds));
    EXPECT_NEAR(std::remainder(end[0] - start[0], 360.0), c.raGrowsDeg, 1e-4);
    EXPECT_NEAR(end[1], start[1], 1e-4);
    // The axes turn with the sky (after a whole solar day the Sun is back where it was).
    EXPECT_NE(talk(hc, "Z", kMeeus12a + c.seconds + 600), kSouthAt45);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, TrackRates,
    testing::Values(
        TrackRateCase{"SiderealKeepsRightAscensionEquatorialNorth", 2,
                      frame({'P', 3, 16, 6, 0xFF, 0xFF, 0, 0}), 10, 0,
                      "azimuth motor tracks at the sidereal rate"},
        TrackRateCase{"SiderealSouthForTenMinutes", 3, frame({'P', 3, 16, 7, 0xFF, 0xFF, 0, 0}),
                      600, 0, "azimuth motor tracks at the sidereal rate, southern hemisphere"},
        // The Sun gains 360 degrees in a tropical year of 365.2422 days: 0.985647 a day.
        TrackRateCase{"SolarForADay", 2, frame({'P', 3, 16, 6, 0xFF, 0xFE, 0, 0}), 86400, 0.985647,
                      "azimuth motor tracks at the solar rate"},
        TrackRateCase{"SolarInAltAzTracking", 1, frame({'P', 3, 16, 6, 0xFF, 0xFE, 0, 0}), 86400,
                      0.985647, "azimuth motor tracks at the solar rate"},
        // The Moon gains 360 degrees in 27.321661 days: 0.549015 an hour.
        TrackRateCase{"LunarSouthForAnHour", 3, frame({'P', 3, 16, 7, 0xFF, 0xFD, 0, 0}), 3600,
                      0.549015, "azimuth motor tracks at the lunar rate, southern hemisphere"},
        // The declination axis has no motion of the sky to follow.
        TrackRateCase{"OnTheAltitudeMotorRightAscensionStays", 2,
                      frame({'P', 3, 17, 6, 0xFF, 0xFE, 0, 0}), 3600, 0,
                      "altitude motor tracks at the solar rate"}),
    [](const auto& info) { return std::string(info.param.name); });

// The sidereal rate as INDI's driver sets it: before, the mount ran off at
// 65535 quarter arc-seconds a second, 45 degrees in these 10 s.
TEST(HandControlTracking, SiderealRateKeepsRightAscensionForTenSeconds) {
    HandControl hc(settings(150, 40, 2), kMeeus12a);
    const std::string before = talk(hc, "e", kMeeus12a);
    ASSERT_EQ(talk(hc, frame({'P', 3, 16, 6, 0xFF, 0xFF, 0, 0}), kMeeus12a), "#");
    for (double t : {2.5, 5.0, 7.5, 10.0})
        EXPECT_EQ(talk(hc, "e", kMeeus12a + t), before) << t;
    EXPECT_EQ(hc.trackRate(0), TrackRate::Sidereal);
}

TEST(HandControlTracking, RateFrameEndsTheSlewOfItsAxisOnly) {
    HandControl hc(settings(100, 30, 2), kMeeus12a);
    talk(hc, frame({'P', 3, 16, 6, 15, 0, 0, 0}), kMeeus12a); // 16'/s east
    talk(hc, frame({'P', 3, 17, 6, 15, 0, 0, 0}), kMeeus12a); // 16'/s up
    EXPECT_EQ(talk(hc, frame({'P', 3, 16, 6, 0xFF, 0xFE, 0, 0}), kMeeus12a + 15), "#");
    EXPECT_TRUE(hc.moving()); // the altitude axis still slews
    EXPECT_EQ(hc.trackRate(0), TrackRate::Solar);
    talk(hc, frame({'P', 3, 17, 6, 0, 0, 0, 0}), kMeeus12a + 15);
    EXPECT_FALSE(hc.moving());
}

TEST(HandControlTracking, RateSetWithTrackingOffHoldsOnceTrackingIsOn) {
    HandControl hc(settings(180, 45, 0), kMeeus12a);
    const auto replies = hc.feed(frame({'P', 3, 16, 6, 0xFF, 0xFE, 0, 0}), kMeeus12a);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].note, "azimuth motor tracks at the solar rate once tracking is on");
    EXPECT_FALSE(hc.moving());
    EXPECT_EQ(talk(hc, "Z", kMeeus12a + 100), kSouthAt45); // nothing moves
    ASSERT_EQ(talk(hc, "T\x02", kMeeus12a + 100), "#");
    const auto start = preciseDeg(talk(hc, "e", kMeeus12a + 100));
    const auto end = preciseDeg(talk(hc, "e", kMeeus12a + 100 + 86400));
    EXPECT_NEAR(std::remainder(end[0] - start[0], 360.0), 0.985647, 1e-4);
}

TEST(HandControlGuide, RatesAreKeptPerMotor) {
    const std::string getAzm = frame({'P', 1, 16, 0x47, 0, 0, 0, 1});
    const std::string getAlt = frame({'P', 1, 17, 0x47, 0, 0, 0, 1});
    const struct {
        const char* name;
        std::string sets;
        std::string azimuth;
        std::string altitude;
    } cases[] = {
        {"Defaults", "", "\x80#", "\x80#"},
        {"AzimuthOnly", frame({'P', 2, 16, 0x46, 0x40, 0, 0, 0}), "\x40#", "\x80#"},
        {"AltitudeOnly", frame({'P', 2, 17, 0x46, 0xFF, 0, 0, 0}), "\x80#", "\xFF#"},
        {"Both", frame({'P', 2, 16, 0x46, 0x19, 0, 0, 0}) + frame({'P', 2, 17, 0x46, 0, 0, 0, 0}),
         "\x19#", "\0#"s},
        {"LastOneHolds",
         frame({'P', 2, 16, 0x46, 0x10, 0, 0, 0}) + frame({'P', 2, 16, 0x46, 0xC0, 0, 0, 0}),
         "\xC0#", "\x80#"},
    };
    for (const auto& c : cases) {
        HandControl hc = southAt45();
        const std::string sets = talk(hc, c.sets, kMeeus12a);
        EXPECT_EQ(sets, std::string(c.sets.size() / 8, '#')) << c.name;
        EXPECT_EQ(talk(hc, getAzm, kMeeus12a), c.azimuth) << c.name;
        EXPECT_EQ(talk(hc, getAlt, kMeeus12a), c.altitude) << c.name;
    }
}

TEST(HandControlAlignment, UnalignedUntilAGotoOrASync) {
    const struct {
        const char* name;
        bool aligned;
        std::string frames;
        std::string replies; // to the frames, then to "J"
    } cases[] = {
        {"AlignedFromTheStart", true, "", "\x01#"},
        {"Unaligned", false, "", "\0#"s},
        {"AfterGoto", false, "B4000,1000", "#\x01#"},
        {"AfterEquatorialGoto", false, "R1234,0ABC", "#\x01#"},
        {"AfterPreciseGoto", false, "r40000000,F0000000", "#\x01#"},
        {"AfterSync", false, "S8C95,02BD", "#\x01#"},
        {"AfterPreciseSync", false, "s8C94F300,02BCDF00", "#\x01#"},
        // The site and the time are what an unaligned hand control asks for:
        // they do not align it, nor does a slew.
        {"NotAfterSiteAndTime", false,
         "W" + frame({48, 51, 0, 0, 2, 21, 0, 0}) + "H" + frame({15, 26, 0, 4, 6, 5, 251, 1}),
         "##\0#"s},
        {"NotAfterASlew", false, frame({'P', 2, 16, 36, 9, 0, 0, 0}), "#\0#"s},
        {"NotAfterTracking", false, "T\x02", "#\0#"s},
    };
    for (const auto& c : cases) {
        HandControlSettings s = settings(180, 45, 1);
        s.version = {5, 28};
        s.aligned = c.aligned;
        HandControl hc(s, kMeeus12a);
        EXPECT_EQ(talk(hc, c.frames + "J", kMeeus12a), c.replies) << c.name;
        EXPECT_EQ(hc.aligned(), c.replies.substr(c.replies.size() - 2) == "\x01#") << c.name;
    }
}

TEST(HandControlModel, ModelIsReported) {
    const struct {
        const char* name;
        std::uint8_t model;
        std::string reply;
    } cases[] = {
        {"ISeries", 3, "\x03#"},
        {"GpsSeries", 1, "\x01#"},
        {"Avx", 20, "\x14#"},
        {"Zero", 0, "\0#"s},
    };
    for (const auto& c : cases) {
        HandControlSettings s = settings(180, 45, 1);
        s.model = c.model;
        HandControl hc(s, kMeeus12a);
        EXPECT_EQ(talk(hc, "m", kMeeus12a), c.reply) << c.name;
    }
}

TEST(HandControlSite, TimeWithTheZoneInQuarterHours) {
    const struct {
        const char* name;
        std::string set;
        double utc; // date -u -d ... +%s
        std::string precise;
        std::string hours;
    } cases[] = {
        // 15:26 in zone -5 with daylight saving: 19:26 UTC on 2005-04-06.
        {"HoursReadInQuarters", "H" + frame({15, 26, 0, 4, 6, 5, 251, 1}), 1112815560.0,
         frame({15, 26, 0, 4, 6, 5, 236, 1, '#'}), frame({15, 26, 0, 4, 6, 5, 251, 1, '#'})},
        // 12:00 in zone +5:30 (22 quarters): 06:30 UTC; in whole hours the zone reads 5.
        {"HalfHourZone", "I" + frame({12, 0, 0, 4, 6, 5, 22, 0}), 1112769000.0,
         frame({12, 0, 0, 4, 6, 5, 22, 0, '#'}), frame({12, 0, 0, 4, 6, 5, 5, 0, '#'})},
        // 01:00 in zone -3:45 (-15 quarters, 241): 04:45 UTC.
        {"NegativeQuarters", "I" + frame({1, 0, 0, 4, 6, 5, 241, 0}), 1112762700.0,
         frame({1, 0, 0, 4, 6, 5, 241, 0, '#'}), frame({1, 0, 0, 4, 6, 5, 253, 0, '#'})},
    };
    for (const auto& c : cases) {
        HandControl hc = southAt45();
        EXPECT_EQ(talk(hc, c.set, kMeeus12a), "#") << c.name;
        EXPECT_DOUBLE_EQ(hc.clock(), c.utc) << c.name;
        EXPECT_EQ(talk(hc, "i", kMeeus12a), c.precise) << c.name;
        EXPECT_EQ(talk(hc, "h", kMeeus12a), c.hours) << c.name;
    }
}

TEST(HandControlPierSide, TheSideTheMountPointsTo) {
    const struct {
        const char* name;
        double azimuth;
        std::uint8_t mode;
        std::string reply;
    } cases[] = {
        // From 48.85 N, 30 degrees up: east of the meridian, then west.
        {"East", 100, 2, "E#"},
        {"West", 260, 2, "W#"},
        {"EastNotTracking", 120, 0, "E#"},
        {"WestNotTracking", 240, 0, "W#"},
    };
    for (const auto& c : cases) {
        HandControlSettings s = settings(c.azimuth, 30, c.mode);
        s.version = {4, 15};
        HandControl hc(s, kMeeus12a);
        EXPECT_EQ(talk(hc, "p", kMeeus12a), c.reply) << c.name;
    }
    // Tracking a star from east of the meridian to west of it: the reply follows.
    HandControlSettings s = settings(135, 30, 2);
    s.version = {4, 15};
    HandControl hc(s, kMeeus12a);
    EXPECT_EQ(talk(hc, "p", kMeeus12a), "E#");
    EXPECT_EQ(talk(hc, "p", kMeeus12a + 8 * 3600), "W#");
}

} // namespace

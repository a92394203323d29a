/*
 * Checks how command lines turn into simulator settings, using GoogleTest. Most tests send a list
 * of words through one small helper into the option parser, then look at the error text and the
 * resulting options; an empty error means the line was accepted. Listen addresses are also parsed
 * directly, from a table of good and refused texts. Lines that must be refused sit in a parameter
 * table that feeds a single test body. The tests share no state, so they can run in any order.
 */
#include "sim/Options.h"

#include <gtest/gtest.h>

using namespace caelidor::sim;

namespace {

// Lets a test write its command line as a braced list. The views point at string literals, which
// live for the whole program, so the result can outlast this vector without its text going away.
ParsedOptions parse(std::vector<std::string_view> args) {
    return parseOptions(args);
}

TEST(Options, DefaultsAreTheUsualHandControlInParis) {
    const ParsedOptions p = parse({});
    // Checked first and fatally: after a parse error the option values below would tell nothing.
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.hand.trackingMode, 1);
    EXPECT_DOUBLE_EQ(p.options.hand.site.latitudeDeg, 48.85);
    EXPECT_DOUBLE_EQ(p.options.hand.site.longitudeDeg, 2.35);
    EXPECT_DOUBLE_EQ(p.options.hand.start.azimuthDeg, 180);
    EXPECT_DOUBLE_EQ(p.options.hand.start.altitudeDeg, 45);
    EXPECT_DOUBLE_EQ(p.options.hand.gotoSpeedDegPerSec, 4);
    EXPECT_DOUBLE_EQ(p.options.speed, 1);
    EXPECT_FALSE(p.options.utc);
    // Tests whether a value is present, not whether it is zero. Options such as this one stay
    // empty until the command line sets them.
    EXPECT_FALSE(p.options.hangupSeconds);
    // The outer parentheses are needed, because the macro would otherwise split its arguments at
    // the comma inside the braces.
    EXPECT_EQ(p.options.hand.version, (Version{3, 0}));
    EXPECT_FALSE(p.options.hand.altitudeLimits);
    EXPECT_FALSE(p.options.hand.rateTimeoutSeconds);
    EXPECT_FALSE(p.options.hand.gps);
    EXPECT_FALSE(p.options.tcp);
    EXPECT_TRUE(p.options.hand.aligned);
    EXPECT_EQ(p.options.hand.model, 3);
    EXPECT_DOUBLE_EQ(p.options.hand.maxRateDegPerSec, 4.5);
    EXPECT_DOUBLE_EQ(p.options.hand.accelDegPerSec2, 3);
    EXPECT_DOUBLE_EQ(p.options.hand.backlashArcmin, 0);
}

TEST(Options, MotorsAndAFractionalStart) {
    // Covers both ways to give a value: as the next word, and after an equals sign in the same
    // word.
    const ParsedOptions p = parse({"--max-rate", "2.25", "--accel=1.5", "--backlash", "12.5",
                                   "--utc", "2000-01-01T12:00:00.125"});
    ASSERT_EQ(p.error, "");
    EXPECT_DOUBLE_EQ(p.options.hand.maxRateDegPerSec, 2.25);
    EXPECT_DOUBLE_EQ(p.options.hand.accelDegPerSec2, 1.5);
    EXPECT_DOUBLE_EQ(p.options.hand.backlashArcmin, 12.5);
    // Noon UTC on 1 January 2000 is 946728000 seconds after the Unix epoch. The fraction .125 is
    // one eighth, which a double holds exactly, so plain equality works here.
    EXPECT_EQ(p.options.utc, 946728000.125);
    // A shorter fraction is still read as a decimal: .5 adds half a second, not five milliseconds.
    EXPECT_EQ(parse({"--utc", "2000-01-01T12:00:00.5"}).options.utc, 946728000.5);
}

TEST(Options, EveryOptionIsRead) {
    // Values may begin with a minus sign: -33.5, -5 and -5,85.5 must be taken as values of the
    // option before them, not as new options. Flags such as --split take no value, so the next
    // word starts a new option. --tcp is absent because it cannot be combined with --link.
    const ParsedOptions p = parse({"--link",
                                   "/tmp/scope",
                                   "--speed=10",
                                   "--utc",
                                   "2000-01-01T12:00:00",
                                   "--lat",
                                   "-33.5",
                                   "--lon",
                                   "350",
                                   "--azm",
                                   "90",
                                   "--alt",
                                   "-5",
                                   "--track",
                                   "0",
                                   "--goto-speed",
                                   "2.5",
                                   "--split",
                                   "--delay",
                                   "40",
                                   "--garbage",
                                   "3",
                                   "--lowercase",
                                   "--nul",
                                   "--drop",
                                   "5",
                                   "--hangup",
                                   "1.5",
                                   "--trace",
                                   "--version",
                                   "4.21",
                                   "--alt-limits",
                                   "-5,85.5",
                                   "--rate-timeout=20",
                                   "--gps",
                                   "--unaligned",
                                   "--model",
                                   "20",
                                   "--ignore",
                                   "ev"});
    ASSERT_EQ(p.error, "");
    const Options& o = p.options;
    EXPECT_EQ(o.link, "/tmp/scope");
    EXPECT_EQ(o.hand.ignored, "ev");
    EXPECT_DOUBLE_EQ(o.speed, 10);
    EXPECT_EQ(o.utc, 946728000.0);
    EXPECT_DOUBLE_EQ(o.hand.site.latitudeDeg, -33.5);
    EXPECT_DOUBLE_EQ(o.hand.site.longitudeDeg, -10); // 350 east is 10 west
    EXPECT_DOUBLE_EQ(o.hand.start.azimuthDeg, 90);
    EXPECT_DOUBLE_EQ(o.hand.start.altitudeDeg, -5);
    EXPECT_EQ(o.hand.trackingMode, 0);
    EXPECT_DOUBLE_EQ(o.hand.gotoSpeedDegPerSec, 2.5);
    EXPECT_TRUE(o.faults.split);
    EXPECT_EQ(o.faults.delayMs, 40);
    EXPECT_EQ(o.faults.garbageEvery, 3);
    EXPECT_TRUE(o.hand.lowercaseHex);
    EXPECT_TRUE(o.faults.nul);
    EXPECT_EQ(o.faults.dropEvery, 5);
    EXPECT_EQ(o.hangupSeconds, 1.5);
    EXPECT_TRUE(o.trace);
    EXPECT_FALSE(o.help);
    // The part after the point is a whole number of its own, so 4.21 gives minor 21 and not a
    // decimal fraction.
    EXPECT_EQ(o.hand.version, (Version{4, 21}));
    // Must stop the test when the limits are absent, since the next two lines dereference them.
    ASSERT_TRUE(o.hand.altitudeLimits);
    EXPECT_DOUBLE_EQ(o.hand.altitudeLimits->minDeg, -5);
    EXPECT_DOUBLE_EQ(o.hand.altitudeLimits->maxDeg, 85.5);
    EXPECT_EQ(o.hand.rateTimeoutSeconds, 20);
    EXPECT_TRUE(o.hand.gps);
    EXPECT_FALSE(o.hand.aligned);
    EXPECT_EQ(o.hand.model, 20);
}

TEST(Options, TcpAddresses) {
    // Each row is an input and its expected result. A bare port gets the loopback host, and ports
    // run from 0 to 65535, so 65536 is refused. An IPv6 host needs square brackets, which are
    // stripped from the result: [::1]:4030 gives ::1 and 4030, while ::1:4030 is refused. An empty
    // host or a missing port is refused too.
    const struct {
        const char* text;
        const char* host; // nullptr: refused
        // Not compared for refused rows, where it is just a filler.
        int port;
    } cases[] = {
        {"4030", "127.0.0.1", 4030},
        {"0", "127.0.0.1", 0},
        {"0.0.0.0:4030", "0.0.0.0", 4030},
        {"scope.local:65535", "scope.local", 65535},
        {"[::1]:4030", "::1", 4030},
        {"65536", nullptr, 0},
        {"-1", nullptr, 0},
        {"host:", nullptr, 0},
        {":4030", nullptr, 0},
        {"::1:4030", nullptr, 0},
        {"[::1]", nullptr, 0},
        {"[]:4030", nullptr, 0},
        {"port", nullptr, 0},
    };
    for (const auto& c : cases) {
        const auto a = parseListenAddress(c.text);
        // A mismatch ends the whole test, so later rows are not tried; the printed text shows
        // which row failed.
        ASSERT_EQ(a.has_value(), c.host != nullptr) << c.text;
        if (!a) continue;
        EXPECT_EQ(a->host, c.host) << c.text;
        EXPECT_EQ(a->port, c.port) << c.text;
    }
    // Repeats one good address through the full parser, to show that the option stores what the
    // address parser returns.
    const ParsedOptions p = parse({"--tcp", "4030"});
    ASSERT_EQ(p.error, "");
    ASSERT_TRUE(p.options.tcp);
    EXPECT_EQ(p.options.tcp->port, 4030);
}

struct BadCase {
    // Becomes the last part of the test's name, so it must be unique in the table and use only
    // letters and digits.
    const char* name;
    std::vector<std::string_view> args;
};

class BadLines : public testing::TestWithParam<BadCase> {};

// Any error text passes, so a new row should be wrong in exactly one way; otherwise it may be
// refused for a different reason than its name says.
TEST_P(BadLines, AreRefused) {
    EXPECT_NE(parse(GetParam().args).error, "");
}

// Rows sit at or just past a limit, or break one rule of form. For example, 2024-02-30 has the
// right shape but is no real date, as February 2024 has 29 days. In the last row both options are
// valid alone, and only the pair is refused. The closing lambda names each test after its row
// instead of its index.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadLines,
    testing::Values(
        BadCase{"Unknown", {"--frobnicate"}}, BadCase{"MissingValue", {"--link"}},
        BadCase{"LatitudeTooFar", {"--lat", "90.5"}}, BadCase{"SpeedZero", {"--speed", "0"}},
        BadCase{"NotANumber", {"--azm", "east"}}, BadCase{"TrailingJunk", {"--delay", "10ms"}},
        BadCase{"DropZero", {"--drop", "0"}}, BadCase{"NoSuchTrackingMode", {"--track", "4"}},
        BadCase{"BadUtc", {"--utc", "2024-02-30T00:00:00"}},
        BadCase{"UtcPointWithoutDigits", {"--utc", "2024-02-01T00:00:00."}},
        BadCase{"UtcFractionNotDigits", {"--utc", "2024-02-01T00:00:00.5s"}},
        BadCase{"UtcFractionComma", {"--utc", "2024-02-01T00:00:00,5"}},
        BadCase{"MaxRateZero", {"--max-rate", "0"}}, BadCase{"AccelNegative", {"--accel", "-3"}},
        BadCase{"BacklashNegative", {"--backlash", "-1"}},
        BadCase{"FlagWithValue", {"--trace=yes"}}, BadCase{"HangupZero", {"--hangup", "0"}},
        BadCase{"VersionWithoutMinor", {"--version", "4"}},
        BadCase{"VersionNotANumber", {"--version", "4.x"}},
        BadCase{"VersionTooBig", {"--version", "256.0"}},
        BadCase{"LimitsReversed", {"--alt-limits", "10,5"}},
        BadCase{"LimitsBelowNadir", {"--alt-limits", "-91,90"}},
        BadCase{"LimitsOneValue", {"--alt-limits", "5"}},
        BadCase{"RateTimeoutZero", {"--rate-timeout", "0"}},
        BadCase{"TcpBadPort", {"--tcp", "70000"}}, BadCase{"ModelTooBig", {"--model", "256"}},
        BadCase{"ModelNegative", {"--model", "-1"}}, BadCase{"ModelNotANumber", {"--model", "AVX"}},
        BadCase{"UnalignedWithValue", {"--unaligned=1"}}, BadCase{"IgnoreNothing", {"--ignore="}},
        BadCase{"TcpWithLink", {"--tcp", "0", "--link", "/tmp/scope"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Options, HelpListsEveryOption) {
    EXPECT_TRUE(parse({"--help"}).options.help);
    const std::string text = usage("caelidor-sim");
    // This list is kept by hand, so a new option has to be added here to be checked. The check
    // does not stop at a failure, so one run reports each name missing from the help text.
    for (const char* name :
         {"--link",      "--speed",   "--utc",        "--lat",          "--lon",     "--azm",
          "--alt",       "--track",   "--goto-speed", "--split",        "--delay",   "--garbage",
          "--lowercase", "--nul",     "--drop",       "--hangup",       "--trace",   "--help",
          "--tcp",       "--version", "--alt-limits", "--rate-timeout", "--gps",     "--unaligned",
          "--model",     "--ignore",  "--max-rate",   "--accel",        "--backlash"})
        EXPECT_NE(text.find(name), std::string::npos) << name;
}

} // namespace

#include "sim/Options.h"

#include <gtest/gtest.h>

using namespace caelidor::sim;

namespace {

ParsedOptions parse(std::vector<std::string_view> args) {
    return parseOptions(args);
}

TEST(Options, DefaultsAreTheUsualHandControlInParis) {
    const ParsedOptions p = parse({});
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.hand.trackingMode, 1);
    EXPECT_DOUBLE_EQ(p.options.hand.site.latitudeDeg, 48.85);
    EXPECT_DOUBLE_EQ(p.options.hand.site.longitudeDeg, 2.35);
    EXPECT_DOUBLE_EQ(p.options.hand.start.azimuthDeg, 180);
    EXPECT_DOUBLE_EQ(p.options.hand.start.altitudeDeg, 45);
    EXPECT_DOUBLE_EQ(p.options.hand.gotoSpeedDegPerSec, 4);
    EXPECT_DOUBLE_EQ(p.options.speed, 1);
    EXPECT_FALSE(p.options.utc);
    EXPECT_FALSE(p.options.hangupSeconds);
}

TEST(Options, EveryOptionIsRead) {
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
                                   "--trace"});
    ASSERT_EQ(p.error, "");
    const Options& o = p.options;
    EXPECT_EQ(o.link, "/tmp/scope");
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
}

struct BadCase {
    const char* name;
    std::vector<std::string_view> args;
};

class BadLines : public testing::TestWithParam<BadCase> {};

TEST_P(BadLines, AreRefused) {
    EXPECT_NE(parse(GetParam().args).error, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, BadLines,
                         testing::Values(BadCase{"Unknown", {"--frobnicate"}},
                                         BadCase{"MissingValue", {"--link"}},
                                         BadCase{"LatitudeTooFar", {"--lat", "90.5"}},
                                         BadCase{"SpeedZero", {"--speed", "0"}},
                                         BadCase{"NotANumber", {"--azm", "east"}},
                                         BadCase{"TrailingJunk", {"--delay", "10ms"}},
                                         BadCase{"DropZero", {"--drop", "0"}},
                                         BadCase{"NoSuchTrackingMode", {"--track", "4"}},
                                         BadCase{"BadUtc", {"--utc", "2024-02-30T00:00:00"}},
                                         BadCase{"FlagWithValue", {"--trace=yes"}},
                                         BadCase{"HangupZero", {"--hangup", "0"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Options, HelpListsEveryOption) {
    EXPECT_TRUE(parse({"--help"}).options.help);
    const std::string text = usage("caelidor-sim");
    for (const char* name : {"--link", "--speed", "--utc", "--lat", "--lon", "--azm", "--alt",
                             "--track", "--goto-speed", "--split", "--delay", "--garbage",
                             "--lowercase", "--nul", "--drop", "--hangup", "--trace", "--help"})
        EXPECT_NE(text.find(name), std::string::npos) << name;
}

} // namespace

// The Sun guard's decisions as tables: separations against spherical trigonometry worked
// by hand, and when a slew reaches the cone, from motions whose crossing is known.
#include "motion/SunCone.h"

#include <gtest/gtest.h>

namespace {

using caelidor::SkyAngles;
using caelidor::SkyRates;
using caelidor::SlewVerdict;
using Kind = SlewVerdict::Kind;

TEST(SunCone, Separation) {
    // The first angle turns round the pole and the second rises from the equator, free to run past
    // 90: {0, 100} is the same point as {180, 80}. The wrap rows check that 359 and 1 lie 2
    // degrees apart, not 358.
    const struct {
        const char* name;
        SkyAngles a, b;
        double degrees;
    } cases[] = {
        {"a quarter along the equator", {0, 0}, {90, 0}, 90},
        {"equator to pole", {0, 0}, {123, 90}, 90},
        {"across the pole", {10, 89}, {190, 89}, 2},
        {"opposite", {0, 0}, {180, 0}, 180},
        {"over the wrap", {359, 0}, {1, 0}, 2},
        {"negative first angle", {-10, 0}, {350, 0}, 0},
        {"past the zenith is the far side", {0, 100}, {180, 80}, 0},
        {"at 45 degrees, a quarter apart", {0, 45}, {90, 45}, 60}, // cos s = 1/2
        {"the same place", {45.5, -30.25}, {45.5, -30.25}, 0},
        {"along a meridian", {200, -20}, {200, 15}, 35},
    };
    // The tolerance is tight for the rows at or near 0: a cosine one rounding step below 1 already
    // reads as about 8.5e-7 degrees through an arccosine, far more than 1e-9.
    for (const auto& c : cases)
        EXPECT_NEAR(caelidor::separationDeg(c.a, c.b), c.degrees, 1e-9) << c.name;
    // The edge itself is outside: 20 degrees is allowed, a hair less is not.
    EXPECT_FALSE(caelidor::withinSunCone({0, 0}, {20, 0}));
    EXPECT_TRUE(caelidor::withinSunCone({0, 0}, {19.999, 0}));
}

TEST(SunCone, SlewJudged) {
    const struct {
        const char* name;
        SkyAngles from;
        SkyRates rates;
        SkyAngles sun;
        SkyRates sunRates;
        // A crossing later than this does not count: the long way round meets the edge at 310 s,
        // so it is a StopAtEdge with 360 here and Allowed with 100.
        double lookAheadS;
        Kind kind;
        // The cone's edge lies 20 degrees from the Sun, so a Sun at 30 met from 0 at 1 degree a
        // second gives (30 - 20) / 1 = 10 s. Starting inside at 35 and going round, the edge comes
        // at 370, after 335 s. Over the zenith, the Sun at {180, 50} has second angle 130, its
        // edge 110, so 50 s from 60.
        double seconds; // for StopAtEdge
    } cases[] = {
        {"along the equator towards the Sun",
         {0, 0},
         {1, 0},
         {30, 0},
         {},
         360,
         Kind::StopAtEdge,
         10},
        {"the long way round", {0, 0}, {-1, 0}, {30, 0}, {}, 360, Kind::StopAtEdge, 310},
        {"the long way round, beyond the look-ahead",
         {0, 0},
         {-1, 0},
         {30, 0},
         {},
         100,
         Kind::Allowed,
         0},
        {"inside, going further in", {25, 0}, {1, 0}, {30, 0}, {}, 360, Kind::StopNow, 0},
        {"inside, leading out", {35, 0}, {1, 0}, {30, 0}, {}, 100, Kind::Allowed, 0},
        {"inside, leading out and round again",
         {35, 0},
         {1, 0},
         {30, 0},
         {},
         360,
         Kind::StopAtEdge,
         335},
        {"up over the zenith to a Sun behind",
         {0, 60},
         {0, 1},
         {180, 50},
         {},
         360,
         Kind::StopAtEdge,
         50},
        {"down, away from a Sun above", {0, 60}, {0, -1}, {0, 70}, {}, 100, Kind::Allowed, 0},
        {"the Sun moving away halves the closing speed",
         {0, 0},
         {1, 0},
         {30, 0},
         {0.5, 0},
         360,
         Kind::StopAtEdge,
         20},
        {"a slow slew towards the Sun",
         {0, 0},
         {15.0 / 3600, 0},
         {21, 0},
         {},
         3600,
         Kind::StopAtEdge,
         240},
        {"at rest", {0, 0}, {0, 0}, {30, 0}, {}, 360, Kind::Allowed, 0},
        {"both axes at once", {0, 0}, {1, 0.5}, {50, 30}, {}, 360, Kind::StopAtEdge, 33.5749},
        {"passing by at 25 degrees", {0, 25}, {1, 0}, {60, 0}, {}, 100, Kind::Allowed, 0},
    };
    for (const auto& c : cases) {
        // Being inside the cone does not settle the verdict, the direction does: from 25 towards a
        // Sun at 30 is StopNow, from 35 away from it is judged by whether the slew comes round
        // again in time.
        const SlewVerdict v = caelidor::judgeSlew(c.from, c.rates, c.sun, c.sunRates, c.lookAheadS);
        EXPECT_EQ(v.kind, c.kind) << c.name;
        // The margin must cover the 33.5749 of the two-axis row, which is rounded to four
        // decimals. For Allowed rows the time is not checked, and their 0 only fills the column.
        if (c.kind == Kind::StopAtEdge) EXPECT_NEAR(v.secondsToEdge, c.seconds, 1e-3) << c.name;
        if (c.kind == Kind::StopNow) EXPECT_EQ(v.secondsToEdge, 0) << c.name;
    }
}

TEST(SunCone, LookAheadOfOneTurn) {
    // The faster axis decides, whatever its sign: 360 / 4 = 90 s.
    EXPECT_DOUBLE_EQ(caelidor::oneTurnSeconds({4, -2}, 3600), 90);
    // A full turn would take 360 / 0.05 = 7200 s, so the second argument caps it.
    EXPECT_DOUBLE_EQ(caelidor::oneTurnSeconds({0, -0.05}, 3600), 3600);
    // With both axes at rest there is no rate to divide by, and the cap itself comes back.
    EXPECT_DOUBLE_EQ(caelidor::oneTurnSeconds({0, 0}, 600), 600);
}

} // namespace

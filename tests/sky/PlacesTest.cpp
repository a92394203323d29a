/*
 * Checks the conversion of angles to counts of 65536 a turn and back, the great-circle distance,
 * and the places a SkyAt gives with and without a site. The conversions and distances are tables
 * of exact inputs and answers. The SkyAt tests build a sky from a site or the Earth's centre and a
 * UTC time, then test properties: a round trip that closes, results that must be empty, and the
 * size of the parallax. They measure with angularDistanceDegrees, so they lean on the distance
 * table holding.
 */
#include "sky/Places.h"

#include <gtest/gtest.h>

namespace caelidor::sky {
namespace {

struct EquatorialCountCase {
    double rightAscensionDegrees;
    double declinationDegrees;
    TelescopeAngle rightAscension;
    TelescopeAngle declination;
};

class EquatorialCountsTest : public ::testing::TestWithParam<EquatorialCountCase> {};

// 65536 counts a turn, to the nearest count; negative declinations as 360 plus the angle.
TEST_P(EquatorialCountsTest, NearestCountModuloATurn) {
    const EquatorialCountCase& c = GetParam();
    const EquatorialCounts counts = toCounts(ApparentPlace{c.rightAscensionDegrees, c.declinationDegrees});
    EXPECT_EQ(counts.rightAscension, c.rightAscension) << c.rightAscensionDegrees;
    EXPECT_EQ(counts.declination, c.declination) << c.declinationDegrees;
}

// The rows sit on both sides of half a count and of the turn's end. A declination of -0.0001 is
// 65535.98 counts, which rounds to 65536 and must come out as 0. In the last row -5.3897 degrees
// is -981.16 counts, so 65536 - 981 = 64555.
INSTANTIATE_TEST_SUITE_P(
    Places, EquatorialCountsTest,
    ::testing::Values(EquatorialCountCase{0, 0, 0, 0},
                      EquatorialCountCase{90, 90, 16384, 16384},      // 6 h, the pole
                      EquatorialCountCase{180, -90, 32768, 49152},
                      EquatorialCountCase{1, -1, 182, 65354},         // 182.04; 65353.96
                      EquatorialCountCase{0.0027, -0.0027, 0, 0},     // 0.49 count
                      EquatorialCountCase{0.0028, -0.0028, 1, 65535}, // 0.51 count
                      EquatorialCountCase{359.9973, -0.0001, 0, 0},   // 65535.51 wraps
                      EquatorialCountCase{83.8187, -5.3897, 15259, 64555}));

// Altitude wraps as declination does: -0.5 degrees is -91.02 counts, so 65536 - 91 = 65445.
// Azimuth 359.99 is 65534.18 counts and stays just short of the wrap.
TEST(HorizontalCounts, AzimuthAndAltitudeAlike) {
    EXPECT_EQ(toCounts(ObservedPlace{359.99, 45}), (HorizontalCounts{65534, 8192}));
    EXPECT_EQ(toCounts(ObservedPlace{270, -0.5}), (HorizontalCounts{49152, 65445}));
}

// On the way back, declination and altitude in the upper half turn negative, while right ascension
// and azimuth stay within 0 to 360. Count 65354, which -1 degree rounds to above, comes back as
// -182 counts or -0.99976 degrees: a round trip is only good to the count.
TEST(Counts, BackToTheirAngles) {
    const ApparentPlace place = apparentFromCounts({16384, 65354});
    EXPECT_DOUBLE_EQ(place.rightAscensionDegrees, 90.0);
    EXPECT_DOUBLE_EQ(place.declinationDegrees, 65354 * 360.0 / 65536 - 360);
    const ObservedPlace observed = observedFromCounts({65535, 49152});
    EXPECT_DOUBLE_EQ(observed.azimuthDegrees, 65535 * 360.0 / 65536);
    EXPECT_DOUBLE_EQ(observed.altitudeDegrees, -90.0);
}

struct DistanceCase {
    ApparentPlace a, b;
    double degrees;
};

class DistanceTest : public ::testing::TestWithParam<DistanceCase> {};

// The same numbers go through both overloads, so azimuth and altitude must behave just as right
// ascension and declination do.
TEST_P(DistanceTest, GreatCircle) {
    const DistanceCase& c = GetParam();
    EXPECT_NEAR(angularDistanceDegrees(c.a, c.b), c.degrees, 1e-12);
    EXPECT_NEAR(angularDistanceDegrees(ObservedPlace{c.a.rightAscensionDegrees, c.a.declinationDegrees},
                                       ObservedPlace{c.b.rightAscensionDegrees, c.b.declinationDegrees}),
                c.degrees, 1e-12);
}

// The pair 1e-7 degrees apart rules out a plain arc cosine: the cosine of so small an angle rounds
// to 1 and the distance would come out as 0. The pair at declination 60 is joined over the pole,
// 30 + 30 = 60, though its right ascensions are 180 apart. The pair 359.5 and 0.5 crosses the
// zero.
INSTANTIATE_TEST_SUITE_P(
    Pairs, DistanceTest,
    ::testing::Values(DistanceCase{{0, 0}, {90, 0}, 90}, DistanceCase{{0, 90}, {123, -90}, 180},
                      DistanceCase{{10, 20}, {10, 20}, 0}, DistanceCase{{359.5, 0}, {0.5, 0}, 1},
                      DistanceCase{{0, 0}, {0, 1e-7}, 1e-7}, DistanceCase{{45, 60}, {225, 60}, 60},
                      DistanceCase{{0, 0}, {180, 0}, 180}));

const Site Paris{48.8566, 2.3522, 35};

TEST(SkyAt, ObservedAndApparentAreInverses) {
    const std::optional<SkyAt> sky = SkyAt::from(Paris, *parseUtcText(u"2031-03-14T21:00:00"));
    ASSERT_TRUE(sky);
    for (const ObservedPlace place : {ObservedPlace{10, 12}, ObservedPlace{200, 45}, ObservedPlace{300, 85}}) {
        const std::optional<ApparentPlace> apparent = sky->apparent(place);
        ASSERT_TRUE(apparent);
        const std::optional<ObservedPlace> back = sky->observed(*apparent);
        ASSERT_TRUE(back);
        // Compared as an arc on the sky and not azimuth by azimuth, since at altitude 85 a step in
        // azimuth covers less than a tenth of that arc. 0.05" is about 1/400 of a count.
        EXPECT_LT(angularDistanceDegrees(*back, place) * 3600, 0.05) << place.azimuthDegrees;
    }
}

// Two kinds of empty result: a geocentric sky exists but gives no observed place, for a catalogue
// place and a body alike, while a site out of range (latitude 91) gives no sky at all.
TEST(SkyAt, NoObservedPlaceWithoutASite) {
    const std::optional<SkyAt> sky = SkyAt::geocentric(*parseUtcText(u"2031-03-14T21:00:00"));
    ASSERT_TRUE(sky);
    EXPECT_FALSE(sky->hasSite());
    EXPECT_FALSE(sky->observed(CatalogPlace{83.8187, -5.3897}));
    EXPECT_FALSE(sky->observed(Body::Moon));
    EXPECT_FALSE(SkyAt::from(Site{91, 0, 0}, *parseUtcText(u"2031-03-14T21:00:00")));
}

// The Moon's parallax: topocentric and geocentric places part by up to 57' x cos(altitude)
// (its horizontal parallax is 54' to 61'); the Sun's by 9" at most.
TEST(SkyAt, TheMoonsParallaxAndTheSuns) {
    const UtcTime time = *parseUtcText(u"2029-07-10T03:00:00");
    const std::optional<SkyAt> here = SkyAt::from(Paris, time);
    const std::optional<SkyAt> centre = SkyAt::geocentric(time);
    ASSERT_TRUE(here && centre);
    const double altitude = here->observed(Body::Moon)->altitudeDegrees;
    const double parted = angularDistanceDegrees(here->apparent(Body::Moon), centre->apparent(Body::Moon));
    // The shift is largest at the horizon and vanishes overhead, so both bounds scale with this
    // cosine. At altitude 30 it is 0.866, and the two places must part by 0.764 to 0.905 degrees,
    // the 2% margins included.
    const double cosAltitude = std::cos(altitude * M_PI / 180);
    EXPECT_GT(parted, 54.0 / 60 * cosAltitude * 0.98);
    EXPECT_LT(parted, 61.5 / 60 * cosAltitude * 1.02);
    EXPECT_LT(angularDistanceDegrees(here->apparent(Body::Sun), centre->apparent(Body::Sun)) * 3600, 9.5);
}

} // namespace
} // namespace caelidor::sky

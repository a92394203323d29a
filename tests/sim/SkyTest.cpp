#include "sim/Sky.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace caelidor::sim;

namespace {

// Epoch seconds below come from GNU date: date -u -d 1987-04-10T19:21:00Z +%s.
constexpr double k19870410At0h = 545011200.0;
constexpr double k19870410At19h21m = 545080860.0;

double hms(double h, double m, double s) {
    return (h + m / 60 + s / 3600) * 15;
}
double dms(double d, double m, double s) {
    return d + m / 60 + s / 3600;
}
double apart(double a, double b) {
    return std::fabs(std::remainder(a - b, 360.0));
}

// Meeus, Astronomical Algorithms (2nd ed.), examples 12.a and 12.b.
TEST(SiderealTime, MatchesMeeusExamples) {
    EXPECT_NEAR(apart(greenwichMeanSiderealDeg(k19870410At0h), hms(13, 10, 46.3668)), 0, 1e-5);
    EXPECT_NEAR(apart(greenwichMeanSiderealDeg(k19870410At19h21m), 128.7378734), 0, 1e-5);
}

// Meeus example 13.b: Venus seen from the US Naval Observatory, Washington
// (38 55' 17" N, 77 03' 56" W) on 1987 April 10 at 19:21:00 UT, at right
// ascension 23h09m16.641s and declination -6 43' 11.61", stands at azimuth
// 68.0337 degrees from the south (248.0337 from the north) and altitude 15.1249.
// Meeus uses the apparent sidereal time, 0.001 degree off the mean one used here.
struct Venus : testing::Test {
    const Site site{dms(38, 55, 17), -dms(77, 3, 56)};
    const Equatorial eq{hms(23, 9, 16.641), -dms(6, 43, 11.61)};
    const Horizontal hz{248.0337, 15.1249};
};

TEST_F(Venus, EquatorialToHorizontal) {
    const Horizontal h = toHorizontal(eq, site, k19870410At19h21m);
    EXPECT_NEAR(apart(h.azimuthDeg, hz.azimuthDeg), 0, 0.002);
    EXPECT_NEAR(h.altitudeDeg, hz.altitudeDeg, 0.002);
}

TEST_F(Venus, HorizontalToEquatorial) {
    const Equatorial e = toEquatorial(hz, site, k19870410At19h21m);
    EXPECT_NEAR(apart(e.rightAscensionDeg, eq.rightAscensionDeg), 0, 0.002);
    EXPECT_NEAR(e.declinationDeg, eq.declinationDeg, 0.002);
}

TEST(Conversion, PoleAndMeridian) {
    const Site paris{48.85, 2.35};
    // The celestial pole stands due north at the latitude's altitude, whatever the time.
    for (double t : {0.0, 1e8, 1.7e9}) {
        const Horizontal pole = toHorizontal({123.0, 90.0}, paris, t);
        EXPECT_NEAR(apart(pole.azimuthDeg, 0), 0, 1e-6);
        EXPECT_NEAR(pole.altitudeDeg, 48.85, 1e-9);
    }
    // Over the zenith on the altitude axis is the same direction as the other way round.
    const Equatorial over = toEquatorial({0, 100}, paris, k19870410At0h);
    const Equatorial normal = toEquatorial({180, 80}, paris, k19870410At0h);
    EXPECT_NEAR(apart(over.rightAscensionDeg, normal.rightAscensionDeg), 0, 1e-9);
    EXPECT_NEAR(over.declinationDeg, normal.declinationDeg, 1e-9);
}

struct UtcCase {
    const char* text;
    std::optional<double> seconds; // from GNU date -u -d TEXT +%s
};

class Utc : public testing::TestWithParam<UtcCase> {};

TEST_P(Utc, Parses) {
    EXPECT_EQ(parseUtc(GetParam().text), GetParam().seconds);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Utc,
    testing::Values(UtcCase{"1987-04-10T19:21:00", 545080860.0},
                    UtcCase{"2000-01-01T12:00:00", 946728000.0},
                    UtcCase{"2024-02-29T23:59:59", 1709251199.0},
                    UtcCase{"1969-12-31T23:59:59", -1.0}, UtcCase{"2023-02-29T00:00:00", {}},
                    UtcCase{"2024-13-01T00:00:00", {}}, UtcCase{"2024-01-01T24:00:00", {}},
                    UtcCase{"2024-01-01 00:00:00", {}}, UtcCase{"2024-1-01T00:00:00", {}},
                    UtcCase{"2024-01-01T00:00:00Z", {}}, UtcCase{"", {}},
                    // Fractions of a second, up to nanoseconds.
                    UtcCase{"2000-01-01T12:00:00.25", 946728000.25},
                    UtcCase{"1969-12-31T23:59:59.5", -0.5},
                    UtcCase{"2000-01-01T12:00:00.125000000", 946728000.125},
                    UtcCase{"2000-01-01T12:00:00.", {}},
                    UtcCase{"2000-01-01T12:00:00.0000000001", {}},
                    UtcCase{"2000-01-01T12:00:00.5Z", {}}));

TEST(Utc, CivilRoundTrip) {
    const CivilTime c = civilFromSeconds(1709251199.0);
    EXPECT_EQ(c.year, 2024);
    EXPECT_EQ(c.month, 2);
    EXPECT_EQ(c.day, 29);
    EXPECT_EQ(c.hour, 23);
    EXPECT_EQ(c.minute, 59);
    EXPECT_EQ(c.second, 59);
    const CivilTime before = civilFromSeconds(-1.0);
    EXPECT_EQ(before.year, 1969);
    EXPECT_EQ(before.second, 59);
}

} // namespace

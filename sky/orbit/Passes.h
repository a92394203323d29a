// Where a satellite is seen from a site, and its passes above an altitude limit. The time
// and the site are plain values passed in: a UTC Julian date, geodetic coordinates on
// WGS-84. UT1 is taken as UTC (their difference, under 0.9 s, moves a place by under 14").
#pragma once

#include "sky/orbit/Sgp4.h"

#include <array>
#include <optional>
#include <vector>

namespace caelidor::orbit {

struct Site {
    double latitudeDeg = 0.0;  // geodetic, north positive
    double longitudeDeg = 0.0; // east positive
    double elevationM = 0.0;   // above the ellipsoid
};

// A UTC Julian date split in two: whole + fraction keeps milliseconds.
struct UtcJulianDate {
    double whole = 0.0;
    double fraction = 0.0;
    UtcJulianDate plusSeconds(double seconds) const;
    double secondsSince(const UtcJulianDate& other) const;
};

// The UTC Julian date of a civil time (Gregorian calendar).
UtcJulianDate utcJulianDate(int year, int month, int day, int hour, int minute, double second);

struct LookAngles {
    double azimuthDeg = 0.0;  // from north through east, [0, 360)
    double altitudeDeg = 0.0; // geometric, no refraction
    double rangeKm = 0.0;
};

using Vector3 = std::array<double, 3>;

// TEME to the Earth-fixed frame: the rotation by Greenwich mean sidereal time (IAU 1982),
// the angle TEME is defined by; polar motion left out (under 15 m on the ground).
Vector3 temeToEarthFixed(const Vector3& teme, UtcJulianDate when);
Vector3 siteEarthFixedKm(const Site& site);
LookAngles lookAnglesFromEarthFixed(const Vector3& satelliteKm, const Site& site);
// Where the satellite is seen at a time; nothing when the orbit gives no place.
std::optional<LookAngles> lookAngles(const Sgp4& orbit, const Site& site, UtcJulianDate when);

// The Sun's geocentric direction (unit vector) in the Earth-fixed frame, from ERFA.
Vector3 sunEarthFixed(UtcJulianDate when);
double sunAltitudeDeg(const Site& site, UtcJulianDate when);
// Whether an Earth-fixed place is out of the Earth's shadow, taken as a cylinder.
bool sunlit(const Vector3& satelliteKm, const Vector3& sunDirection);

struct Pass {
    UtcJulianDate rise;        // the window's start when already up there
    UtcJulianDate culmination; // the highest point
    UtcJulianDate set;         // searched past the window's end
    bool upAtStart = false;
    double maxAltitudeDeg = 0.0;
    double riseAzimuthDeg = 0.0;
    double setAzimuthDeg = 0.0;
    // Sunlit at some point while the Sun is below the site's horizon by 6° or more.
    bool visible = false;
    // The fastest azimuth and altitude rates along the pass, degrees per second.
    double peakAzimuthRateDegPerS = 0.0;
    double peakAltitudeRateDegPerS = 0.0;
};

// Civil twilight's end: a satellite is seen against a dark enough sky below this.
inline constexpr double DarkSkySunAltitudeDeg = -6.0;

// Every pass above minAltitudeDeg that is up at some time in [start, start + duration].
std::vector<Pass> findPasses(const Sgp4& orbit, const Site& site, UtcJulianDate start,
                             double durationSeconds, double minAltitudeDeg);

// Whether a mount whose axes move at most maxRateDegPerS can follow the pass.
bool followable(const Pass& pass, double maxRateDegPerS);

} // namespace caelidor::orbit

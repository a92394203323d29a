// Where the sky is: sidereal time and the change between horizontal and
// equatorial coordinates for a site, plus the UTC arithmetic the hand
// control needs for its clock. Time is UTC in seconds since 1970-01-01.
#pragma once

#include <optional>
#include <string_view>

namespace caelidor::sim {

struct Site {
    double latitudeDeg = 0;  // north positive
    double longitudeDeg = 0; // east positive
};

// Azimuth from north through east, [0, 360).
struct Horizontal {
    double azimuthDeg = 0;
    double altitudeDeg = 0;
};

// Right ascension in degrees, [0, 360).
struct Equatorial {
    double rightAscensionDeg = 0;
    double declinationDeg = 0;
};

struct CivilTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Greenwich mean sidereal time in degrees, [0, 360).
double greenwichMeanSiderealDeg(double utcSeconds);

// Altitude may be beyond 90 degrees (a fork carried over the zenith): the
// conversions work on the direction, so any axis angle is accepted.
Horizontal toHorizontal(const Equatorial& eq, const Site& site, double utcSeconds);
Equatorial toEquatorial(const Horizontal& hz, const Site& site, double utcSeconds);

double wrap360(double deg);
// (-180, 180]
double wrap180(double deg);

double secondsFromCivil(const CivilTime& t);
CivilTime civilFromSeconds(double utcSeconds);
// "YYYY-MM-DDTHH:MM:SS", nothing before or after; fields range-checked.
std::optional<double> parseUtc(std::string_view text);

} // namespace caelidor::sim

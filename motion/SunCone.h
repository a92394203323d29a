// The Sun guard's decisions, pure: whether a place lies within the cone around the Sun,
// and when a slew from a place at given axis rates would reach the cone's edge. Places are
// two angles of one frame in degrees (azimuth and altitude, or right ascension and
// declination of date as degrees); a second angle past ±90° is the far side of the pole,
// as a fork's tube passes the zenith. The Sun's own motion over the look-ahead is taken
// as straight in those angles, which over an hour is within 0.3° of its path.
#pragma once

#include <limits>

namespace caelidor {

struct SkyAngles {
    double axis1Deg = 0; // azimuth or right ascension, eastwards
    double axis2Deg = 0; // altitude or declination
};

// Nothing the telescope does may bring its axis within this of the Sun's centre unless
// the user says a filter is fitted: a finder and a tube's field stay well clear of it.
constexpr double kSunConeDeg = 20.0;

// The great-circle angle between two places, 0 to 180 degrees.
double separationDeg(SkyAngles a, SkyAngles b);

inline bool withinSunCone(SkyAngles place, SkyAngles sun) {
    return separationDeg(place, sun) < kSunConeDeg;
}

// Degrees per second of each angle.
struct SkyRates {
    double axis1DegPerS = 0;
    double axis2DegPerS = 0;
};

struct SlewVerdict {
    enum class Kind {
        Allowed,    // it does not come within the cone in the look-ahead
        StopAtEdge, // it reaches the edge after secondsToEdge
        StopNow,    // it is within the cone and going further in
    };
    Kind kind = Kind::Allowed;
    double secondsToEdge = std::numeric_limits<double>::infinity();
};

// Judges a slew starting now at from. A slew that starts inside the cone and leads out is
// allowed until it would come back in (a whole turn later); one that starts inside and
// does not lead out stops now. lookAheadS bounds the search: the caller judges again with
// each new position.
SlewVerdict judgeSlew(SkyAngles from, SkyRates rates, SkyAngles sun, SkyRates sunRates,
                      double lookAheadS);

// A look-ahead that covers one whole turn of the fastest axis, at most maxS.
double oneTurnSeconds(SkyRates rates, double maxS);

} // namespace caelidor

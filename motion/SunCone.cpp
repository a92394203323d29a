#include "motion/SunCone.h"

#include <algorithm>
#include <cmath>

namespace caelidor {

namespace {

constexpr double kRadPerDeg = 3.14159265358979323846 / 180.0;

struct Unit {
    double x, y, z;
};

Unit unit(SkyAngles a) {
    const double l = a.axis1Deg * kRadPerDeg, b = a.axis2Deg * kRadPerDeg;
    return {std::cos(b) * std::cos(l), std::cos(b) * std::sin(l), std::sin(b)};
}

SkyAngles at(SkyAngles a, SkyRates r, double t) {
    return {a.axis1Deg + r.axis1DegPerS * t, a.axis2Deg + r.axis2DegPerS * t};
}

// The separation less the cone: negative inside.
double margin(SkyAngles from, SkyRates rates, SkyAngles sun, SkyRates sunRates, double t) {
    return separationDeg(at(from, rates, t), at(sun, sunRates, t)) - kSunConeDeg;
}

} // namespace

double separationDeg(SkyAngles a, SkyAngles b) {
    const Unit u = unit(a), v = unit(b);
    // atan2 of the cross and dot products: exact near 0 and 180 degrees, where acos is not.
    const double cx = u.y * v.z - u.z * v.y, cy = u.z * v.x - u.x * v.z, cz = u.x * v.y - u.y * v.x;
    const double cross = std::sqrt(cx * cx + cy * cy + cz * cz);
    const double dot = u.x * v.x + u.y * v.y + u.z * v.z;
    return std::atan2(cross, dot) / kRadPerDeg;
}

double oneTurnSeconds(SkyRates rates, double maxS) {
    const double fastest = std::max(std::abs(rates.axis1DegPerS), std::abs(rates.axis2DegPerS));
    if (fastest <= 0) return maxS;
    return std::min(maxS, 360.0 / fastest);
}

SlewVerdict judgeSlew(SkyAngles from, SkyRates rates, SkyAngles sun, SkyRates sunRates,
                      double lookAheadS) {
    SlewVerdict verdict;
    const double relative = std::hypot(rates.axis1DegPerS - sunRates.axis1DegPerS,
                                       rates.axis2DegPerS - sunRates.axis2DegPerS);
    if (relative <= 0 || lookAheadS <= 0) return verdict;
    // Steps of at most a tenth of a degree of relative motion: no dip into the 20° cone
    // can fall between two of them, and the crossing is then found by halving.
    const double step = std::min(lookAheadS, 0.1 / relative);
    auto m = [&](double t) { return margin(from, rates, sun, sunRates, t); };

    double t0 = 0, m0 = m(0);
    if (m0 < 0) {
        // Inside: leading out only if the next step is further from the Sun.
        if (m(std::min(step, 1e-3 / relative)) <= m0) {
            verdict.kind = SlewVerdict::Kind::StopNow;
            verdict.secondsToEdge = 0;
            return verdict;
        }
        // Out first; the search below looks for the way back in.
        while (t0 < lookAheadS && m0 < 0) {
            t0 = std::min(lookAheadS, t0 + step);
            m0 = m(t0);
        }
        if (m0 < 0) return verdict;
    }
    while (t0 < lookAheadS) {
        const double t1 = std::min(lookAheadS, t0 + step);
        const double m1 = m(t1);
        if (m1 < 0) {
            double lo = t0, hi = t1;
            for (int i = 0; i < 60 && hi - lo > 1e-6; ++i) {
                const double mid = (lo + hi) / 2;
                (m(mid) < 0 ? hi : lo) = mid;
            }
            verdict.kind = SlewVerdict::Kind::StopAtEdge;
            verdict.secondsToEdge = lo;
            return verdict;
        }
        t0 = t1;
    }
    return verdict;
}

} // namespace caelidor

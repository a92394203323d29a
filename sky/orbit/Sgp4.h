// SGP4 and its deep-space branch SDP4, as published in Spacetrack Report No. 3 (Hoots and
// Roehrich, 1980) and revised in "Revisiting Spacetrack Report #3" (Vallado, Crawford,
// Hujsak and Kelso, 2006), with WGS-72's constants as the element sets are fitted with.
// Positions and velocities are in TEME, the frame the elements are mean in.
#pragma once

#include "sky/orbit/ElementSet.h"

#include <array>

namespace caelidor::orbit {

// WGS-72, the gravity model the element sets are made with.
namespace wgs72 {
inline constexpr double mu = 398600.8;            // km³/s²
inline constexpr double radiusearthkm = 6378.135; // km
inline constexpr double j2 = 0.001082616;
inline constexpr double j3 = -0.00000253881;
inline constexpr double j4 = -0.00000165597;
} // namespace wgs72

struct TemeState {
    std::array<double, 3> positionKm{};
    std::array<double, 3> velocityKmPerS{};
};

// Why a propagation gave no place, numbered as in the revised report.
enum class Sgp4Error {
    None = 0,
    MeanEccentricity = 1,      // mean eccentricity out of [0, 1)
    MeanMotion = 2,            // mean motion not positive
    PerturbedEccentricity = 3, // eccentricity out of [0, 1] after the deep-space periodics
    SemiLatusRectum = 4,       // semi-latus rectum negative
    Decayed = 6,               // the orbit is inside the Earth
};

class Sgp4 {
public:
    explicit Sgp4(const ElementSet& set);

    // What initialisation found; a set that fails here never propagates.
    Sgp4Error initError() const { return initError_; }
    bool deepSpace() const { return method == 'd'; }
    double epochJdWhole() const { return jdEpochWhole; }
    double epochJdFraction() const { return jdEpochFraction; }
    // Minutes from the epoch to a UTC Julian date given as whole + fraction.
    double minutesSinceEpoch(double jdWhole, double jdFraction) const;

    // The place and velocity tsince minutes after the epoch. Const and without a cache: the
    // deep-space resonance integration restarts from the epoch on every call, which gives
    // the same steps as carrying it on.
    Sgp4Error propagate(double tsince, TemeState& state) const;

private:
    void dpper(double t, bool init, double& ep, double& inclp, double& nodep, double& argpp,
               double& mp) const;
    void dspace(double t, double tc, double& em, double& argpm, double& inclm, double& mm,
                double& nodem, double& nm) const;

    Sgp4Error initError_ = Sgp4Error::None;
    double jdEpochWhole = 0.0, jdEpochFraction = 0.0;
    char method = 'n';
    int isimp = 0;
    // Mean elements at epoch (radians, radians per minute).
    double bstar = 0.0, ecco = 0.0, argpo = 0.0, inclo = 0.0, mo = 0.0, no_kozai = 0.0,
           no_unkozai = 0.0, nodeo = 0.0;
    // Near-earth coefficients.
    double aycof = 0.0, con41 = 0.0, cc1 = 0.0, cc4 = 0.0, cc5 = 0.0, d2 = 0.0, d3 = 0.0, d4 = 0.0,
           delmo = 0.0, eta = 0.0, argpdot = 0.0, omgcof = 0.0, sinmao = 0.0, t2cof = 0.0,
           t3cof = 0.0, t4cof = 0.0, t5cof = 0.0, x1mth2 = 0.0, x7thm1 = 0.0, mdot = 0.0,
           nodedot = 0.0, xlcof = 0.0, xmcof = 0.0, nodecf = 0.0;
    // Deep-space coefficients.
    int irez = 0;
    double d2201 = 0.0, d2211 = 0.0, d3210 = 0.0, d3222 = 0.0, d4410 = 0.0, d4422 = 0.0,
           d5220 = 0.0, d5232 = 0.0, d5421 = 0.0, d5433 = 0.0, dedt = 0.0, del1 = 0.0, del2 = 0.0,
           del3 = 0.0, didt = 0.0, dmdt = 0.0, dnodt = 0.0, domdt = 0.0, e3 = 0.0, ee2 = 0.0,
           peo = 0.0, pgho = 0.0, pho = 0.0, pinco = 0.0, plo = 0.0, se2 = 0.0, se3 = 0.0,
           sgh2 = 0.0, sgh3 = 0.0, sgh4 = 0.0, sh2 = 0.0, sh3 = 0.0, si2 = 0.0, si3 = 0.0,
           sl2 = 0.0, sl3 = 0.0, sl4 = 0.0, gsto = 0.0, xfact = 0.0, xgh2 = 0.0, xgh3 = 0.0,
           xgh4 = 0.0, xh2 = 0.0, xh3 = 0.0, xi2 = 0.0, xi3 = 0.0, xl2 = 0.0, xl3 = 0.0, xl4 = 0.0,
           xlamo = 0.0, zmol = 0.0, zmos = 0.0;
};

// Greenwich mean sidereal time (radians) of a UT1 Julian date, IAU 1982, as SGP4 uses it.
double gstime(double jdut1);

} // namespace caelidor::orbit

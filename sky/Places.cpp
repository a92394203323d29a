/*
 * Computes where an object stands in the sky at one instant, using ERFA, and converts places to
 * and from the telescope's 16-bit angles. A SkyAt is made once for an instant, with or without a
 * site, and keeps ERFA's precomputed terms, so that each later place is cheap to work out.
 * Catalogue places and solar-system bodies are first turned into an apparent place of date, and
 * from there into azimuth and altitude. The horizontal step needs a site and gives nullopt without
 * one.
 */
#include "sky/Places.h"

#include <erfa.h>
#include <erfam.h>

#include <cmath>
#include <cstring>

namespace caelidor::sky {

namespace {

// The terms are copied to and from a plain array with memcpy, so both must have the same size. An
// ERFA release that adds a field stops the build here instead of corrupting the copy.
static_assert(sizeof(eraASTROM) == 31 * sizeof(double), "SkyAt keeps eraASTROM as 31 doubles");

// The weather refraction is computed for: a mild night at a low site.
constexpr double TemperatureCelsius = 10.0;
constexpr double PressureHectopascals = 1010.0;
constexpr double RelativeHumidity = 0.0;
constexpr double WavelengthMicrometres = 0.55; // visual
constexpr double MasToRadians = ERFA_DMAS2R;
constexpr int LightTimeIterations = 3; // converges to < 1 ms of light time after two

// Makes a local copy because ERFA takes a pointer to non-const, while the methods using the terms
// are const.
eraASTROM astromOf(const double (&terms)[31]) {
    eraASTROM astrom;
    std::memcpy(&astrom, terms, sizeof astrom);
    return astrom;
}

double degrees(double radians) {
    return radians * ERFA_DR2D;
}
double radians(double degrees) {
    return degrees * ERFA_DD2R;
}

// Earth's barycentric position and velocity (au, au/d) at TT (TDB taken as TT: 1.7 ms).
void earthBarycentric(const TimeScales& scales, double pvb[2][3]) {
    double pvh[2][3];
    eraEpv00(scales.tt1, scales.tt2, pvh, pvb);
}

// Heliocentric position of a planet at TT, ICRS axes (eraPlan94's J2000 mean equator and
// equinox differ from them by 0.02").
void planetHeliocentric(Body body, double tt1, double tt2, double p[3]) {
    double pv[2][3] = {};
    int number = 0;
    // ERFA numbers the planets outward from the Sun, and 3 is the Earth-Moon barycentre, hence the
    // step from 2 to 4. The Sun and the Moon have no number here; SkyAt::apparent handles them
    // before it gets this far.
    switch (body) {
    case Body::Mercury: number = 1; break;
    case Body::Venus: number = 2; break;
    case Body::Mars: number = 4; break;
    case Body::Jupiter: number = 5; break;
    case Body::Saturn: number = 6; break;
    case Body::Uranus: number = 7; break;
    case Body::Neptune: number = 8; break;
    default: break;
    }
    eraPlan94(tt1, tt2, number, pv);
    eraCp(pv[0], p);
}

} // namespace

// For the Earth's centre. No site is stored, so the observed places of this SkyAt are nullopt,
// while the apparent ones work.
std::optional<SkyAt> SkyAt::geocentric(UtcTime time) {
    const std::optional<TimeScales> scales = timeScales(time);
    if (!scales) return std::nullopt;
    SkyAt sky;
    sky.time_ = time;
    sky.scales_ = *scales;
    eraASTROM astrom;
    double eo = 0;
    eraApci13(scales->tt1, scales->tt2, &astrom, &eo);
    std::memcpy(sky.astrom_, &astrom, sizeof astrom);
    sky.equationOfOrigins_ = eo;
    return sky;
}

// For a place on the ground. The terms then include the observer's position and motion with the
// Earth's rotation, and the refraction constants for the fixed weather above. An invalid site or a
// time without time scales gives nullopt.
std::optional<SkyAt> SkyAt::from(const Site& site, UtcTime time) {
    if (checkSite(site) != SiteProblem::None) return std::nullopt;
    const std::optional<TimeScales> scales = timeScales(time);
    if (!scales) return std::nullopt;
    SkyAt sky;
    sky.time_ = time;
    sky.scales_ = *scales;
    sky.site_ = site;
    eraASTROM astrom;
    double eo = 0;
    const double dut1 = 0; // see TimeScales
    // The two zeros after the elevation are the polar motion, taken as none.
    const int status = eraApco13(scales->utc1, scales->utc2, dut1, radians(site.longitudeDegrees),
                                 radians(site.latitudeDegrees), site.elevationMetres, 0, 0,
                                 PressureHectopascals, TemperatureCelsius, RelativeHumidity,
                                 WavelengthMicrometres, &astrom, &eo);
    if (status < 0) return std::nullopt; // +1 is the dubious year: expected
    std::memcpy(sky.astrom_, &astrom, sizeof astrom);
    sky.equationOfOrigins_ = eo;
    return sky;
}

ApparentPlace SkyAt::apparent(const CatalogPlace& place) const {
    eraASTROM astrom = astromOf(astrom_);
    const double dec = radians(place.declinationDegrees);
    // ERFA takes dRA/dt, not the catalogues' dRA/dt * cos(dec).
    const double cosDec = std::cos(dec);
    // Catalogues give the motion along the sky, which is smaller than the change in right
    // ascension away from the equator. At declination 60 the cosine is 0.5, so 100 mas a year
    // along the sky becomes 200 in right ascension. At the pole the division has no meaning and
    // the motion is taken as zero.
    const double pmRa = cosDec > 1e-9 ? place.properMotionRaCosDecMasPerYear * MasToRadians / cosDec : 0;
    double ri = 0, di = 0;
    // ERFA wants the parallax in arcseconds, hence the division by 1000.
    eraAtciq(radians(place.rightAscensionDegrees), dec, pmRa,
             place.properMotionDecMasPerYear * MasToRadians, place.parallaxMas / 1000.0,
             place.radialVelocityKmPerSecond, &astrom, &ri, &di);
    // ERFA counts right ascension from the celestial intermediate origin. Subtracting the equation
    // of the origins moves it to the equinox of date, and eraAnp brings it back into 0 to 360
    // degrees.
    return {degrees(eraAnp(ri - equationOfOrigins_)), degrees(di)};
}

std::optional<ObservedPlace> SkyAt::observed(const CatalogPlace& place) const {
    return observed(apparent(place));
}

std::optional<ObservedPlace> SkyAt::observed(const ApparentPlace& place) const {
    if (!site_) return std::nullopt;
    eraASTROM astrom = astromOf(astrom_);
    double aob = 0, zob = 0, hob = 0, dob = 0, rob = 0;
    // The reverse of the shift in apparent(): the equation of the origins is added back, because
    // eraAtioq expects right ascension from the intermediate origin.
    eraAtioq(eraAnp(radians(place.rightAscensionDegrees) + equationOfOrigins_),
             radians(place.declinationDegrees), &astrom, &aob, &zob, &hob, &dob, &rob);
    // ERFA gives the distance from the zenith, refraction included: 30 degrees from the zenith is
    // an altitude of 60.
    return ObservedPlace{degrees(eraAnp(aob)), 90.0 - degrees(zob)};
}

// Undoes observed(): from azimuth and altitude, refraction removed, back to the place of date. The
// "A" tells ERFA that the pair is azimuth and zenith distance.
std::optional<ApparentPlace> SkyAt::apparent(const ObservedPlace& place) const {
    if (!site_) return std::nullopt;
    eraASTROM astrom = astromOf(astrom_);
    double ri = 0, di = 0;
    eraAtoiq("A", radians(place.azimuthDegrees), radians(90.0 - place.altitudeDegrees), &astrom,
             &ri, &di);
    return ApparentPlace{degrees(eraAnp(ri - equationOfOrigins_)), degrees(di)};
}

// Finds the direction from the observer to where the body was when its light left, then treats it
// as a star's. Distances are in au and light time in days, the unit of the time scales: at 1 au it
// is 1/173.14 = 0.00578 day, about 499 seconds.
ApparentPlace SkyAt::apparent(Body body) const {
    eraASTROM astrom = astromOf(astrom_);
    const double c = ERFA_DC; // au a day
    double toBody[3] = {};
    if (body == Body::Moon) {
        // Barycentric: Earth moves 39 km while the Moon's light comes, 20" from here.
        double pvb[2][3];
        earthBarycentric(scales_, pvb);
        double tau = 0;
        for (int i = 0; i < LightTimeIterations; ++i) {
            double pv[2][3];
            // The Moon's position relative to the Earth, at the time the light left.
            eraMoon98(scales_.tt1, scales_.tt2 - tau, pv);
            // Earth's position carried back by tau along its velocity, plus the Moon's offset from
            // it, minus the observer's own position. All are on barycentric axes, so the observer
            // stays at the moment of observation while the Moon is taken earlier.
            for (int k = 0; k < 3; ++k)
                toBody[k] = pvb[0][k] - pvb[1][k] * tau + pv[0][k] - astrom.eb[k];
            tau = eraPm(toBody) / c;
        }
    } else {
        // Heliocentric: the Sun moves 13 m/s about the barycentre, nothing over hours.
        double observer[3];
        // eh is the unit vector from the Sun to the observer and em the distance, so their product
        // is the observer's heliocentric position.
        eraSxp(astrom.em, astrom.eh, observer);
        if (body == Body::Sun) {
            // The Sun is the origin here, so its direction is the observer's position reversed.
            eraSxp(-1.0, observer, toBody);
        } else {
            double tau = 0;
            // Each round places the planet at the previous light time and measures the distance
            // again. Only the planet moves back; the observer stays put.
            for (int i = 0; i < LightTimeIterations; ++i) {
                double p[3];
                planetHeliocentric(body, scales_.tt1, scales_.tt2 - tau, p);
                eraPmp(p, observer, toBody);
                tau = eraPm(toBody) / c;
            }
        }
    }
    double rc = 0, dc = 0;
    eraC2s(toBody, &rc, &dc);
    // As a place at infinity in that direction: deflection, aberration, precession-nutation.
    double ri = 0, di = 0;
    // eraC2s may give a negative right ascension, so it is normalised first.
    eraAtciqz(eraAnp(rc), dc, &astrom, &ri, &di);
    return {degrees(eraAnp(ri - equationOfOrigins_)), degrees(di)};
}

std::optional<ObservedPlace> SkyAt::observed(Body body) const {
    return observed(apparent(body));
}

namespace {

// Rounds an angle to the nearest of the 65536 steps in a turn, each about 0.0055 degrees. Negative
// angles wrap: -90 becomes 270 and then 49152. The mask is for angles just short of a full turn:
// 359.999 rounds to 65536, which has to become 0.
TelescopeAngle nearestCount(double degreesValue) {
    double turn = std::fmod(degreesValue, 360.0);
    if (turn < 0) turn += 360.0;
    const auto count = static_cast<std::int64_t>(std::llround(turn * 65536.0 / 360.0));
    return static_cast<TelescopeAngle>(count & 0xFFFF);
}

double countDegrees(TelescopeAngle count) {
    return count * 360.0 / 65536.0;
}

// Reads the upper half of the turn as negative, for angles that go below zero: 49152 is 270
// degrees and comes back as -90. Exactly half a turn stays 180.
double signedCountDegrees(TelescopeAngle count) {
    const double value = countDegrees(count);
    return value > 180.0 ? value - 360.0 : value;
}

} // namespace

EquatorialCounts toCounts(const ApparentPlace& place) {
    return {nearestCount(place.rightAscensionDegrees), nearestCount(place.declinationDegrees)};
}

HorizontalCounts toCounts(const ObservedPlace& place) {
    return {nearestCount(place.azimuthDegrees), nearestCount(place.altitudeDegrees)};
}

// Only the declination is signed; right ascension stays within 0 to 360. A place that went through
// toCounts comes back to within half a step.
ApparentPlace apparentFromCounts(EquatorialCounts counts) {
    return {countDegrees(counts.rightAscension), signedCountDegrees(counts.declination)};
}

ObservedPlace observedFromCounts(HorizontalCounts counts) {
    return {countDegrees(counts.azimuth), signedCountDegrees(counts.altitude)};
}

// The angle along the great circle, so the jump at 360 does not matter: on the equator, 359.9 and
// 0.1 are 0.2 degrees apart.
double angularDistanceDegrees(const ApparentPlace& a, const ApparentPlace& b) {
    return degrees(eraSeps(radians(a.rightAscensionDegrees), radians(a.declinationDegrees),
                           radians(b.rightAscensionDegrees), radians(b.declinationDegrees)));
}

double angularDistanceDegrees(const ObservedPlace& a, const ObservedPlace& b) {
    return degrees(eraSeps(radians(a.azimuthDegrees), radians(a.altitudeDegrees),
                           radians(b.azimuthDegrees), radians(b.altitudeDegrees)));
}

} // namespace caelidor::sky

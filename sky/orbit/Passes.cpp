#include "sky/orbit/Passes.h"

#include <erfa.h>

#include <algorithm>
#include <cmath>

namespace caelidor::orbit {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double deg2rad = pi / 180.0;
constexpr double SecondsPerDay = 86400.0;
// ERFA's number for the WGS-84 ellipsoid.
constexpr int Wgs84 = 1;
// The search's step. A pass above the limit lasts longer than two steps of a low orbit's
// sky track, and one that peaks between samples still shows as a sampled maximum.
constexpr double SearchStepSeconds = 30.0;
// Rise and set are narrowed to a millisecond; the culmination as well, on the sign of the
// altitude's change over DerivativeSeconds.
constexpr double RootToleranceSeconds = 1e-3;
constexpr double DerivativeSeconds = 0.01;
// Samples along a pass for its visibility and its fastest rates.
constexpr double VisibilityStepSeconds = 10.0;
constexpr double RateStepSeconds = 1.0;
// A sampled maximum this far below the limit cannot reach it between two samples.
constexpr double PeakMarginDeg = 5.0;
// A set is looked for this long past the window's end (a geostationary one never sets).
constexpr double SetSearchSeconds = 86400.0;

double dot(const Vector3& a, const Vector3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

double wrap180(double degrees) {
    degrees = std::fmod(degrees + 180.0, 360.0);
    if (degrees < 0.0) degrees += 360.0;
    return degrees - 180.0;
}

// The rotation from the Earth-fixed frame back to the mean-sidereal one, and forth.
Vector3 rotateZ(const Vector3& v, double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return {c * v[0] + s * v[1], -s * v[0] + c * v[1], v[2]};
}

double gmst(UtcJulianDate when) {
    return eraGmst82(when.whole, when.fraction);
}

// The altitude at a time minus the limit; -inf when the orbit gives no place.
struct AltitudeAboveLimit {
    const Sgp4& orbit;
    const Site& site;
    UtcJulianDate start;
    double limit;
    double operator()(double seconds) const {
        const auto look = lookAngles(orbit, site, start.plusSeconds(seconds));
        return look ? look->altitudeDeg - limit : -HUGE_VAL;
    }
};

// Bisection between a and b whose values differ in sign.
template <typename F> double bisect(F f, double a, double b) {
    const bool aPositive = f(a) > 0.0;
    while (b - a > RootToleranceSeconds) {
        const double middle = 0.5 * (a + b);
        if ((f(middle) > 0.0) == aPositive)
            a = middle;
        else
            b = middle;
    }
    return 0.5 * (a + b);
}

} // namespace

UtcJulianDate UtcJulianDate::plusSeconds(double seconds) const {
    double fractionNow = fraction + seconds / SecondsPerDay;
    const double whole_days = std::floor(fractionNow);
    return {whole + whole_days, fractionNow - whole_days};
}

double UtcJulianDate::secondsSince(const UtcJulianDate& other) const {
    return ((whole - other.whole) + (fraction - other.fraction)) * SecondsPerDay;
}

UtcJulianDate utcJulianDate(int year, int month, int day, int hour, int minute, double second) {
    double djm0 = 0.0, djm = 0.0;
    eraCal2jd(year, month, day, &djm0, &djm);
    return UtcJulianDate{djm0 + djm, 0.0}.plusSeconds(hour * 3600.0 + minute * 60.0 + second);
}

Vector3 temeToEarthFixed(const Vector3& teme, UtcJulianDate when) {
    return rotateZ(teme, gmst(when));
}

Vector3 siteEarthFixedKm(const Site& site) {
    double xyz[3] = {0.0, 0.0, 0.0};
    eraGd2gc(Wgs84, site.longitudeDeg * deg2rad, site.latitudeDeg * deg2rad, site.elevationM, xyz);
    return {xyz[0] / 1000.0, xyz[1] / 1000.0, xyz[2] / 1000.0};
}

LookAngles lookAnglesFromEarthFixed(const Vector3& satelliteKm, const Site& site) {
    const Vector3 here = siteEarthFixedKm(site);
    const Vector3 d = {satelliteKm[0] - here[0], satelliteKm[1] - here[1],
                       satelliteKm[2] - here[2]};
    const double phi = site.latitudeDeg * deg2rad;
    const double lambda = site.longitudeDeg * deg2rad;
    const Vector3 up = {std::cos(phi) * std::cos(lambda), std::cos(phi) * std::sin(lambda),
                        std::sin(phi)};
    const Vector3 east = {-std::sin(lambda), std::cos(lambda), 0.0};
    const Vector3 north = {-std::sin(phi) * std::cos(lambda), -std::sin(phi) * std::sin(lambda),
                           std::cos(phi)};
    LookAngles look;
    look.rangeKm = std::sqrt(dot(d, d));
    look.altitudeDeg = std::asin(std::clamp(dot(d, up) / look.rangeKm, -1.0, 1.0)) / deg2rad;
    double azimuth = std::atan2(dot(d, east), dot(d, north)) / deg2rad;
    if (azimuth < 0.0) azimuth += 360.0;
    look.azimuthDeg = azimuth >= 360.0 ? 0.0 : azimuth;
    return look;
}

std::optional<LookAngles> lookAngles(const Sgp4& orbit, const Site& site, UtcJulianDate when) {
    TemeState state;
    const double tsince = orbit.minutesSinceEpoch(when.whole, when.fraction);
    if (orbit.propagate(tsince, state) != Sgp4Error::None) return std::nullopt;
    return lookAnglesFromEarthFixed(temeToEarthFixed(state.positionKm, when), site);
}

Vector3 sunEarthFixed(UtcJulianDate when) {
    double tai1 = 0.0, tai2 = 0.0, tt1 = 0.0, tt2 = 0.0;
    eraUtctai(when.whole, when.fraction, &tai1, &tai2);
    eraTaitt(tai1, tai2, &tt1, &tt2);
    double heliocentric[2][3], barycentric[2][3];
    eraEpv00(tt1, tt2, heliocentric, barycentric);
    // The Sun seen from the Earth's centre, in GCRS (the Earth's own aberration of a
    // hundredth of a degree is left out), then into the Earth-fixed frame.
    double sun[3] = {-heliocentric[0][0], -heliocentric[0][1], -heliocentric[0][2]};
    double c2t[3][3];
    eraC2t06a(tt1, tt2, when.whole, when.fraction, 0.0, 0.0, c2t);
    double fixed[3];
    eraRxp(c2t, sun, fixed);
    const double length =
        std::sqrt(fixed[0] * fixed[0] + fixed[1] * fixed[1] + fixed[2] * fixed[2]);
    return {fixed[0] / length, fixed[1] / length, fixed[2] / length};
}

double sunAltitudeDeg(const Site& site, UtcJulianDate when) {
    const Vector3 sun = sunEarthFixed(when);
    // An astronomical unit away: the site's own offset is a parallax of 9".
    constexpr double AuKm = 149597870.7;
    return lookAnglesFromEarthFixed({sun[0] * AuKm, sun[1] * AuKm, sun[2] * AuKm}, site)
        .altitudeDeg;
}

bool sunlit(const Vector3& satelliteKm, const Vector3& sunDirection) {
    const double along = dot(satelliteKm, sunDirection);
    if (along >= 0.0) return true;
    const double across2 = dot(satelliteKm, satelliteKm) - along * along;
    return across2 > wgs72::radiusearthkm * wgs72::radiusearthkm;
}

bool followable(const Pass& pass, double maxRateDegPerS) {
    return pass.peakAzimuthRateDegPerS <= maxRateDegPerS &&
           pass.peakAltitudeRateDegPerS <= maxRateDegPerS;
}

namespace {

void describePass(const Sgp4& orbit, const Site& site, Pass& pass) {
    const auto riseLook = lookAngles(orbit, site, pass.rise);
    const auto setLook = lookAngles(orbit, site, pass.set);
    const auto top = lookAngles(orbit, site, pass.culmination);
    pass.riseAzimuthDeg = riseLook ? riseLook->azimuthDeg : 0.0;
    pass.setAzimuthDeg = setLook ? setLook->azimuthDeg : 0.0;
    pass.maxAltitudeDeg = top ? top->altitudeDeg : 0.0;

    const double duration = pass.set.secondsSince(pass.rise);
    // The Sun in the mean-sidereal frame at the culmination: across a pass it moves by
    // under 0.05° there, while the Earth turns under it.
    const Vector3 sunMidPass = rotateZ(sunEarthFixed(pass.culmination), -gmst(pass.culmination));
    const double phi = site.latitudeDeg * deg2rad;
    const double lambda = site.longitudeDeg * deg2rad;
    const Vector3 normal = {std::cos(phi) * std::cos(lambda), std::cos(phi) * std::sin(lambda),
                            std::sin(phi)};
    const double darkSine = std::sin(DarkSkySunAltitudeDeg * deg2rad);
    for (double s = 0.0; s <= duration && !pass.visible; s += VisibilityStepSeconds) {
        const UtcJulianDate when = pass.rise.plusSeconds(std::min(s, duration));
        TemeState state;
        if (orbit.propagate(orbit.minutesSinceEpoch(when.whole, when.fraction), state) !=
            Sgp4Error::None)
            continue;
        const Vector3 sun = rotateZ(sunMidPass, gmst(when));
        if (dot(sun, normal) >= darkSine) continue;
        pass.visible = sunlit(temeToEarthFixed(state.positionKm, when), sun);
    }

    // Rates as one-second differences; the azimuth's fastest is at the culmination, where a
    // sample is put.
    std::optional<LookAngles> previous;
    auto sampleRates = [&](double from, double to) {
        previous.reset();
        for (double s = from; s <= to; s += RateStepSeconds) {
            const auto look = lookAngles(orbit, site, pass.rise.plusSeconds(s));
            if (look && previous) {
                pass.peakAzimuthRateDegPerS = std::max(
                    pass.peakAzimuthRateDegPerS,
                    std::fabs(wrap180(look->azimuthDeg - previous->azimuthDeg)) / RateStepSeconds);
                pass.peakAltitudeRateDegPerS = std::max(
                    pass.peakAltitudeRateDegPerS,
                    std::fabs(look->altitudeDeg - previous->altitudeDeg) / RateStepSeconds);
            }
            previous = look;
        }
    };
    const double top_s = pass.culmination.secondsSince(pass.rise);
    sampleRates(std::max(0.0, top_s - 0.5 * RateStepSeconds),
                std::min(duration, top_s + 0.5 * RateStepSeconds));
    sampleRates(0.0, duration);
}

} // namespace

std::vector<Pass> findPasses(const Sgp4& orbit, const Site& site, UtcJulianDate start,
                             double durationSeconds, double minAltitudeDeg) {
    std::vector<Pass> passes;
    const AltitudeAboveLimit f{orbit, site, start, minAltitudeDeg};
    const auto climbing = [&f](double s) {
        return f(s + DerivativeSeconds) - f(s - DerivativeSeconds);
    };
    const double end = durationSeconds;

    double t = 0.0;
    double value = f(t);
    double before = value; // the sample before t, for a peak between samples
    bool up = value > 0.0;
    double riseAt = 0.0;
    bool upAtStart = up;
    double bestAt = 0.0, best = value;
    const double limit = end + SetSearchSeconds;
    while (t < limit) {
        const double next = t + SearchStepSeconds;
        const double nextValue = f(next);
        if (!up && nextValue > 0.0) {
            if (next > end) break; // rises after the window
            riseAt = bisect(f, t, next);
            up = true;
            upAtStart = false;
            best = -HUGE_VAL;
        }
        if (up) {
            if (nextValue > best) {
                best = nextValue;
                bestAt = next;
            }
            if (nextValue <= 0.0) {
                const double setAt = bisect(f, t, next);
                // The highest point lies within a step of the best sample.
                double low = std::max(riseAt, bestAt - SearchStepSeconds);
                double high = std::min(setAt, bestAt + SearchStepSeconds);
                double culmination = bestAt;
                if (climbing(low) > 0.0 && climbing(high) < 0.0)
                    culmination = bisect(climbing, low, high);
                else if (f(riseAt) > f(bestAt))
                    culmination = riseAt;
                Pass pass;
                pass.upAtStart = upAtStart;
                pass.rise = start.plusSeconds(riseAt);
                pass.set = start.plusSeconds(setAt);
                pass.culmination = start.plusSeconds(culmination);
                describePass(orbit, site, pass);
                passes.push_back(pass);
                up = false;
            }
        } else if (value > before && value > nextValue && value > -PeakMarginDeg) {
            // A peak between samples that may still reach the limit.
            const double low = t - SearchStepSeconds, high = next;
            if (climbing(low) > 0.0 && climbing(high) < 0.0) {
                const double peak = bisect(climbing, low, high);
                if (f(peak) > 0.0 && peak <= end) {
                    const double riseAtPeak = bisect(f, low, peak);
                    const double setAtPeak = bisect(f, peak, high);
                    Pass pass;
                    pass.rise = start.plusSeconds(riseAtPeak);
                    pass.set = start.plusSeconds(setAtPeak);
                    pass.culmination = start.plusSeconds(peak);
                    describePass(orbit, site, pass);
                    passes.push_back(pass);
                }
            }
        }
        before = value;
        value = nextValue;
        t = next;
    }
    if (up && t >= limit) {
        // Up for the whole search: no set found.
        Pass pass;
        pass.upAtStart = upAtStart;
        pass.rise = start.plusSeconds(riseAt);
        pass.set = start.plusSeconds(limit);
        pass.culmination = start.plusSeconds(bestAt);
        describePass(orbit, site, pass);
        passes.push_back(pass);
    }
    return passes;
}

} // namespace caelidor::orbit

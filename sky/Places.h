// Places in the sky, each type in one frame, so a J2000 place cannot be sent as a place of
// date by mistake (that mistake is 19' in 2027).
//
// Models (ERFA, the IAU's SOFA routines): precession-nutation IAU 2006/2000A, the
// celestial intermediate origin and the equation of the origins; Earth's position and
// velocity eraEpv00; annual and diurnal aberration; light deflection by the Sun;
// refraction eraRefco (A tan z + B tan^3 z) at 10 degC, 1010 hPa, dry air, 0.55 um.
// Neglected: polar motion (0.3" at most), DUT1 (taken as 0: up to 0.9 s of rotation, 14"
// of hour angle), the deflection by the planets (< 0.02"), the Sun's deflection of a body
// nearer than the Sun being reduced (taken at infinity: < 0.01" outside 20 deg of the Sun).
// Accuracy, for catalogue places: 0.1" for the apparent place of date, 1" for the observed
// place above 10 deg of altitude (refraction's model dominates below; it parts from any
// other model by tens of arcseconds under 5 deg). Bodies: see Body.
#pragma once

#include "coords/Angles.h"
#include "sky/Site.h"
#include "sky/SkyTime.h"

#include <optional>

namespace caelidor::sky {

// A catalogue place: ICRS (J2000 axes) at epoch J2000.0, barycentric.
struct CatalogPlace {
    double rightAscensionDegrees = 0;
    double declinationDegrees = 0;
    // Proper motion as catalogues give it (Hipparcos): the right ascension's times
    // cos(declination), and the declination's, milliarcseconds a Julian year. 0 if unknown.
    double properMotionRaCosDecMasPerYear = 0;
    double properMotionDecMasPerYear = 0;
    double parallaxMas = 0;              // 0 if unknown (taken at infinity)
    double radialVelocityKmPerSecond = 0; // receding positive; 0 if unknown
};

// Apparent place of date: right ascension from the true equinox of date (equinox-based,
// as a NexStar hand control takes it for "R"), declination on the true equator of date.
// Topocentric when computed for a site (diurnal aberration, and parallax for the Moon,
// up to 1 deg), geocentric without one.
struct ApparentPlace {
    double rightAscensionDegrees = 0; // 0 to 360
    double declinationDegrees = 0;
};

// Observed place: topocentric azimuth (north 0, east 90) and altitude with refraction,
// as the telescope sees it ("B", and every altitude shown).
struct ObservedPlace {
    double azimuthDegrees = 0; // 0 to 360
    double altitudeDegrees = 0;
};

// The Sun, the Moon and the eight planets. Apparent topocentric places, light time
// iterated (bodies at t - tau seen from the site at t) and planetary aberration.
// Theories: Sun and Earth eraEpv00 (Sun to 0.05" against DE405, 1900-2100);
// Moon eraMoon98 (Meeus's ELP2000 truncation, 10" in longitude, 4" in latitude);
// planets eraPlan94 (Simon et al. 1994): 1"-2" for Mercury to Mars, about 10"-30" for
// Jupiter to Neptune over 2000-2050 (66" for Saturn at worst).
enum class Body { Sun, Moon, Mercury, Venus, Mars, Jupiter, Saturn, Uranus, Neptune };

// The sky at one instant, from one site or from Earth's centre. Holds ERFA's
// star-independent terms (eraApco13 / eraApci13), so each place after the first is quick:
// about 1 us for a catalogue place.
class SkyAt {
public:
    // Geocentric: apparent places only (no observed place without a site).
    // nullopt where ERFA refuses the date (see timeScales).
    static std::optional<SkyAt> geocentric(UtcTime time);
    // Topocentric from the site (which must pass checkSite).
    static std::optional<SkyAt> from(const Site& site, UtcTime time);

    UtcTime time() const { return time_; }
    const TimeScales& scales() const { return scales_; }
    bool hasSite() const { return site_.has_value(); }
    const std::optional<Site>& site() const { return site_; }

    // Catalogue place (proper motion to date, parallax from the site or the geocentre,
    // deflection, aberration, precession-nutation) to the apparent place of date.
    ApparentPlace apparent(const CatalogPlace& place) const;
    // The same, then Earth's rotation and refraction: observed. nullopt without a site.
    std::optional<ObservedPlace> observed(const CatalogPlace& place) const;

    ApparentPlace apparent(Body body) const;
    std::optional<ObservedPlace> observed(Body body) const;

    // Between the two frames of date at this instant and site (refraction added or taken
    // away). nullopt without a site.
    std::optional<ObservedPlace> observed(const ApparentPlace& place) const;
    std::optional<ApparentPlace> apparent(const ObservedPlace& place) const;


private:
    SkyAt() = default;
    UtcTime time_;
    TimeScales scales_;
    std::optional<Site> site_;
    double astrom_[31] = {};  // eraASTROM, kept opaque so erfa.h stays out of this header
    double equationOfOrigins_ = 0; // radians: CIO-based RA minus equinox-based RA
};

// The hand control's counts, 65536 a turn: right ascension 0h = 0, 24h = 65536; degrees
// 360 = 65536, a negative declination or altitude as its angle plus 360 (-1 deg is 65354).
struct EquatorialCounts {
    TelescopeAngle rightAscension = 0;
    TelescopeAngle declination = 0;
    friend bool operator==(EquatorialCounts, EquatorialCounts) = default;
};
struct HorizontalCounts {
    TelescopeAngle azimuth = 0;
    TelescopeAngle altitude = 0;
    friend bool operator==(HorizontalCounts, HorizontalCounts) = default;
};

// The nearest count to each angle (half a count is 9.9"), modulo 65536. Not TypedToAngle's
// rule (65535 and truncation): that one is for typed fields; a computed place goes to its
// nearest count.
EquatorialCounts toCounts(const ApparentPlace& place);
HorizontalCounts toCounts(const ObservedPlace& place);
// A count back to its angle, exactly (count * 360 / 65536); counts above 180 deg of
// declination or altitude read as negative (the readout's sign rule).
ApparentPlace apparentFromCounts(EquatorialCounts counts);
ObservedPlace observedFromCounts(HorizontalCounts counts);

// The angle between two places of one frame, degrees, 0 to 180 (Vincenty's formula:
// exact at 0 and 180 deg alike).
double angularDistanceDegrees(const ApparentPlace& a, const ApparentPlace& b);
double angularDistanceDegrees(const ObservedPlace& a, const ObservedPlace& b);

} // namespace caelidor::sky

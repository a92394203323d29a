/*
 * Turns one element set into a satellite's position and velocity at a given number of minutes from
 * the set's epoch, using the SGP4 model for near orbits and SDP4 for periods of 225 minutes or
 * more. The constructor does the costly work once: it derives rates, drag coefficients and, for
 * deep orbits, the Sun's, Moon's and resonance terms into members. propagate then only reads those
 * members and works on local copies, so times may be asked for in any order. For deep orbits it
 * calls dspace for the secular and resonance part, then dpper for the periodic part, before the
 * steps that both kinds of orbit share. Inside, lengths are in earth radii, angles in radians and
 * time in minutes; kilometres and seconds appear only when the state is written.
 */
#include "sky/orbit/Sgp4.h"

#include <cmath>

namespace caelidor::orbit {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double twopi = 2.0 * pi;
constexpr double deg2rad = pi / 180.0;
constexpr double x2o3 = 2.0 / 3.0;
// Minutes per day over a full turn: revolutions per day to radians per minute.
constexpr double xpdotp = 1440.0 / twopi;
// Days from the Julian date's origin to 1950 January 0.0, the report's epoch count.
constexpr double jd1950 = 2433281.5;

// The mean motion, in radians per minute, of a circular orbit one earth radius from the centre,
// about 0.0743669. Kepler's third law then reads a = (xke / n)^(2/3) with a in earth radii, the
// form used throughout below.
const double xke = 60.0 / std::sqrt(wgs72::radiusearthkm * wgs72::radiusearthkm *
                                    wgs72::radiusearthkm / wgs72::mu);
constexpr double j3oj2 = wgs72::j3 / wgs72::j2;
// The atmosphere's density function: s at 78 km above the surface, q0 at 120 km.
constexpr double ss = 78.0 / wgs72::radiusearthkm + 1.0;
// Fourth power of the 42 km between q0 and s in earth radii, about 1.88e-9. It holds for perigees
// of 156 km and up; the constructor works out its own value below that.
const double qzms2t = std::pow((120.0 - 78.0) / wgs72::radiusearthkm, 4);
// Below this an inclination's cosine is taken as -1 and xlcof's division guarded.
constexpr double temp4 = 1.5e-12;

// The lunar and solar terms the deep-space initialisation shares (dscom's outputs).
struct DeepCommon {
    // Fields named ss and sz keep the Sun's values, while the plain s and z fields are overwritten
    // on each turn of dscom's loop and end up holding the Moon's. Code that reads them must pick
    // the matching family.
    double snodm, cnodm, sinim, cosim, sinomm, cosomm, day, e3, ee2, em, emsq, gam, rtemsq;
    double se2, se3, sgh2, sgh3, sgh4, sh2, sh3, si2, si3, sl2, sl3, sl4;
    double s1, s2, s3, s4, s5, s6, s7, ss1, ss2, ss3, ss4, ss5, ss6, ss7;
    double sz1, sz2, sz3, sz11, sz12, sz13, sz21, sz22, sz23, sz31, sz32, sz33;
    double xgh2, xgh3, xgh4, xh2, xh3, xi2, xi3, xl2, xl3, xl4, nm;
    double z1, z2, z3, z11, z12, z13, z21, z22, z23, z31, z32, z33, zmol, zmos;
};

// Works out the lunar and solar coefficients by running one set of formulas twice, first with the
// Sun's angles and strength, then with the Moon's. epoch is in days from 1950 January 0.0, tc in
// minutes after it, angles in radians and np in radians per minute. ep must be below 1 and np
// above zero, since a root and divisions depend on them.
DeepCommon dscom(double epoch, double ep, double argpp, double tc, double inclp, double nodep,
                 double np) {
    constexpr double zes = 0.01675;
    constexpr double zel = 0.05490;
    constexpr double c1ss = 2.9864797e-6;
    constexpr double c1l = 4.7968065e-7;
    constexpr double zsinis = 0.39785416;
    constexpr double zcosis = 0.91744867;
    constexpr double zcosgs = 0.1945905;
    constexpr double zsings = -0.98088458;

    DeepCommon d{};
    d.nm = np;
    d.em = ep;
    d.snodm = std::sin(nodep);
    d.cnodm = std::cos(nodep);
    d.sinomm = std::sin(argpp);
    d.cosomm = std::cos(argpp);
    d.sinim = std::sin(inclp);
    d.cosim = std::cos(inclp);
    d.emsq = d.em * d.em;
    const double betasq = 1.0 - d.emsq;
    d.rtemsq = std::sqrt(betasq);

    // The Moon's orbit at the epoch.
    d.day = epoch + 18261.5 + tc / 1440.0;
    // d.day counts from Julian date 2433281.5 - 18261.5 = 2415020.0. The Moon's node moves
    // backwards by 9.2422029e-4 rad a day, one turn in about 6798 days or 18.6 years.
    const double xnodce = std::fmod(4.5236020 - 9.2422029e-4 * d.day, twopi);
    const double stem = std::sin(xnodce);
    const double ctem = std::cos(xnodce);
    // This cosine stays between 0.8781 and 0.9494, so the Moon's orbit is inclined to the equator
    // by 18.3° to 28.6°. zsinil is therefore at least 0.31, and the divisions by it below never
    // meet zero.
    const double zcosil = 0.91375164 - 0.03568096 * ctem;
    const double zsinil = std::sqrt(1.0 - zcosil * zcosil);
    const double zsinhl = 0.089683511 * stem / zsinil;
    // The positive root is the right one because zsinhl stays below 0.29 in size, which keeps this
    // node angle well inside a quarter turn of zero.
    const double zcoshl = std::sqrt(1.0 - zsinhl * zsinhl);
    d.gam = 5.8351514 + 0.0019443680 * d.day;
    double zx = 0.39785416 * stem / zsinil;
    const double zy = zcoshl * ctem + 0.91744867 * zsinhl * stem;
    zx = std::atan2(zx, zy);
    zx = d.gam + zx - xnodce;
    const double zcosgl = std::cos(zx);
    const double zsingl = std::sin(zx);

    // First the Sun's terms, then the Moon's.
    double zcosg = zcosgs, zsing = zsings, zcosi = zcosis, zsini = zsinis;
    // zcosh and zsinh are the cosine and sine of the satellite's node measured from the disturbing
    // body's node. The Sun's node is at zero, so the first turn takes the satellite's own values.
    double zcosh = d.cnodm, zsinh = d.snodm, cc = c1ss;
    const double xnoi = 1.0 / d.nm;
    for (int lsflg = 1; lsflg <= 2; ++lsflg) {
        const double a1 = zcosg * zcosh + zsing * zcosi * zsinh;
        const double a3 = -zsing * zcosh + zcosg * zcosi * zsinh;
        const double a7 = -zcosg * zsinh + zsing * zcosi * zcosh;
        const double a8 = zsing * zsini;
        const double a9 = zsing * zsinh + zcosg * zcosi * zcosh;
        const double a10 = zcosg * zsini;
        const double a2 = d.cosim * a7 + d.sinim * a8;
        const double a4 = d.cosim * a9 + d.sinim * a10;
        const double a5 = -d.sinim * a7 + d.cosim * a8;
        const double a6 = -d.sinim * a9 + d.cosim * a10;

        const double x1 = a1 * d.cosomm + a2 * d.sinomm;
        const double x2 = a3 * d.cosomm + a4 * d.sinomm;
        const double x3 = -a1 * d.sinomm + a2 * d.cosomm;
        const double x4 = -a3 * d.sinomm + a4 * d.cosomm;
        const double x5 = a5 * d.sinomm;
        const double x6 = a6 * d.sinomm;
        const double x7 = a5 * d.cosomm;
        const double x8 = a6 * d.cosomm;

        // z31 to z33 have to come first: z1 to z3 take them in twice, here multiplied by the
        // squared eccentricity and again further down multiplied by betasq.
        d.z31 = 12.0 * x1 * x1 - 3.0 * x3 * x3;
        d.z32 = 24.0 * x1 * x2 - 6.0 * x3 * x4;
        d.z33 = 12.0 * x2 * x2 - 3.0 * x4 * x4;
        d.z1 = 3.0 * (a1 * a1 + a2 * a2) + d.z31 * d.emsq;
        d.z2 = 6.0 * (a1 * a3 + a2 * a4) + d.z32 * d.emsq;
        d.z3 = 3.0 * (a3 * a3 + a4 * a4) + d.z33 * d.emsq;
        d.z11 = -6.0 * a1 * a5 + d.emsq * (-24.0 * x1 * x7 - 6.0 * x3 * x5);
        d.z12 = -6.0 * (a1 * a6 + a3 * a5) +
                d.emsq * (-24.0 * (x2 * x7 + x1 * x8) - 6.0 * (x3 * x6 + x4 * x5));
        d.z13 = -6.0 * a3 * a6 + d.emsq * (-24.0 * x2 * x8 - 6.0 * x4 * x6);
        d.z21 = 6.0 * a2 * a5 + d.emsq * (24.0 * x1 * x5 - 6.0 * x3 * x7);
        d.z22 = 6.0 * (a4 * a5 + a2 * a6) +
                d.emsq * (24.0 * (x2 * x5 + x1 * x6) - 6.0 * (x4 * x7 + x3 * x8));
        d.z23 = 6.0 * a4 * a6 + d.emsq * (24.0 * x2 * x6 - 6.0 * x4 * x8);
        d.z1 = d.z1 + d.z1 + betasq * d.z31;
        d.z2 = d.z2 + d.z2 + betasq * d.z32;
        d.z3 = d.z3 + d.z3 + betasq * d.z33;
        // The s terms scale with the body's strength over the mean motion, so slower and higher
        // orbits are disturbed more. s1 carries the eccentricity as a factor: for a circular orbit
        // it is 0, and the eccentricity terms built on it vanish with it.
        d.s3 = cc * xnoi;
        d.s2 = -0.5 * d.s3 / d.rtemsq;
        d.s4 = d.s3 * d.rtemsq;
        d.s1 = -15.0 * d.em * d.s4;
        d.s5 = x1 * x3 + x2 * x4;
        d.s6 = x2 * x3 + x1 * x4;
        d.s7 = x2 * x4 - x1 * x3;

        // The Sun's results are copied out before the next turn overwrites them, and only then are
        // the Moon's angles and strength put in place. On the second turn nothing is copied, which
        // leaves the Moon's results in the plain fields.
        if (lsflg == 1) {
            d.ss1 = d.s1;
            d.ss2 = d.s2;
            d.ss3 = d.s3;
            d.ss4 = d.s4;
            d.ss5 = d.s5;
            d.ss6 = d.s6;
            d.ss7 = d.s7;
            d.sz1 = d.z1;
            d.sz2 = d.z2;
            d.sz3 = d.z3;
            d.sz11 = d.z11;
            d.sz12 = d.z12;
            d.sz13 = d.z13;
            d.sz21 = d.z21;
            d.sz22 = d.z22;
            d.sz23 = d.z23;
            d.sz31 = d.z31;
            d.sz32 = d.z32;
            d.sz33 = d.z33;
            zcosg = zcosgl;
            zsing = zsingl;
            zcosi = zcosil;
            zsini = zsinil;
            // The angle-difference formulas for the satellite's node minus the Moon's node,
            // replacing the satellite's node alone that served for the Sun.
            zcosh = zcoshl * d.cnodm + zsinhl * d.snodm;
            zsinh = d.snodm * zcoshl - d.cnodm * zsinhl;
            cc = c1l;
        }
    }
    // Mean anomalies of the Moon and the Sun at the epoch; dpper moves them on with znl and zns.
    // The daily rates agree with those constants: (0.22997150 - 0.0019443680) / 1440 = 1.58352e-4
    // and 0.017201977 / 1440 = 1.19458e-5 rad per minute.
    d.zmol = std::fmod(4.7199672 + 0.22997150 * d.day - d.gam, twopi);
    d.zmos = std::fmod(6.2565837 + 0.017201977 * d.day, twopi);

    d.se2 = 2.0 * d.ss1 * d.ss6;
    d.se3 = 2.0 * d.ss1 * d.ss7;
    d.si2 = 2.0 * d.ss2 * d.sz12;
    d.si3 = 2.0 * d.ss2 * (d.sz13 - d.sz11);
    d.sl2 = -2.0 * d.ss3 * d.sz2;
    d.sl3 = -2.0 * d.ss3 * (d.sz3 - d.sz1);
    d.sl4 = -2.0 * d.ss3 * (-21.0 - 9.0 * d.emsq) * zes;
    d.sgh2 = 2.0 * d.ss4 * d.sz32;
    d.sgh3 = 2.0 * d.ss4 * (d.sz33 - d.sz31);
    d.sgh4 = -18.0 * d.ss4 * zes;
    d.sh2 = -2.0 * d.ss2 * d.sz22;
    d.sh3 = -2.0 * d.ss2 * (d.sz23 - d.sz21);

    // From here the plain s and z fields are read, so these are the Moon's coefficients. They
    // mirror the Sun's above term by term, with zel in place of zes.
    d.ee2 = 2.0 * d.s1 * d.s6;
    d.e3 = 2.0 * d.s1 * d.s7;
    d.xi2 = 2.0 * d.s2 * d.z12;
    d.xi3 = 2.0 * d.s2 * (d.z13 - d.z11);
    d.xl2 = -2.0 * d.s3 * d.z2;
    d.xl3 = -2.0 * d.s3 * (d.z3 - d.z1);
    d.xl4 = -2.0 * d.s3 * (-21.0 - 9.0 * d.emsq) * zel;
    d.xgh2 = 2.0 * d.s4 * d.z32;
    d.xgh3 = 2.0 * d.s4 * (d.z33 - d.z31);
    d.xgh4 = -18.0 * d.s4 * zel;
    d.xh2 = -2.0 * d.s2 * d.z22;
    d.xh3 = -2.0 * d.s2 * (d.z23 - d.z21);
    return d;
}

// The deep-space resonance's constants (dsinit and dspace).
constexpr double rptim = 4.37526908801129966e-3; // the Earth's rotation, radians per minute
// Mean motions of the Moon and the Sun in radians per minute, giving periods of about 27.55 and
// 365.26 days. The constructor multiplies the secular rates by them, and dpper uses them to
// advance the two anomalies.
constexpr double znl = 1.5835218e-4;
constexpr double zns = 1.19459e-5;

} // namespace

// Greenwich mean sidereal time in radians, in [0, 2π), from a Julian date in UT1. The polynomial
// gives seconds of time: at 2451545.0 only the last term remains, and 67310.54841 / 240 =
// 280.4606°, or 4.89496 rad.
double gstime(double jdut1) {
    const double tut1 = (jdut1 - 2451545.0) / 36525.0;
    double temp = -6.2e-6 * tut1 * tut1 * tut1 + 0.093104 * tut1 * tut1 +
                  (876600.0 * 3600.0 + 8640184.812866) * tut1 + 67310.54841; // seconds
    temp = std::fmod(temp * deg2rad / 240.0, twopi); // 240 s of time per degree
    // fmod keeps the sign of its first argument, so dates before 2000 can leave a negative angle
    // here.
    if (temp < 0.0) temp += twopi;
    return temp;
}

// Whole parts and fractions are subtracted separately so that the large day numbers cancel before
// the fractions come in. A single double near 2460000 resolves only about 40 microseconds.
// Example: 2460001.5 + 0.25 against an epoch of 2460000.5 + 0.75 gives (1 - 0.5) * 1440 = 720
// minutes.
double Sgp4::minutesSinceEpoch(double jdWhole, double jdFraction) const {
    return ((jdWhole - jdEpochWhole) + (jdFraction - jdEpochFraction)) * 1440.0;
}

// Converts the set's units, recovers the mean motion, derives the drag and gravity rates, then
// adds the deep-space terms if the period calls for them. The steps build on one another and must
// keep this order. The mean motion has to be above zero and the eccentricity below 1, because both
// go into divisions and roots.
Sgp4::Sgp4(const ElementSet& set) {
    jdEpochWhole = set.epochJdWhole;
    jdEpochFraction = set.epochJdFraction;
    bstar = set.bstar;
    ecco = set.eccentricity;
    argpo = set.argPerigeeDeg * deg2rad;
    inclo = set.inclinationDeg * deg2rad;
    mo = set.meanAnomalyDeg * deg2rad;
    nodeo = set.raanDeg * deg2rad;
    // xpdotp is about 229.183, so 15.5 revolutions per day becomes 0.067632 radians per minute.
    no_kozai = set.meanMotionRevPerDay / xpdotp;
    const double epoch = (jdEpochWhole - jd1950) + jdEpochFraction;

    // initl: the mean motion without Kozai's term and the orbit's shape.
    const double eccsq = ecco * ecco;
    const double omeosq = 1.0 - eccsq;
    const double rteosq = std::sqrt(omeosq);
    const double cosio = std::cos(inclo);
    const double cosio2 = cosio * cosio;
    // Kepler's law gives a first semi-major axis from the published mean motion: for 0.067632 rad
    // per minute about 1.0653 earth radii, or 6795 km. The oblateness correction del is computed
    // on it, the axis is adjusted, and del is computed again on the better axis before the mean
    // motion is divided by 1 + del.
    const double ak = std::pow(xke / no_kozai, x2o3);
    const double d1 = 0.75 * wgs72::j2 * (3.0 * cosio2 - 1.0) / (rteosq * omeosq);
    double del = d1 / (ak * ak);
    const double adel = ak * (1.0 - del * del - del * (1.0 / 3.0 + 134.0 * del * del / 81.0));
    del = d1 / (adel * adel);
    no_unkozai = no_kozai / (1.0 + del);
    const double ao = std::pow(xke / no_unkozai, x2o3);
    const double sinio = std::sin(inclo);
    const double po = ao * omeosq;
    const double con42 = 1.0 - 5.0 * cosio2;
    // Works out to 3cos²i - 1, the same expression propagate uses when it recomputes it for a deep
    // orbit's perturbed inclination.
    con41 = -con42 - cosio2 - cosio2;
    const double posq = po * po;
    const double rp = ao * (1.0 - ecco);
    gsto = gstime(epoch + jd1950);

    if (omeosq < 0.0 && no_unkozai < 0.0) {
        initError_ = Sgp4Error::MeanEccentricity;
        return;
    }
    // Perigee below 220 km: the simple drag model.
    isimp = rp < 220.0 / wgs72::radiusearthkm + 1.0 ? 1 : 0;
    double sfour = ss;
    double qzms24 = qzms2t;
    const double perige = (rp - 1.0) * wgs72::radiusearthkm;
    // Low perigees move the density function's s down with them.
    if (perige < 156.0) {
        // sfour is a height in km until two lines further on, and qzms24 must be formed while it
        // still is. A perigee of 150 km gives 72 km and a gap of 48 km to the 120 km level. Both
        // limits join smoothly: 156 km gives the usual 78 km, and 98 km gives the floor of 20 km.
        sfour = perige - 78.0;
        if (perige < 98.0) sfour = 20.0;
        qzms24 = std::pow((120.0 - sfour) / wgs72::radiusearthkm, 4);
        sfour = sfour / wgs72::radiusearthkm + 1.0;
    }
    const double pinvsq = 1.0 / posq;
    const double tsi = 1.0 / (ao - sfour);
    eta = ao * ecco * tsi;
    const double etasq = eta * eta;
    const double eeta = ecco * eta;
    // The absolute value keeps the base of the 3.5 power below positive; a negative base would
    // give NaN.
    const double psisq = std::fabs(1.0 - etasq);
    const double coef = qzms24 * std::pow(tsi, 4);
    const double coef1 = coef / std::pow(psisq, 3.5);
    const double cc2 =
        coef1 * no_unkozai *
        (ao * (1.0 + 1.5 * etasq + eeta * (4.0 + etasq)) +
         0.375 * wgs72::j2 * tsi / psisq * con41 * (8.0 + 3.0 * etasq * (8.0 + etasq)));
    cc1 = bstar * cc2;
    double cc3 = 0.0;
    // Both cc3 and xmcof divide by quantities that go to zero with the eccentricity. At 1e-4 and
    // below they are left at zero, which drops the corrections of perigee and anomaly that depend
    // on where the perigee is.
    if (ecco > 1.0e-4) cc3 = -2.0 * coef * tsi * j3oj2 * no_unkozai * sinio / ecco;
    x1mth2 = 1.0 - cosio2;
    cc4 = 2.0 * no_unkozai * coef1 * ao * omeosq *
          (eta * (2.0 + 0.5 * etasq) + ecco * (0.5 + 2.0 * etasq) -
           wgs72::j2 * tsi / (ao * psisq) *
               (-3.0 * con41 * (1.0 - 2.0 * eeta + etasq * (1.5 - 0.5 * eeta)) +
                0.75 * x1mth2 * (2.0 * etasq - eeta * (1.0 + etasq)) * std::cos(2.0 * argpo)));
    cc5 = 2.0 * coef1 * ao * omeosq * (1.0 + 2.75 * (etasq + eeta) + eeta * etasq);
    const double cosio4 = cosio2 * cosio2;
    const double temp1 = 1.5 * wgs72::j2 * pinvsq * no_unkozai;
    const double temp2 = 0.5 * temp1 * wgs72::j2 * pinvsq;
    const double temp3 = -0.46875 * wgs72::j4 * pinvsq * pinvsq * no_unkozai;
    mdot = no_unkozai + 0.5 * temp1 * rteosq * con41 +
           0.0625 * temp2 * rteosq * (13.0 - 78.0 * cosio2 + 137.0 * cosio4);
    // The leading term follows con42 = 1 - 5cos²i, which is zero near an inclination of 63.4°.
    // There the perigee almost stands still; it advances at lower inclinations and moves backwards
    // between 63.4° and 116.6°.
    argpdot = -0.5 * temp1 * con42 + 0.0625 * temp2 * (7.0 - 114.0 * cosio2 + 395.0 * cosio4) +
              temp3 * (3.0 - 36.0 * cosio2 + 49.0 * cosio4);
    // The sign comes from the cosine: the node drifts westward for inclinations below 90° and
    // eastward above, and stays put for a polar orbit.
    const double xhdot1 = -temp1 * cosio;
    nodedot =
        xhdot1 + (0.5 * temp2 * (4.0 - 19.0 * cosio2) + 2.0 * temp3 * (3.0 - 7.0 * cosio2)) * cosio;
    const double xpidot = argpdot + nodedot;
    omgcof = bstar * cc3 * std::cos(argpo);
    xmcof = 0.0;
    if (ecco > 1.0e-4) xmcof = -x2o3 * coef * bstar / eeta;
    nodecf = 3.5 * omeosq * xhdot1 * cc1;
    t2cof = 1.5 * cc1;
    if (std::fabs(cosio + 1.0) > 1.5e-12)
        xlcof = -0.25 * j3oj2 * sinio * (3.0 + 5.0 * cosio) / (1.0 + cosio);
    else
        xlcof = -0.25 * j3oj2 * sinio * (3.0 + 5.0 * cosio) / temp4;
    aycof = -0.5 * j3oj2 * sinio;
    // delmo and sinmao are the epoch's values of terms that propagate subtracts, so those drag
    // corrections start from exactly zero at the epoch.
    delmo = std::pow(1.0 + eta * std::cos(mo), 3);
    sinmao = std::sin(mo);
    x7thm1 = 7.0 * cosio2 - 1.0;

    // A period of 225 minutes or more: the Moon's and the Sun's terms (SDP4).
    if (twopi / no_unkozai >= 225.0) {
        // method selects the deep-space steps in propagate, and isimp = 1 leaves out the higher
        // drag terms whatever the perigee. The limit of 225 minutes corresponds to 1440 / 225 =
        // 6.4 revolutions per day.
        method = 'd';
        isimp = 1;
        const double tc = 0.0;
        double inclm = inclo;
        const DeepCommon c = dscom(epoch, ecco, argpo, tc, inclo, nodeo, no_unkozai);
        e3 = c.e3;
        ee2 = c.ee2;
        se2 = c.se2;
        se3 = c.se3;
        sgh2 = c.sgh2;
        sgh3 = c.sgh3;
        sgh4 = c.sgh4;
        sh2 = c.sh2;
        sh3 = c.sh3;
        si2 = c.si2;
        si3 = c.si3;
        sl2 = c.sl2;
        sl3 = c.sl3;
        sl4 = c.sl4;
        xgh2 = c.xgh2;
        xgh3 = c.xgh3;
        xgh4 = c.xgh4;
        xh2 = c.xh2;
        xh3 = c.xh3;
        xi2 = c.xi2;
        xi3 = c.xi3;
        xl2 = c.xl2;
        xl3 = c.xl3;
        xl4 = c.xl4;
        zmol = c.zmol;
        zmos = c.zmos;
        // The periodics at the epoch itself are zero by construction (peo ... pho stay 0).

        // dsinit: secular rates of the Sun and the Moon, and the resonances.
        double em = c.em;
        double emsq = c.emsq;
        const double nm = c.nm;
        const double sinim = c.sinim;
        const double cosim = c.cosim;
        // irez decides which resonance constants are filled in here and which formulas dspace
        // integrates; 0 means no integration. An orbit of 718 minutes has nm = 0.00875, inside the
        // half-day band, so it gets 2 with an eccentricity of 0.7 but stays at 0 when nearly
        // circular.
        irez = 0;
        // One-day resonance: a period between 20 and 30 hours (radians per minute).
        if (nm < 0.0052359877 && nm > 0.0034906585) irez = 1;
        // Half-day resonance: periods near 12 hours with eccentric orbits.
        if (nm >= 8.26e-3 && nm <= 9.24e-3 && em >= 0.5) irez = 2;

        // Secular rates: the Sun's share from the ss and sz fields with zns, then the Moon's from
        // the s and z fields with znl. Their sums are stored per minute and applied by dspace in
        // proportion to time.
        const double ses = c.ss1 * zns * c.ss5;
        const double sis = c.ss2 * zns * (c.sz11 + c.sz13);
        const double sls = -zns * c.ss3 * (c.sz1 + c.sz3 - 14.0 - 6.0 * emsq);
        const double sghs = c.ss4 * zns * (c.sz31 + c.sz33 - 6.0);
        double shs = -zns * c.ss2 * (c.sz21 + c.sz23);
        // Within 3° of equatorial the node's rate is left alone.
        if (inclm < 5.2359877e-2 || inclm > pi - 5.2359877e-2) shs = 0.0;
        // At an inclination of exactly zero shs is already 0 and sinim is 0 as well. Without this
        // test 0 / 0 would turn the perigee's and node's rates into NaN. The same test guards the
        // Moon's share below.
        if (sinim != 0.0) shs = shs / sinim;
        const double sgs = sghs - cosim * shs;

        dedt = ses + c.s1 * znl * c.s5;
        didt = sis + c.s2 * znl * (c.z11 + c.z13);
        dmdt = sls - znl * c.s3 * (c.z1 + c.z3 - 14.0 - 6.0 * emsq);
        const double sghl = c.s4 * znl * (c.z31 + c.z33 - 6.0);
        double shll = -znl * c.s2 * (c.z21 + c.z23);
        if (inclm < 5.2359877e-2 || inclm > pi - 5.2359877e-2) shll = 0.0;
        domdt = sgs + sghl;
        dnodt = shs;
        if (sinim != 0.0) {
            domdt = domdt - cosim / sinim * shll;
            dnodt = dnodt + shll / sinim;
        }

        const double theta = std::fmod(gsto + tc * rptim, twopi);
        if (irez != 0) {
            // One over the semi-major axis in earth radii, by Kepler's law. Each extra factor of
            // it below stands for one more power of distance by which a gravity term weakens.
            const double aonv = std::pow(nm / xke, x2o3);
            if (irez == 2) {
                const double cosisq = cosim * cosim;
                const double emo = em;
                em = ecco;
                const double emsqo = emsq;
                emsq = eccsq;
                const double eoc = em * emsq;
                const double g201 = -0.306 - (em - 0.64) * 0.440;
                double g211, g310, g322, g410, g422, g520, g521, g532, g533;
                // These polynomials in the eccentricity change at three separate limits, and the
                // side an exact limit falls on matters. For 0.7, g211 to g422 come from the second
                // set, g520 from its quadratic form because 0.7 is not above 0.715, and g533, g521
                // and g532 from the high set because 0.7 is not below 0.7.
                if (em <= 0.65) {
                    g211 = 3.616 - 13.2470 * em + 16.2900 * emsq;
                    g310 = -19.302 + 117.3900 * em - 228.4190 * emsq + 156.5910 * eoc;
                    g322 = -18.9068 + 109.7927 * em - 214.6334 * emsq + 146.5816 * eoc;
                    g410 = -41.122 + 242.6940 * em - 471.0940 * emsq + 313.9530 * eoc;
                    g422 = -146.407 + 841.8800 * em - 1629.014 * emsq + 1083.4350 * eoc;
                    g520 = -532.114 + 3017.977 * em - 5740.032 * emsq + 3708.2760 * eoc;
                } else {
                    g211 = -72.099 + 331.819 * em - 508.738 * emsq + 266.724 * eoc;
                    g310 = -346.844 + 1582.851 * em - 2415.925 * emsq + 1246.113 * eoc;
                    g322 = -342.585 + 1554.908 * em - 2366.899 * emsq + 1215.972 * eoc;
                    g410 = -1052.797 + 4758.686 * em - 7193.992 * emsq + 3651.957 * eoc;
                    g422 = -3581.690 + 16178.110 * em - 24462.770 * emsq + 12422.520 * eoc;
                    if (em > 0.715)
                        g520 = -5149.66 + 29936.92 * em - 54087.36 * emsq + 31324.56 * eoc;
                    else
                        g520 = 1464.74 - 4664.75 * em + 3763.64 * emsq;
                }
                if (em < 0.7) {
                    g533 = -919.22770 + 4988.6100 * em - 9064.7700 * emsq + 5542.21 * eoc;
                    g521 = -822.71072 + 4568.6173 * em - 8491.4146 * emsq + 5337.524 * eoc;
                    g532 = -853.66600 + 4690.2500 * em - 8624.7700 * emsq + 5341.4 * eoc;
                } else {
                    g533 = -37995.780 + 161616.52 * em - 229838.20 * emsq + 109377.94 * eoc;
                    g521 = -51752.104 + 218913.95 * em - 309468.16 * emsq + 146349.42 * eoc;
                    g532 = -40023.880 + 170470.89 * em - 242699.48 * emsq + 115605.82 * eoc;
                }
                const double sini2 = sinim * sinim;
                const double f220 = 0.75 * (1.0 + 2.0 * cosim + cosisq);
                const double f221 = 1.5 * sini2;
                const double f321 = 1.875 * sinim * (1.0 - 2.0 * cosim - 3.0 * cosisq);
                const double f322 = -1.875 * sinim * (1.0 + 2.0 * cosim - 3.0 * cosisq);
                const double f441 = 35.0 * sini2 * f220;
                const double f442 = 39.3750 * sini2 * sini2;
                const double f522 = 9.84375 * sinim *
                                    (sini2 * (1.0 - 2.0 * cosim - 5.0 * cosisq) +
                                     0.33333333 * (-2.0 + 4.0 * cosim + 6.0 * cosisq));
                const double f523 =
                    sinim * (4.92187512 * sini2 * (-2.0 - 4.0 * cosim + 10.0 * cosisq) +
                             6.56250012 * (1.0 + 2.0 * cosim - 3.0 * cosisq));
                const double f542 =
                    29.53125 * sinim *
                    (2.0 - 8.0 * cosim + cosisq * (-12.0 + 8.0 * cosim + 10.0 * cosisq));
                const double f543 =
                    29.53125 * sinim *
                    (-2.0 - 8.0 * cosim + cosisq * (12.0 + 8.0 * cosim - 10.0 * cosisq));
                constexpr double root22 = 1.7891679e-6;
                constexpr double root32 = 3.7393792e-7;
                constexpr double root44 = 7.3636953e-9;
                constexpr double root52 = 1.1428639e-7;
                constexpr double root54 = 2.1765803e-9;
                const double xno2 = nm * nm;
                const double ainv2 = aonv * aonv;
                // t1 is carried from group to group and gains one factor of aonv each time, from
                // the second inverse power for d2201 to the fifth for d5220 and d5421, so the
                // groups can't be reordered. The d44 and d54 terms take an extra 2 because dspace
                // uses them with twice the resonance angle.
                double t1 = 3.0 * xno2 * ainv2;
                double t = t1 * root22;
                d2201 = t * f220 * g201;
                d2211 = t * f221 * g211;
                t1 = t1 * aonv;
                t = t1 * root32;
                d3210 = t * f321 * g310;
                d3222 = t * f322 * g322;
                t1 = t1 * aonv;
                t = 2.0 * t1 * root44;
                d4410 = t * f441 * g410;
                d4422 = t * f442 * g422;
                t1 = t1 * aonv;
                t = t1 * root52;
                d5220 = t * f522 * g520;
                d5232 = t * f523 * g532;
                t = 2.0 * t1 * root54;
                d5421 = t * f542 * g521;
                d5433 = t * f543 * g533;
                xlamo = std::fmod(mo + nodeo + nodeo - theta - theta, twopi);
                // xfact is the rate of the resonance angle without the mean motion itself. mdot
                // already contains no_unkozai, so it is taken off here, and dspace adds the
                // current, changing mean motion instead.
                xfact = mdot + dmdt + 2.0 * (nodedot + dnodt - rptim) - no_unkozai;
                em = emo;
                emsq = emsqo;
            }
            if (irez == 1) {
                constexpr double q22 = 1.7891679e-6;
                constexpr double q31 = 2.1460748e-6;
                constexpr double q33 = 2.2123015e-7;
                const double g200 = 1.0 + emsq * (-2.5 + 0.8125 * emsq);
                const double g310 = 1.0 + 2.0 * emsq;
                const double g300 = 1.0 + emsq * (-6.0 + 6.60937 * emsq);
                const double f220 = 0.75 * (1.0 + cosim) * (1.0 + cosim);
                const double f311 =
                    0.9375 * sinim * sinim * (1.0 + 3.0 * cosim) - 0.75 * (1.0 + cosim);
                double f330 = 1.0 + cosim;
                f330 = 1.875 * f330 * f330 * f330;
                // del1 first holds the factor common to all three coefficients. del2 and del3 are
                // built from it, and only then is del1 turned into its own coefficient; moving
                // that last step up would spoil the other two.
                del1 = 3.0 * nm * nm * aonv * aonv;
                del2 = 2.0 * del1 * f220 * g200 * q22;
                del3 = 3.0 * del1 * f330 * g300 * q33 * aonv;
                del1 = del1 * f311 * g310 * q31 * aonv;
                // Mean anomaly, perigee and node less the Earth's rotation give the satellite's
                // mean longitude from Greenwich, which barely moves for an orbit that keeps pace
                // with the Earth. dspace undoes this same sum to get the mean anomaly back.
                xlamo = std::fmod(mo + nodeo + argpo - theta, twopi);
                xfact = mdot + xpidot - rptim + dmdt + domdt + dnodt - no_unkozai;
            }
        }
    }

    // Higher powers of time in the drag. They are set only for near orbits with perigees of 220 km
    // or more, and propagate reads them under the same condition.
    if (isimp != 1) {
        const double cc1sq = cc1 * cc1;
        d2 = 4.0 * ao * tsi * cc1sq;
        const double temp = d2 * tsi * cc1 / 3.0;
        d3 = (17.0 * ao + sfour) * temp;
        d4 = 0.5 * temp * ao * tsi * (221.0 * ao + 31.0 * sfour) * cc1;
        t3cof = d2 + 2.0 * cc1sq;
        t4cof = 0.25 * (3.0 * d3 + cc1 * (12.0 * d2 + 10.0 * cc1sq));
        t5cof =
            0.2 * (3.0 * d4 + 12.0 * cc1 * d3 + 6.0 * d2 * d2 + 15.0 * cc1sq * (2.0 * d2 + cc1sq));
    }

    // The report propagates to the epoch once: a set that fails there never works.
    TemeState atEpoch;
    // This has to stay the last step, as propagate reads the members set above.
    initError_ = propagate(0.0, atEpoch);
}

// Adds the Sun's and Moon's periodic terms to the five elements in place, t minutes after the
// epoch. With init true it returns before changing any of them.
void Sgp4::dpper(double t, bool init, double& ep, double& inclp, double& nodep, double& argpp,
                 double& mp) const {
    constexpr double zes = 0.01675;
    constexpr double zel = 0.05490;

    // The Sun's terms.
    double zm = init ? zmos : zmos + zns * t;
    // A first-order step from mean to true anomaly. For the Sun the correction reaches 2 * 0.01675
    // = 0.0335 rad, or 1.9°.
    double zf = zm + 2.0 * zes * std::sin(zm);
    double sinzf = std::sin(zf);
    // f2 equals -cos(2zf) / 4 and f3 equals -sin(2zf) / 4, so these terms repeat twice per
    // revolution of the disturbing body; the sinzf terms repeat once.
    double f2 = 0.5 * sinzf * sinzf - 0.25;
    double f3 = -0.5 * sinzf * std::cos(zf);
    const double ses = se2 * f2 + se3 * f3;
    const double sis = si2 * f2 + si3 * f3;
    const double sls = sl2 * f2 + sl3 * f3 + sl4 * sinzf;
    const double sghs = sgh2 * f2 + sgh3 * f3 + sgh4 * sinzf;
    const double shs = sh2 * f2 + sh3 * f3;
    // The Moon's.
    zm = init ? zmol : zmol + znl * t;
    zf = zm + 2.0 * zel * std::sin(zm);
    sinzf = std::sin(zf);
    f2 = 0.5 * sinzf * sinzf - 0.25;
    f3 = -0.5 * sinzf * std::cos(zf);
    const double sel = ee2 * f2 + e3 * f3;
    const double sil = xi2 * f2 + xi3 * f3;
    const double sll = xl2 * f2 + xl3 * f3 + xl4 * sinzf;
    const double sghl = xgh2 * f2 + xgh3 * f3 + xgh4 * sinzf;
    const double shll = xh2 * f2 + xh3 * f3;

    if (init) return;
    const double pe = ses + sel - peo;
    const double pinc = sis + sil - pinco;
    const double pl = sls + sll - plo;
    double pgh = sghs + sghl - pgho;
    double ph = shs + shll - pho;
    inclp = inclp + pinc;
    ep = ep + pe;
    const double sinip = std::sin(inclp);
    const double cosip = std::cos(inclp);
    // Above 0.2 rad (11.46°) the periodics apply directly; below, Lyddane's form keeps the
    // node defined. The revision tests the perturbed inclination, as GSFC's version did.
    if (inclp >= 0.2) {
        // ph has to be divided by the sine first, because the perigee's correction on the next
        // line takes the divided value.
        ph = ph / sinip;
        pgh = pgh - cosip * ph;
        argpp = argpp + pgh;
        nodep = nodep + ph;
        mp = mp + pl;
    } else {
        const double sinop = std::sin(nodep);
        const double cosop = std::cos(nodep);
        // The node is carried as sin i · sin Ω and sin i · cos Ω, which stay finite as the
        // inclination nears zero, where dividing by sin i would blow up. The corrections are added
        // to these two, and atan2 gives the node back.
        double alfdp = sinip * sinop;
        double betdp = sinip * cosop;
        const double dalf = ph * cosop + pinc * cosip * sinop;
        const double dbet = -ph * sinop + pinc * cosip * cosop;
        alfdp = alfdp + dalf;
        betdp = betdp + dbet;
        nodep = std::fmod(nodep, twopi);
        double xls = mp + argpp + cosip * nodep;
        const double dls = pl + pgh - pinc * nodep * sinip;
        xls = xls + dls;
        const double xnoh = nodep;
        nodep = std::atan2(alfdp, betdp);
        // atan2 answers within half a turn of zero, so the node can jump by a full turn against
        // its earlier value. With 3.5 before and -2.78 after, a turn is added to give 3.50. The
        // perigee is derived from this node below, so the jump would otherwise reach it.
        if (std::fabs(xnoh - nodep) > pi) {
            if (nodep < xnoh)
                nodep = nodep + twopi;
            else
                nodep = nodep - twopi;
        }
        mp = mp + pl;
        // The perigee takes what remains of the corrected sum xls once the new anomaly and node
        // are removed, so mp and nodep must have their final values by now.
        argpp = xls - mp - cosip * nodep;
    }
}

// Applies the secular lunar and solar rates to the elements in place and, for a resonant orbit,
// replaces mm and nm by integrated values. Integration starts at the epoch on each call and keeps
// nothing between calls, so the result doesn't depend on earlier times; the cost grows with
// distance from the epoch, 20 steps for ten days.
void Sgp4::dspace(double t, double tc, double& em, double& argpm, double& inclm, double& mm,
                  double& nodem, double& nm) const {
    constexpr double fasx2 = 0.13130908;
    constexpr double fasx4 = 2.8843198;
    constexpr double fasx6 = 0.37448087;
    constexpr double g22 = 5.7686396;
    constexpr double g32 = 0.95240898;
    constexpr double g44 = 1.8014998;
    constexpr double g52 = 1.0508330;
    constexpr double g54 = 4.4108898;
    constexpr double stepp = 720.0; // the integrator's step, minutes
    constexpr double stepn = -720.0;
    constexpr double step2 = 259200.0; // stepp² / 2

    const double theta = std::fmod(gsto + tc * rptim, twopi);
    em = em + dedt * t;
    inclm = inclm + didt * t;
    argpm = argpm + domdt * t;
    nodem = nodem + dnodt * t;
    mm = mm + dmdt * t;
    if (irez == 0) return;

    // Euler-Maclaurin steps of 720 minutes from the epoch towards t, then a Taylor step.
    double atime = 0.0;
    double xni = no_unkozai;
    double xli = xlamo;
    const double delt = t > 0.0 ? stepp : stepn;
    double ft = 0.0, xndt = 0.0, xldot = 0.0, xnddt = 0.0;
    for (;;) {
        if (irez != 2) {
            xndt = del1 * std::sin(xli - fasx2) + del2 * std::sin(2.0 * (xli - fasx4)) +
                   del3 * std::sin(3.0 * (xli - fasx6));
            xldot = xni + xfact;
            xnddt = del1 * std::cos(xli - fasx2) + 2.0 * del2 * std::cos(2.0 * (xli - fasx4)) +
                    3.0 * del3 * std::cos(3.0 * (xli - fasx6));
            // The lines above differentiate the sines by the resonance angle, hence the factors 2
            // and 3. Multiplying by the angle's own rate makes it a derivative by time.
            xnddt = xnddt * xldot;
        } else {
            // The half-day terms also depend on the perigee, which has to be taken at the
            // integrator's current time and not at the epoch.
            const double xomi = argpo + argpdot * atime;
            const double x2omi = xomi + xomi;
            const double x2li = xli + xli;
            xndt = d2201 * std::sin(x2omi + xli - g22) + d2211 * std::sin(xli - g22) +
                   d3210 * std::sin(xomi + xli - g32) + d3222 * std::sin(-xomi + xli - g32) +
                   d4410 * std::sin(x2omi + x2li - g44) + d4422 * std::sin(x2li - g44) +
                   d5220 * std::sin(xomi + xli - g52) + d5232 * std::sin(-xomi + xli - g52) +
                   d5421 * std::sin(xomi + x2li - g54) + d5433 * std::sin(-xomi + x2li - g54);
            xldot = xni + xfact;
            xnddt =
                d2201 * std::cos(x2omi + xli - g22) + d2211 * std::cos(xli - g22) +
                d3210 * std::cos(xomi + xli - g32) + d3222 * std::cos(-xomi + xli - g32) +
                d5220 * std::cos(xomi + xli - g52) + d5232 * std::cos(-xomi + xli - g52) +
                2.0 * (d4410 * std::cos(x2omi + x2li - g44) + d4422 * std::cos(x2li - g44) +
                       d5421 * std::cos(xomi + x2li - g54) + d5433 * std::cos(-xomi + x2li - g54));
            xnddt = xnddt * xldot;
        }
        // The test comes after the derivatives so that the final partial step uses those of the
        // last point reached. For t = 1000 one full step leads to 720 and ft is 280; for t = -1000
        // the step runs backwards and ft is -280.
        if (std::fabs(t - atime) < stepp) {
            ft = t - atime;
            break;
        }
        xli = xli + xldot * delt + xndt * step2;
        xni = xni + xndt * delt + xnddt * step2;
        atime = atime + delt;
    }
    nm = xni + xndt * ft + xnddt * ft * ft * 0.5;
    const double xl = xli + xldot * ft + xndt * ft * ft * 0.5;
    // Recovers the mean anomaly by undoing the definition of xlamo for the resonance in use. It
    // needs the node and perigee with their secular rates already added, as done at the top.
    if (irez != 1)
        mm = xl - 2.0 * nodem + 2.0 * theta;
    else
        mm = xl - nodem - argpm + theta;
}

// Computes the TEME state tsince minutes from the epoch; negative values go back before it. The
// early error returns leave state untouched, while Decayed is returned with state filled in.
Sgp4Error Sgp4::propagate(double tsince, TemeState& state) const {
    // Converts velocity from the model's units to km/s, about 7.905: the speed of a circular orbit
    // at one earth radius.
    const double vkmpersec = wgs72::radiusearthkm * xke / 60.0;
    const double t = tsince;

    // Secular gravity and drag.
    const double xmdf = mo + mdot * t;
    const double argpdf = argpo + argpdot * t;
    const double nodedf = nodeo + nodedot * t;
    double argpm = argpdf;
    double mm = xmdf;
    const double t2 = t * t;
    double nodem = nodedf + nodecf * t2;
    double tempa = 1.0 - cc1 * t;
    double tempe = bstar * cc4 * t;
    double templ = t2cof * t2;
    if (isimp != 1) {
        const double delomg = omgcof * t;
        const double delmtemp = 1.0 + eta * std::cos(xmdf);
        const double delm = xmcof * (delmtemp * delmtemp * delmtemp - delmo);
        const double temp = delomg + delm;
        // The same amount is added to the anomaly and taken from the perigee, so their sum is
        // unchanged. tempe below needs the corrected anomaly.
        mm = xmdf + temp;
        argpm = argpdf - temp;
        const double t3 = t2 * t;
        const double t4 = t3 * t;
        tempa = tempa - d2 * t2 - d3 * t3 - d4 * t4;
        tempe = tempe + bstar * cc5 * (std::sin(mm) - sinmao);
        templ = templ + t3cof * t3 + t4 * (t4cof + t * t5cof);
    }
    double nm = no_unkozai;
    double em = ecco;
    double inclm = inclo;
    if (method == 'd') dspace(t, t, em, argpm, inclm, mm, nodem, nm);

    // Resonance integration can change nm, and the power below needs it positive.
    if (nm <= 0.0) return Sgp4Error::MeanMotion;
    const double am = std::pow(xke / nm, x2o3) * tempa * tempa;
    // Drag has shrunk the axis through tempa, so the mean motion is computed again from it to keep
    // the two consistent.
    nm = xke / std::pow(am, 1.5);
    em = em - tempe;
    // Drag may push a nearly circular orbit's eccentricity slightly below zero. Values down to
    // -0.001 are accepted and raised to 1e-6 below: -0.0005 continues, -0.002 is an error.
    if (em >= 1.0 || em < -0.001) return Sgp4Error::MeanEccentricity;
    // Keep a circular orbit's perigee defined.
    if (em < 1.0e-6) em = 1.0e-6;
    mm = mm + no_unkozai * templ;
    // The sum is formed before the angles are reduced, and the mean anomaly is then taken back
    // from the reduced values, so all four agree to within whole turns.
    double xlm = mm + argpm + nodem;
    nodem = std::fmod(nodem, twopi);
    argpm = std::fmod(argpm, twopi);
    xlm = std::fmod(xlm, twopi);
    mm = std::fmod(xlm - argpm - nodem, twopi);

    // Lunar-solar periodics.
    double ep = em;
    double xincp = inclm;
    double argpp = argpm;
    double nodep = nodem;
    double mp = mm;
    double sinip = std::sin(inclm);
    double cosip = std::cos(inclm);
    double aycofNow = aycof;
    double xlcofNow = xlcof;
    double con41Now = con41;
    double x1mth2Now = x1mth2;
    double x7thm1Now = x7thm1;
    if (method == 'd') {
        dpper(t, false, ep, xincp, nodep, argpp, mp);
        // A negative inclination describes the same orbit as a positive one with the node half a
        // turn further and the perigee half a turn back. The sum of the angles is unchanged.
        if (xincp < 0.0) {
            xincp = -xincp;
            nodep = nodep + pi;
            argpp = argpp - pi;
        }
        if (ep < 0.0 || ep > 1.0) return Sgp4Error::PerturbedEccentricity;
        sinip = std::sin(xincp);
        cosip = std::cos(xincp);
        // The periodics moved the inclination, so the coefficients that depend on it are worked
        // out afresh in locals. The members keep the epoch's values for the next call.
        aycofNow = -0.5 * j3oj2 * sinip;
        if (std::fabs(cosip + 1.0) > 1.5e-12)
            xlcofNow = -0.25 * j3oj2 * sinip * (3.0 + 5.0 * cosip) / (1.0 + cosip);
        else
            xlcofNow = -0.25 * j3oj2 * sinip * (3.0 + 5.0 * cosip) / temp4;
    }

    // Long-period periodics.
    const double axnl = ep * std::cos(argpp);
    double temp = 1.0 / (am * (1.0 - ep * ep));
    const double aynl = ep * std::sin(argpp) + temp * aycofNow;
    const double xl = mp + argpp + nodep + temp * xlcofNow * axnl;

    // Kepler's equation, Newton's steps bounded to 0.95 rad.
    const double u = std::fmod(xl - nodep, twopi);
    double eo1 = u;
    // The large starting value makes the loop run at least once, which sets sineo1 and coseo1. Ten
    // steps are the limit; on convergence the last correction is under 1e-12, so the sine and
    // cosine taken just before it still serve.
    double tem5 = 9999.9;
    double sineo1 = 0.0, coseo1 = 0.0;
    for (int ktr = 1; std::fabs(tem5) >= 1.0e-12 && ktr <= 10; ++ktr) {
        sineo1 = std::sin(eo1);
        coseo1 = std::cos(eo1);
        tem5 = 1.0 - coseo1 * axnl - sineo1 * aynl;
        tem5 = (u - aynl * coseo1 + axnl * sineo1 - eo1) / tem5;
        if (std::fabs(tem5) >= 0.95) tem5 = tem5 > 0.0 ? 0.95 : -0.95;
        eo1 = eo1 + tem5;
    }

    // Short-period periodics.
    const double ecose = axnl * coseo1 + aynl * sineo1;
    const double esine = axnl * sineo1 - aynl * coseo1;
    const double el2 = axnl * axnl + aynl * aynl;
    const double pl = am * (1.0 - el2);
    // A negative semi-latus rectum means the perturbed eccentricity has passed 1; the roots below
    // would be NaN.
    if (pl < 0.0) return Sgp4Error::SemiLatusRectum;
    const double rl = am * (1.0 - ecose);
    const double rdotl = std::sqrt(am) * esine / rl;
    const double rvdotl = std::sqrt(pl) / rl;
    const double betal = std::sqrt(1.0 - el2);
    temp = esine / (1.0 + betal);
    const double sinu = am / rl * (sineo1 - aynl - axnl * temp);
    const double cosu = am / rl * (coseo1 - axnl + aynl * temp);
    // atan2 of both components finds the right quadrant for the angle from the node to the
    // satellite.
    double su = std::atan2(sinu, cosu);
    const double sin2u = (cosu + cosu) * sinu;
    const double cos2u = 1.0 - 2.0 * sinu * sinu;
    temp = 1.0 / pl;
    const double temp1 = 0.5 * wgs72::j2 * temp;
    const double temp2 = temp1 * temp;
    if (method == 'd') {
        const double cosisq = cosip * cosip;
        con41Now = 3.0 * cosisq - 1.0;
        x1mth2Now = 1.0 - cosisq;
        x7thm1Now = 7.0 * cosisq - 1.0;
    }
    // Radius in earth radii with the oblateness ripple that repeats twice per orbit. The next
    // lines apply matching ripples to the angle, node, inclination and the two velocity
    // components.
    const double mrt =
        rl * (1.0 - 1.5 * temp2 * betal * con41Now) + 0.5 * temp1 * x1mth2Now * cos2u;
    su = su - 0.25 * temp2 * x7thm1Now * sin2u;
    const double xnode = nodep + 1.5 * temp2 * cosip * sin2u;
    const double xinc = xincp + 1.5 * temp2 * cosip * sinip * cos2u;
    const double mvt = rdotl - nm * temp1 * x1mth2Now * sin2u / xke;
    const double rvdot = rvdotl + nm * temp1 * (x1mth2Now * cos2u + 1.5 * con41Now) / xke;

    // Orientation vectors.
    const double sinsu = std::sin(su);
    const double cossu = std::cos(su);
    const double snod = std::sin(xnode);
    const double cnod = std::cos(xnode);
    const double sini = std::sin(xinc);
    const double cosi = std::cos(xinc);
    const double xmx = -snod * cosi;
    const double xmy = cnod * cosi;
    // u is the unit vector towards the satellite and v the one at right angles to it in the
    // orbit's plane, along the motion. Position is the radius along u; velocity is mvt along u
    // plus rvdot along v.
    const double ux = xmx * sinsu + cnod * cossu;
    const double uy = xmy * sinsu + snod * cossu;
    const double uz = sini * sinsu;
    const double vx = xmx * cossu - cnod * sinsu;
    const double vy = xmy * cossu - snod * sinsu;
    const double vz = sini * cossu;

    state.positionKm = {mrt * ux * wgs72::radiusearthkm, mrt * uy * wgs72::radiusearthkm,
                        mrt * uz * wgs72::radiusearthkm};
    state.velocityKmPerS = {(mvt * ux + rvdot * vx) * vkmpersec,
                            (mvt * uy + rvdot * vy) * vkmpersec,
                            (mvt * uz + rvdot * vz) * vkmpersec};
    // A radius below one earth radius is inside the Earth. The test comes after the state is
    // written, so callers must check the result before using it.
    if (mrt < 1.0) return Sgp4Error::Decayed;
    return Sgp4Error::None;
}

} // namespace caelidor::orbit

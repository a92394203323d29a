/*
 * Turns directions between the horizontal and the equatorial frame, and calendar dates to and from
 * seconds, keeping no state between calls. Both coordinate conversions share one rotation and meet
 * in the hour angle: sidereal time plus east longitude minus right ascension. Angles are degrees
 * at each function's edge and become radians only for the trigonometric calls. The calendar side
 * counts whole days in integers, and parseUtc() checks its text before handing the fields to that
 * arithmetic.
 */
#include "sim/Sky.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace caelidor::sim {

namespace {

constexpr double kDegPerRad = 180.0 / std::numbers::pi;
constexpr double kSecondsPerDay = 86400.0;
constexpr double kUnixEpochJulianDay = 2440587.5;
constexpr double kJ2000JulianDay = 2451545.0;

double rad(double deg) {
    return deg / kDegPerRad;
}
double deg(double rad) {
    return rad * kDegPerRad;
}

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's
// days_from_civil).
long long daysFromCivil(int y, int m, int d) {
    // Years start in March here, so January and February belong to the year before and a leap day
    // comes last. 2000-03-01 gives era 5, yoe 0 and doy 0, hence 5 * 146097 - 719468 = 11017.
    y -= m <= 2;
    // Integer division truncates toward zero; the -399 makes it round down, so year -1 falls in
    // era -1 with yoe 399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool isLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m) {
    // The month must already be 1 to 12, as it indexes the table unchecked.
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// The same rotation serves both ways: (hour angle, declination) and
// (azimuth, altitude) are mirror images about the prime vertical's axis.
void rotate(double lonDeg, double latDeg, double siteLatDeg, double& outLonDeg, double& outLatDeg) {
    // Only sines and cosines of the inputs are used, so altitude 100 at azimuth 0 acts as altitude
    // 80 at azimuth 180.
    const double sinLat = std::sin(rad(latDeg));
    const double cosLat = std::cos(rad(latDeg));
    const double sinLon = std::sin(rad(lonDeg));
    const double cosLon = std::cos(rad(lonDeg));
    const double sinPhi = std::sin(rad(siteLatDeg));
    const double cosPhi = std::cos(rad(siteLatDeg));
    const double z = sinPhi * sinLat + cosPhi * cosLat * cosLon;
    // Rounding can push z just past 1 near the zenith, where asin would return NaN.
    outLatDeg = deg(std::asin(std::clamp(z, -1.0, 1.0)));
    outLonDeg =
        wrap360(deg(std::atan2(-sinLon * cosLat, cosPhi * sinLat - sinPhi * cosLat * cosLon)));
}

} // namespace

double wrap360(double d) {
    // fmod keeps the sign of d: -30 stays -30 and becomes 330 below.
    double r = std::fmod(d, 360.0);
    if (r < 0) r += 360.0;
    // A tiny negative remainder plus 360 can round to exactly 360, which is outside the range.
    return r >= 360.0 ? 0.0 : r;
}

double wrap180(double d) {
    double r = wrap360(d);
    return r > 180.0 ? r - 360.0 : r;
}

double greenwichMeanSiderealDeg(double utcSeconds) {
    // Meeus, Astronomical Algorithms, formula 12.4.
    const double d = utcSeconds / kSecondsPerDay + kUnixEpochJulianDay - kJ2000JulianDay;
    // Julian centuries since J2000. At 2000-01-01T12:00:00 both d and t are 0, and the result is
    // the constant 280.46061837.
    const double t = d / 36525.0;
    return wrap360(280.46061837 + 360.98564736629 * d + 0.000387933 * t * t -
                   t * t * t / 38710000.0);
}

Horizontal toHorizontal(const Equatorial& eq, const Site& site, double utcSeconds) {
    const double hourAngle =
        greenwichMeanSiderealDeg(utcSeconds) + site.longitudeDeg - eq.rightAscensionDeg;
    Horizontal hz;
    rotate(hourAngle, eq.declinationDeg, site.latitudeDeg, hz.azimuthDeg, hz.altitudeDeg);
    return hz;
}

Equatorial toEquatorial(const Horizontal& hz, const Site& site, double utcSeconds) {
    double hourAngle = 0;
    Equatorial eq;
    rotate(hz.azimuthDeg, hz.altitudeDeg, site.latitudeDeg, hourAngle, eq.declinationDeg);
    eq.rightAscensionDeg =
        wrap360(greenwichMeanSiderealDeg(utcSeconds) + site.longitudeDeg - hourAngle);
    return eq;
}

double secondsFromCivil(const CivilTime& t) {
    return static_cast<double>(daysFromCivil(t.year, t.month, t.day)) * kSecondsPerDay +
           t.hour * 3600.0 + t.minute * 60.0 + t.second;
}

CivilTime civilFromSeconds(double utcSeconds) {
    // Rounds down, so -0.5 is second -1 and reads 23:59:59 on 1969-12-31.
    const long long total = static_cast<long long>(std::floor(utcSeconds));
    long long days = total / 86400;
    long long rest = total % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Inverse of daysFromCivil (Hinnant's civil_from_days).
    const long long z = days + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    // Takes out the leap days before dividing: doe 1460, the leap day closing the first four
    // years, gives 1459 / 365 = 3, not 4.
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    CivilTime c;
    c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February go back to the civil year they were moved out of.
    c.year = static_cast<int>(yoe + era * 400 + (c.month <= 2));
    c.hour = static_cast<int>(rest / 3600);
    c.minute = static_cast<int>(rest / 60 % 60);
    c.second = static_cast<int>(rest % 60);
    return c;
}

std::optional<double> parseUtc(std::string_view text) {
    // "YYYY-MM-DDTHH:MM:SS", then a fraction of a second (".25") if wanted.
    double fraction = 0;
    if (text.size() > 19) {
        // With exactly 20 characters this is an empty view, refused below as a point without
        // digits.
        const std::string_view digits = text.substr(20);
        if (text[19] != '.' || digits.empty() || digits.size() > 9) return std::nullopt;
        double scale = 0.1;
        for (const char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            fraction += (c - '0') * scale;
            scale /= 10;
        }
        text = text.substr(0, 19);
    }
    // Positions of the separators in "YYYY-MM-DDTHH:MM:SS".
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':')
        return std::nullopt;
    // Digits are checked first because from_chars would accept a minus sign, and its result is not
    // looked at.
    auto field = [&](std::size_t pos, std::size_t len, int& out) {
        for (std::size_t i = pos; i < pos + len; ++i)
            if (text[i] < '0' || text[i] > '9') return false;
        std::from_chars(text.data() + pos, text.data() + pos + len, out);
        return true;
    };
    CivilTime t;
    if (!field(0, 4, t.year) || !field(5, 2, t.month) || !field(8, 2, t.day) ||
        !field(11, 2, t.hour) || !field(14, 2, t.minute) || !field(17, 2, t.second))
        return std::nullopt;
    // The month is tested before daysInMonth() uses it. Second 60 is refused, so a leap second
    // cannot be given.
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > daysInMonth(t.year, t.month) ||
        t.hour > 23 || t.minute > 59 || t.second > 59)
        return std::nullopt;
    return secondsFromCivil(t) + fraction;
}

} // namespace caelidor::sim

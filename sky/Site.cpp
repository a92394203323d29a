/*
 * Checks a site's coordinates against fixed limits and reads such numbers from typed text. Parsing
 * and range checking are separate steps: parseDecimalText accepts 200, which checkSite then
 * refuses as a latitude.
 */
#include "sky/Site.h"

#include <cmath>

namespace caelidor::sky {

namespace {
constexpr double LowestElevationMetres = -500;   // the Dead Sea's shore is -430 m
constexpr double HighestElevationMetres = 9000;  // above Everest
} // namespace

SiteProblem checkSite(const Site& site) {
    // NaN compares false with everything and would slip through the range tests, hence isfinite
    // first. The limits themselves are allowed, and the first bad value is the one reported.
    if (!std::isfinite(site.latitudeDegrees) || std::fabs(site.latitudeDegrees) > 90)
        return SiteProblem::Latitude;
    if (!std::isfinite(site.longitudeDegrees) || std::fabs(site.longitudeDegrees) > 180)
        return SiteProblem::Longitude;
    if (!std::isfinite(site.elevationMetres) || site.elevationMetres < LowestElevationMetres ||
        site.elevationMetres > HighestElevationMetres)
        return SiteProblem::Elevation;
    return SiteProblem::None;
}

std::optional<Site> validSite(double latitudeDegrees, double longitudeDegrees,
                              double elevationMetres) {
    const Site site{latitudeDegrees, longitudeDegrees, elevationMetres};
    if (checkSite(site) != SiteProblem::None) return std::nullopt;
    return site;
}

std::optional<double> parseDecimalText(QStringView text) {
    const QStringView trimmed = text.trimmed();
    QString number;
    number.reserve(trimmed.size());
    bool digits = false, mark = false;
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        const QChar c = trimmed[i];
        if (i == 0 && (c == QLatin1Char('-') || c == QLatin1Char('+'))) {
            number.append(c);
        } else if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            number.append(c);
            digits = true;
        } else if ((c == QLatin1Char('.') || c == QLatin1Char(',')) && !mark) {
            number.append(QLatin1Char('.'));
            mark = true;
        } else {
            return std::nullopt;
        }
    }
    // Refuses empty text, a lone sign and a lone mark.
    if (!digits) return std::nullopt;
    bool ok = false;
    // The text now holds a dot whatever was typed; a number too large for a double still fails
    // here.
    const double value = number.toDouble(&ok);
    if (!ok) return std::nullopt;
    return value;
}

} // namespace caelidor::sky

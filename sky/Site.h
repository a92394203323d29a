// An observing site: geodetic latitude and longitude on WGS84, and height.
#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace caelidor::sky {

struct Site {
    double latitudeDegrees = 0;  // geodetic, north positive, -90 to 90
    double longitudeDegrees = 0; // east positive, -180 to 180
    double elevationMetres = 0;  // above the WGS84 ellipsoid (sea level is near enough:
                                 // 50 m of geoid changes nothing we compute), -500 to 9000
};

enum class SiteProblem { None, Latitude, Longitude, Elevation };

// Which value, if any, is out of its range above (or not a finite number).
SiteProblem checkSite(const Site& site);
// The site when every value is in range, else nullopt.
std::optional<Site> validSite(double latitudeDegrees, double longitudeDegrees,
                              double elevationMetres);

// A settings value as a decimal number: optional sign, digits, a dot as the decimal mark
// (a comma read as one), surrounding spaces allowed; no exponent, no thousands mark.
// nullopt when unreadable.
std::optional<double> parseDecimalText(QStringView text);

} // namespace caelidor::sky

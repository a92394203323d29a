// The observing site as the settings file keeps it: "Latitude" and "Longitude" in decimal
// degrees (north and east positive; a dot or a comma as the decimal mark) and "Elevation"
// in metres, read and written as text; and the site a hand control answers to "w".
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace caelidor {

struct ObservingSite {
    double latitudeDeg = 0;  // north positive, -90 to 90
    double longitudeDeg = 0; // east positive, -180 to 180
    double elevationM = 0;   // above the sea
    friend bool operator==(const ObservingSite&, const ObservingSite&) = default;
};

// The limits a site is taken within; an elevation outside is a typing mistake, not a place.
constexpr double kLowestElevationM = -500;
constexpr double kHighestElevationM = 9000;

// What the three keys say. Each text is the key's value without its blanks, or empty when
// the key is missing.
struct SiteReading {
    // None of the three keys is there: no site is set.
    bool absent = true;
    // Set when both angles read and all three are in range; a missing elevation is 0 m.
    std::optional<ObservingSite> site;
    // Why a site that is there is not used, naming the key ("Latitude « 95 » hors de -90..90").
    QString problem;
};
SiteReading readSite(const QString& latitude, const QString& longitude, const QString& elevation);

// One decimal number: optional sign, digits with at most one '.' or ',' among or before
// them; nothing else (no exponent, no blank inside, no thousands mark).
std::optional<double> readDecimal(const QString& text);

// The keys' texts for a site, with a dot, as short as keeps a tenth of an arcsecond.
QString latitudeText(const ObservingSite& site);
QString longitudeText(const ObservingSite& site);
QString elevationText(const ObservingSite& site);

// The answer to "w" without its '#': degrees, minutes, seconds and a south (west) flag for
// latitude, then the same for longitude. Nothing when it is no place on Earth.
std::optional<ObservingSite> siteFromLocationReply(const QByteArray& eightBytes);

} // namespace caelidor

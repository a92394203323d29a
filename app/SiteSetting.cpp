/*
 * Turns the site's three texts into checked numbers and back, and decodes the hand control's
 * eight-byte location. readSite takes the keys in order and stops at the first that fails, so a
 * reading ends as absent, as a site, or as one problem text. The text functions share one
 * formatter, whose output readDecimal accepts again.
 */
#include "app/SiteSetting.h"

#include <QRegularExpression>

#include <cmath>

namespace caelidor {

std::optional<double> readDecimal(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^[+-]?([0-9]+([.,][0-9]*)?|[.,][0-9]+)$"));
    if (!form.match(text).hasMatch()) return std::nullopt;
    QString dotted = text;
    dotted.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = dotted.toDouble(&ok);
    // A long enough run of digits fits the pattern and still overflows a double.
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

SiteReading readSite(const QString& latitude, const QString& longitude, const QString& elevation) {
    SiteReading r;
    r.absent = latitude.isEmpty() && longitude.isEmpty() && elevation.isEmpty();
    if (r.absent) return r;
    struct Key {
        const char* name;
        const QString& text;
        double low, high;
        bool needed;
        double value = 0;
    } keys[] = {{"Latitude", latitude, -90, 90, true},
                {"Longitude", longitude, -180, 180, true},
                {"Elevation", elevation, kLowestElevationM, kHighestElevationM, false}};
    for (Key& k : keys) {
        const QString name = QLatin1String(k.name);
        if (k.text.isEmpty()) {
            // Only the elevation gets past here when empty, and it keeps the value 0.
            if (!k.needed) continue;
            r.problem = QStringLiteral("%1 manque").arg(name);
            return r;
        }
        const std::optional<double> v = readDecimal(k.text);
        if (!v) {
            r.problem = QStringLiteral("%1 « %2 » n'est pas un nombre").arg(name, k.text);
            return r;
        }
        // Both limits are themselves allowed: 90 passes, 90.1 does not.
        if (*v < k.low || *v > k.high) {
            r.problem = QStringLiteral("%1 « %2 » hors de %3..%4")
                            .arg(name, k.text, QString::number(k.low), QString::number(k.high));
            return r;
        }
        k.value = *v;
    }
    r.site = ObservingSite{keys[0].value, keys[1].value, keys[2].value};
    return r;
}

namespace {
// 1e-5 degree is 0.036 arcsecond; a metre is finer than any site needs.
QString fixed(double value, int decimals) {
    QString text = QString::number(value, 'f', decimals);
    // Zeros are cut only behind a decimal point, so a whole number such as "100" could not shrink
    // to "1". 48.85660 becomes "48.8566" and 35.0 becomes "35".
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    }
    // A tiny negative angle such as -0.000001 rounds to "-0.00000" and is cut down to "-0".
    return text == QStringLiteral("-0") ? QStringLiteral("0") : text;
}
} // namespace

QString latitudeText(const ObservingSite& site) {
    return fixed(site.latitudeDeg, 5);
}
QString longitudeText(const ObservingSite& site) {
    return fixed(site.longitudeDeg, 5);
}
QString elevationText(const ObservingSite& site) {
    return fixed(site.elevationM, 1);
}

std::optional<ObservingSite> siteFromLocationReply(const QByteArray& eightBytes) {
    if (eightBytes.size() != 8) return std::nullopt;
    auto angle = [&](int i, double limit) -> std::optional<double> {
        // Plain char may be signed: without the cast a longitude of 151 degrees would read as
        // -105.
        const auto byte = [&](int k) { return static_cast<unsigned char>(eightBytes[i + k]); };
        if (byte(1) > 59 || byte(2) > 59 || byte(3) > 1) return std::nullopt;
        const double a = byte(0) + byte(1) / 60.0 + byte(2) / 3600.0;
        // Tested on the whole angle, so 90 degrees 0 minutes 1 second is refused although each
        // byte is in range. The bytes 48, 51, 24, 0 give 48 + 0.85 + 0.00667 = 48.85667.
        if (a > limit) return std::nullopt;
        return byte(3) ? -a : a;
    };
    const auto latitude = angle(0, 90);
    const auto longitude = angle(4, 180);
    if (!latitude || !longitude) return std::nullopt;
    return ObservingSite{*latitude, *longitude, 0};
}

} // namespace caelidor

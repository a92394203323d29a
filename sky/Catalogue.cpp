/*
 * Reads the sky catalogue from tab-separated text into objects held in memory, and gives each kind
 * of object its French label. Parsing is all or nothing: the first malformed line ends it with a
 * line number and a reason, and no partial catalogue is returned. Objects of the solar system keep
 * only which body they are, to be computed for an instant later, while the others keep catalogue
 * coordinates. The built-in catalogue goes through the same parser once, on first use, and an
 * empty catalogue stands in for it if the resource can't be read.
 */
#include "sky/Catalogue.h"

#include <QFile>
#include <QList>
#include <QtGlobal>

#include <array>
#include <string_view>
#include <utility>

namespace caelidor::sky {

namespace {

// One row of the table that parse searches. The body is set only for the Sun, the Moon and the
// planets, and its presence is what makes parse skip the coordinate columns.
struct KindCode {
    std::string_view code;
    ObjectKind kind;
    std::optional<Body> body;
};

// The data file's first column.
constexpr std::array<KindCode, 21> KindCodes{{
    {"star", ObjectKind::Star, std::nullopt},
    {"double", ObjectKind::DoubleStar, std::nullopt},
    {"galaxy", ObjectKind::Galaxy, std::nullopt},
    {"galaxies", ObjectKind::GalaxyGroup, std::nullopt},
    {"globular", ObjectKind::GlobularCluster, std::nullopt},
    {"open", ObjectKind::OpenCluster, std::nullopt},
    {"cluster+nebula", ObjectKind::ClusterWithNebula, std::nullopt},
    {"nebula", ObjectKind::Nebula, std::nullopt},
    {"planetary", ObjectKind::PlanetaryNebula, std::nullopt},
    {"snr", ObjectKind::SupernovaRemnant, std::nullopt},
    {"asterism", ObjectKind::Asterism, std::nullopt},
    {"other", ObjectKind::Other, std::nullopt},
    {"sun", ObjectKind::Sun, Body::Sun},
    {"moon", ObjectKind::Moon, Body::Moon},
    {"mercury", ObjectKind::Planet, Body::Mercury},
    {"venus", ObjectKind::Planet, Body::Venus},
    {"mars", ObjectKind::Planet, Body::Mars},
    {"jupiter", ObjectKind::Planet, Body::Jupiter},
    {"saturn", ObjectKind::Planet, Body::Saturn},
    {"uranus", ObjectKind::Planet, Body::Uranus},
    {"neptune", ObjectKind::Planet, Body::Neptune},
}};

constexpr int ColumnCount = 9; // kind, ra, dec, pmra*, pmdec, parallax, rv, magnitude, names

// An empty field is a valid zero, which suits the motion, parallax and velocity columns. Where
// empty must mean something else, as for the magnitude and the place, parse tests for it first.
bool readNumber(QByteArrayView field, double* value) {
    if (field.isEmpty()) {
        *value = 0;
        return true;
    }
    bool ok = false;
    *value = field.toDouble(&ok);
    return ok;
}

} // namespace

// The switch has no default, so a compiler can warn when a new kind has no label. The empty string
// after it is reached only by a value outside the enumeration.
QString kindText(ObjectKind kind) {
    switch (kind) {
    case ObjectKind::Star: return QStringLiteral("Étoile");
    case ObjectKind::DoubleStar: return QStringLiteral("Étoile double");
    case ObjectKind::Galaxy: return QStringLiteral("Galaxie");
    case ObjectKind::GalaxyGroup: return QStringLiteral("Groupe de galaxies");
    case ObjectKind::GlobularCluster: return QStringLiteral("Amas globulaire");
    case ObjectKind::OpenCluster: return QStringLiteral("Amas ouvert");
    case ObjectKind::ClusterWithNebula: return QStringLiteral("Amas et nébuleuse");
    case ObjectKind::Nebula: return QStringLiteral("Nébuleuse");
    case ObjectKind::PlanetaryNebula: return QStringLiteral("Nébuleuse planétaire");
    case ObjectKind::SupernovaRemnant: return QStringLiteral("Rémanent de supernova");
    case ObjectKind::Asterism: return QStringLiteral("Astérisme");
    case ObjectKind::Other: return QStringLiteral("Autre");
    case ObjectKind::Planet: return QStringLiteral("Planète");
    case ObjectKind::Moon: return QStringLiteral("Satellite naturel");
    case ObjectKind::Sun: return QStringLiteral("Étoile (Soleil)");
    }
    return QString();
}

std::optional<Catalogue> Catalogue::parse(QByteArrayView data, QString* error) {
    Catalogue catalogue;
    int lineNumber = 0;
    // Gives the caller its line number, which counts blank and comment lines too and so matches
    // what a text editor shows. The error pointer may be null.
    auto fail = [&](const char* reason) -> std::optional<Catalogue> {
        if (error) *error = QStringLiteral("line %1: %2").arg(lineNumber).arg(QLatin1String(reason));
        return std::nullopt;
    };
    qsizetype from = 0;
    while (from < data.size()) {
        qsizetype to = data.indexOf('\n', from);
        // The last line needs no line break. If there is one, from lands on data.size() and the
        // loop ends without an extra empty line.
        if (to < 0) to = data.size();
        QByteArrayView line = data.sliced(from, to - from);
        from = to + 1;
        ++lineNumber;
        // Accepts files with Windows line ends; the carriage return would otherwise stick to the
        // last name.
        if (line.endsWith('\r')) line.chop(1);
        if (line.isEmpty() || line.startsWith('#')) continue;

        // Views into the caller's data, not copies, so they are good only while that data lives.
        // What the object keeps is converted below.
        std::array<QByteArrayView, ColumnCount> fields;
        qsizetype start = 0;
        for (int column = 0; column < ColumnCount; ++column) {
            // The first eight columns end at a tab, the ninth at the end of the line. A line needs
            // exactly eight tabs: with seven, the search for the eighth column's end fails, and
            // with nine, the extra tab is left inside the names and caught after the loop.
            qsizetype tab = column + 1 < ColumnCount ? line.indexOf('\t', start) : line.size();
            if (tab < 0) return fail("too few columns");
            fields[column] = line.sliced(start, tab - start);
            start = tab + 1;
        }
        if (fields[ColumnCount - 1].contains('\t')) return fail("too many columns");

        const std::string_view code(fields[0].data(), static_cast<std::size_t>(fields[0].size()));
        const KindCode* kind = nullptr;
        for (const KindCode& known : KindCodes)
            if (known.code == code) kind = &known;
        if (!kind) return fail("unknown kind");

        SkyObject object;
        object.kind = kind->kind;
        const QString names = QString::fromUtf8(fields[8]);
        // Names are separated by bars and empty ones dropped: "M 42||NGC 1976" gives two.
        object.names = names.split(QLatin1Char('|'), Qt::SkipEmptyParts);
        // SkyObject::name() takes the front of the list without checking, so an object must have
        // at least one name.
        if (object.names.isEmpty()) return fail("no name");
        double magnitude = 0;
        // An empty field leaves the object's NaN in place, meaning unknown. Passed to readNumber
        // it would become 0, the magnitude of a very bright star.
        if (!fields[7].isEmpty()) {
            if (!readNumber(fields[7], &magnitude)) return fail("unreadable magnitude");
            object.magnitude = static_cast<float>(magnitude);
        }
        // For a body the columns from ra to rv are neither used nor checked.
        if (kind->body) {
            object.where = *kind->body;
        } else {
            CatalogPlace place;
            // Tested here because readNumber would turn an empty coordinate into 0 and quietly
            // place the object at the origin.
            if (fields[1].isEmpty() || fields[2].isEmpty()) return fail("no place");
            if (!readNumber(fields[1], &place.rightAscensionDegrees) ||
                !readNumber(fields[2], &place.declinationDegrees) ||
                !readNumber(fields[3], &place.properMotionRaCosDecMasPerYear) ||
                !readNumber(fields[4], &place.properMotionDecMasPerYear) ||
                !readNumber(fields[5], &place.parallaxMas) ||
                !readNumber(fields[6], &place.radialVelocityKmPerSecond))
                return fail("unreadable number");
            // Right ascension covers 0 up to but not including 360, so each direction has one
            // spelling; both poles, at -90 and 90, are allowed.
            if (place.rightAscensionDegrees < 0 || place.rightAscensionDegrees >= 360 ||
                std::fabs(place.declinationDegrees) > 90)
                return fail("place out of range");
            object.where = place;
        }
        catalogue.objects_.push_back(std::move(object));
    }
    return catalogue;
}

const Catalogue& Catalogue::builtIn() {
    // The lambda runs once, when the first caller arrives, and other threads wait for it to
    // finish. A failure is remembered too: the empty catalogue stays for the life of the program.
    static const Catalogue catalogue = [] {
        QFile file(QStringLiteral(":/sky/sky-catalogue.tsv"));
        if (!file.open(QIODevice::ReadOnly)) {
            qCritical("The built-in sky catalogue is missing");
            return Catalogue{};
        }
        QString error;
        // The bytes from readAll live until the end of this statement, which is enough, as the
        // parsed objects own their strings.
        std::optional<Catalogue> parsed = parse(file.readAll(), &error);
        if (!parsed) {
            qCritical("The built-in sky catalogue is unreadable: %s", qUtf8Printable(error));
            return Catalogue{};
        }
        return std::move(*parsed);
    }();
    return catalogue;
}

} // namespace caelidor::sky

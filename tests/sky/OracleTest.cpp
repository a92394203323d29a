// Our counts against those python3-ephem's places give (ephem_oracle.py writes them).
#include "sky/Catalogue.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

namespace caelidor::sky {
namespace {

// Stays null unless main is given an argument, and the test then skips. It points into argv, so
// nothing here owns or frees it.
const char* expectedPath = nullptr; // the first argument

// ephem's theories and ours part by this much at most (counts of 19.8").
int tolerance(const std::string& kind) {
    if (kind == "star" || kind == "deep-sky") return 1;
    if (kind == "sun-moon-inner") return 2; // the Sun, the Moon, Mercury, Venus, Mars
    // 66" is 3.3 counts of 19.8", hence 4. A kind not named above also lands here, so a new or
    // misspelt kind gets the widest tolerance and no error.
    return 4;                               // Jupiter to Neptune: eraPlan94's 66" for Saturn
}

// Gives the shorter way round the circle, so the result is at most 32768. Counts 65535 and 1
// differ by 65534 directly but by 2 across the zero, and without the second term two neighbours
// there would fail every tolerance.
int countDifference(TelescopeAngle a, TelescopeAngle b) {
    const int d = std::abs(int(a) - int(b));
    return std::min(d, 65536 - d);
}

// Gives the first object that lists exactly this name, or null. The pointer is into the built-in
// catalogue's own list, so the caller must not delete it.
const SkyObject* byName(const QString& name) {
    for (const SkyObject& object : Catalogue::builtIn().objects())
        if (object.names.contains(name)) return &object;
    return nullptr;
}

TEST(Oracle, CountsEqualEphemsWithinTheirKindsTolerance) {
    if (!expectedPath) GTEST_SKIP() << "no file of ephem's places given";
    QFile file(QString::fromLocal8Bit(expectedPath));
    if (!file.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "no ephem places at " << expectedPath
                     << " (sky_oracle_expected writes them; /usr/bin/python3 or python3-ephem missing?)";
    // Only feeds the summary printed at the end; the EXPECT lines decide whether the test passes.
    struct Worst {
        int equatorial = 0, horizontal = 0, rows = 0, horizontalRows = 0;
        std::string where;
    };
    std::map<std::string, Worst> worst;
    int rows = 0;
    while (!file.atEnd()) {
        // trimmed() drops the line's end but also tabs at either end, so the first and last
        // columns must never be empty: the split would then give fewer than 12 fields.
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        // The columns are the site's name, latitude, longitude and elevation, the UTC time, the
        // object, its kind, ephem's right ascension and declination, its azimuth and altitude
        // (both may be empty), and the altitude as text. Empty columns inside the line survive the
        // split, so the indices hold for each row.
        const QStringList f = line.split(QLatin1Char('\t'));
        // This must come before the first f[...]. A malformed row ends the test here, while a
        // difference in counts below only records a failure, so one run shows the differences of
        // all rows.
        ASSERT_EQ(f.size(), 12) << line.toStdString();
        const Site site{f[1].toDouble(), f[2].toDouble(), f[3].toDouble()};
        const std::optional<UtcTime> time = parseUtcText(f[4]);
        ASSERT_TRUE(time) << line.toStdString();
        const SkyObject* object = byName(f[5]);
        ASSERT_TRUE(object) << "not in the catalogue: " << f[5].toStdString();
        const std::optional<SkyAt> sky = SkyAt::from(site, *time);
        ASSERT_TRUE(sky);
        const std::string kind = f[6].toStdString();
        const std::string where = (f[5] + QStringLiteral(" from ") + f[0] + QStringLiteral(" at ") + f[4]).toStdString();
        Worst& w = worst[kind];
        ++rows;
        ++w.rows;

        const EquatorialCounts ours = toCounts(apparentPlace(*sky, *object));
        const EquatorialCounts theirs{static_cast<TelescopeAngle>(f[7].toInt()),
                                      static_cast<TelescopeAngle>(f[8].toInt())};
        const int raDifference = countDifference(ours.rightAscension, theirs.rightAscension);
        const int decDifference = countDifference(ours.declination, theirs.declination);
        const int equatorial = std::max(raDifference, decDifference);
        // Near a pole a count of right ascension is a fraction of a count on the sky
        // (0.2" for Polaris), less than the diurnal aberration ephem leaves out: there the
        // tolerance is the same arc on the sky.
        const double cosDec = std::cos(apparentFromCounts(theirs).declinationDegrees * M_PI / 180);
        // The cast drops the fraction: with a cosine of 0.3, a star's tolerance of 1 becomes 3
        // counts. Declination is not widened, as its count is the same arc everywhere.
        const int raTolerance = std::max(tolerance(kind), static_cast<int>(tolerance(kind) / cosDec));
        EXPECT_LE(decDifference, tolerance(kind))
            << "R " << where << ": ours " << ours.declination << ", ephem's " << theirs.declination;
        EXPECT_LE(raDifference, raTolerance) << "R " << where << ": ours " << ours.rightAscension
                                               << " " << ours.declination << ", ephem's "
                                               << theirs.rightAscension << " " << theirs.declination;
        // The raw counts are kept, without the widening near a pole, so the R printed for stars
        // may exceed their tolerance in a run that passes. Of equal differences the first row is
        // named.
        if (equatorial > w.equatorial) {
            w.equatorial = equatorial;
            w.where = where;
        }
        if (f[9].isEmpty()) continue; // below 10 deg: no "B"
        ++w.horizontalRows;
        const HorizontalCounts observed = toCounts(*observedPlace(*sky, *object));
        const HorizontalCounts expected{static_cast<TelescopeAngle>(f[9].toInt()),
                                        static_cast<TelescopeAngle>(f[10].toInt())};
        // Azimuth gets no widening here, unlike right ascension: both angles are held to the plain
        // tolerance of the kind.
        const int horizontal = std::max(countDifference(observed.azimuth, expected.azimuth),
                                        countDifference(observed.altitude, expected.altitude));
        EXPECT_LE(horizontal, tolerance(kind)) << "B " << where << " (altitude " << f[11].toStdString()
                                               << "): ours " << observed.azimuth << " " << observed.altitude
                                               << ", ephem's " << expected.azimuth << " " << expected.altitude;
        w.horizontal = std::max(w.horizontal, horizontal);
    }
    // An empty or cut-off file would run few comparisons or none and so pass; this makes it fail.
    EXPECT_GT(rows, 400);
    for (const auto& [kind, w] : worst)
        std::printf("worst difference, %s: R %d, B %d counts (%d places, %d above 10 deg; R's worst %s)\n",
                    kind.c_str(), w.equatorial, w.horizontal, w.rows, w.horizontalRows, w.where.c_str());
}

} // namespace
} // namespace caelidor::sky

int main(int argc, char** argv) {
    // Must run before argv is read: GoogleTest takes its own flags out of argc and argv, so that
    // argv[1] is the path even when a --gtest_filter stood before it.
    testing::InitGoogleTest(&argc, argv);
    if (argc > 1) caelidor::sky::expectedPath = argv[1];
    return RUN_ALL_TESTS();
}

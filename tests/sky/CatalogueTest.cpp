/*
 * Checks the catalogue in two ways: the built-in one by counts and a few known objects, the text
 * parser by short hand-written lines. The built-in tests walk the objects and sort them by their
 * names and by what their place holds, either a body or fixed coordinates. The parser tests feed
 * tab-separated text and look at the objects that come out, or at the error text when a line is
 * refused.
 */
#include "sky/Catalogue.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <map>
#include <set>

namespace caelidor::sky {
namespace {

// Scans in order and gives the first object with exactly this name among its names, or nullptr, so
// callers assert before they dereference.
const SkyObject* named(const Catalogue& catalogue, const QString& name) {
    for (const SkyObject& object : catalogue.objects())
        if (object.names.contains(name)) return &object;
    return nullptr;
}

TEST(BuiltInCatalogue, HoldsEveryMessierObjectOnce) {
    const Catalogue& catalogue = Catalogue::builtIn();
    std::map<int, int> messier;
    // Anchored at both ends, so "M 31" counts but a longer name that merely starts that way does
    // not.
    static const QRegularExpression form(QStringLiteral("^M (\\d+)$"));
    for (const SkyObject& object : catalogue.objects())
        for (const QString& name : object.names) {
            const QRegularExpressionMatch m = form.match(name);
            if (m.hasMatch()) ++messier[m.captured(1).toInt()];
        }
    // The size has to be checked before the loop: messier[number] inserts a missing key with 0 and
    // would hide a gap in the count.
    EXPECT_EQ(messier.size(), 110u);
    for (int number = 1; number <= 110; ++number) EXPECT_EQ(messier[number], 1) << "M " << number;
    // OpenNGC keeps M 102 as an alias of NGC 5866.
    const SkyObject* m102 = named(catalogue, QStringLiteral("M 102"));
    ASSERT_TRUE(m102);
    EXPECT_TRUE(m102->names.contains(QStringLiteral("NGC 5866")));
}

TEST(BuiltInCatalogue, HoldsOpenNgcStarsPlanetsTheMoonAndTheSun) {
    const Catalogue& catalogue = Catalogue::builtIn();
    std::size_t openNgc = 0, namedStarsWithMotion = 0;
    std::set<Body> bodies;
    static const QRegularExpression designation(QStringLiteral("^(NGC|IC) \\d"));
    for (const SkyObject& object : catalogue.objects()) {
        // A body has no coordinates; without the continue, std::get<CatalogPlace> below would
        // throw for it.
        if (const Body* body = std::get_if<Body>(&object.where)) {
            bodies.insert(*body);
            continue;
        }
        const auto& place = std::get<CatalogPlace>(object.where);
        if (object.kind == ObjectKind::Star && place.properMotionDecMasPerYear != 0) ++namedStarsWithMotion;
        bool isOpenNgc = false;
        // The flag gathers over all names, so an object with both an NGC and an IC number adds one
        // to the count, not two.
        for (const QString& name : object.names) isOpenNgc |= designation.match(name).hasMatch();
        // M 40 and M 45 are OpenNGC's rows without an NGC or IC number.
        isOpenNgc |= object.names.contains(QStringLiteral("M 40")) || object.names.contains(QStringLiteral("M 45"));
        if (isOpenNgc) ++openNgc;
    }
    EXPECT_EQ(openNgc, 13960u);
    EXPECT_GE(namedStarsWithMotion, 100u);
    // A set holds distinct bodies, so this does not notice one listed twice.
    EXPECT_EQ(bodies.size(), 9u);
    const SkyObject* saturn = named(catalogue, QStringLiteral("Saturne"));
    ASSERT_TRUE(saturn);
    EXPECT_EQ(std::get<Body>(saturn->where), Body::Saturn);
    EXPECT_EQ(saturn->kind, ObjectKind::Planet);
    // Vega: Hipparcos's J2000.0 place, 279.23473479 +38.78368896, and its proper motion.
    const SkyObject* vega = named(catalogue, QStringLiteral("Véga"));
    ASSERT_TRUE(vega);
    const auto& place = std::get<CatalogPlace>(vega->where);
    // The tolerance is a tenth of an arcsecond, written in degrees.
    EXPECT_NEAR(place.rightAscensionDegrees, 279.23473479, 0.1 / 3600);
    EXPECT_NEAR(place.declinationDegrees, 38.78368896, 0.1 / 3600);
    EXPECT_NEAR(place.properMotionRaCosDecMasPerYear, 201.0, 1.0);
    EXPECT_NEAR(place.properMotionDecMasPerYear, 287.5, 1.0);
}

struct ParseCase {
    const char* text;
    bool ok;
    const char* reason;
};

class CatalogueParseTest : public ::testing::TestWithParam<ParseCase> {};

// Runs the accepted rows too; the reason is a part of the message and is looked at only for
// refused ones.
TEST_P(CatalogueParseTest, RefusesAMalformedLine) {
    const ParseCase& c = GetParam();
    QString error;
    const std::optional<Catalogue> parsed = Catalogue::parse(QByteArrayView(c.text), &error);
    EXPECT_EQ(parsed.has_value(), c.ok) << c.text;
    if (!c.ok) {
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
    }
}

// A full line has nine columns, so eight tabs: the "too few" row has seven, the "too many" row
// nine. Right ascension 360 is refused, as the range stops short of a full turn, and "1O" ends in
// a letter.
INSTANTIATE_TEST_SUITE_P(
    Lines, CatalogueParseTest,
    ::testing::Values(
        ParseCase{"# comment\n\nstar\t10\t-20\t1\t2\t3\t4\t5.5\tA|B\n", true, ""},
        ParseCase{"moon\t\t\t\t\t\t\t\tLune\r\n", true, ""},
        ParseCase{"star\t10\t-20\t\t\t\t\t\t|\n", false, "line 1: no name"},
        ParseCase{"star\t10\t-20\t\t\t\t\tA\n", false, "too few columns"},
        ParseCase{"star\t10\t-20\t\t\t\t\t\tA\tB\n", false, "too many columns"},
        ParseCase{"comet\t10\t-20\t\t\t\t\t\tA\n", false, "unknown kind"},
        ParseCase{"galaxy\t\t-20\t\t\t\t\t\tA\n", false, "no place"},
        ParseCase{"galaxy\t360\t-20\t\t\t\t\t\tA\n", false, "out of range"},
        ParseCase{"galaxy\t10\t-90.5\t\t\t\t\t\tA\n", false, "out of range"},
        ParseCase{"galaxy\t1O\t-20\t\t\t\t\t\tA\n", false, "unreadable number"},
        ParseCase{"star\t10\t-20\t\t\t\t\t\tA\ngalaxy\t10\t-20\t\t\t\t\tx\tB\n", false,
                  "line 2: unreadable magnitude"}));

// The numbers in the star's line all differ, so two swapped columns would show.
TEST(CatalogueParse, ReadsEveryColumn) {
    const std::optional<Catalogue> parsed =
        Catalogue::parse("star\t279.5\t-38.25\t201\t287.5\t128\t-13.9\t0.03\tVéga|Vega\n"
                         "saturn\t\t\t\t\t\t\t\tSaturne|Saturn\n");
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 2u);
    const SkyObject& vega = (*parsed)[0];
    EXPECT_EQ(vega.name(), QStringLiteral("Véga"));
    EXPECT_EQ(vega.names, (QStringList{QStringLiteral("Véga"), QStringLiteral("Vega")}));
    EXPECT_FLOAT_EQ(vega.magnitude, 0.03f);
    const auto& place = std::get<CatalogPlace>(vega.where);
    EXPECT_DOUBLE_EQ(place.rightAscensionDegrees, 279.5);
    EXPECT_DOUBLE_EQ(place.declinationDegrees, -38.25);
    EXPECT_DOUBLE_EQ(place.properMotionRaCosDecMasPerYear, 201);
    EXPECT_DOUBLE_EQ(place.properMotionDecMasPerYear, 287.5);
    EXPECT_DOUBLE_EQ(place.parallaxMas, 128);
    EXPECT_DOUBLE_EQ(place.radialVelocityKmPerSecond, -13.9);
    const SkyObject& saturn = (*parsed)[1];
    // An empty magnitude column must read as none rather than 0, which is a real brightness close
    // to the 0.03 above.
    EXPECT_FALSE(saturn.hasMagnitude());
    EXPECT_EQ(std::get<Body>(saturn.where), Body::Saturn);
}

} // namespace
} // namespace caelidor::sky

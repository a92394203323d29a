/*
 * Checks the catalogue's text search: how names and queries are folded, what counts as a match,
 * how hits are ordered, and what an empty query lists. Hits carry an object's index in the
 * catalogue, and SkyNow::observed is read with that same index, so the two must stay in step. One
 * fixture sets seven objects and their altitudes by hand to test each ordering rule; the other
 * searches the built-in catalogue under a sky computed for a fixed place and time.
 */
#include "sky/Search.h"

#include <gtest/gtest.h>

namespace caelidor::sky {
namespace {

TEST(Fold, CaseAccentsSpacesAndPunctuation) {
    EXPECT_EQ(CatalogueSearch::fold(u"Nébuleuse d'Orion"), QStringLiteral("nebuleusedorion"));
    EXPECT_EQ(CatalogueSearch::fold(u"  M 42 "), QStringLiteral("m42"));
    EXPECT_EQ(CatalogueSearch::fold(u"ÉTOILE Polaire"), QStringLiteral("etoilepolaire"));
    // Œ must become the two letters oe. Unicode gives it no decomposition, so stripping accents
    // alone would leave it as it is.
    EXPECT_EQ(CatalogueSearch::fold(u"Galaxie de l'Œil noir"), QStringLiteral("galaxiedeloeilnoir"));
    EXPECT_EQ(CatalogueSearch::fold(u"Altaïr"), QStringLiteral("altair"));
    // Text with no letters or digits folds to nothing.
    EXPECT_EQ(CatalogueSearch::fold(u" '-. "), QString());
}

// A small catalogue whose altitudes are set by hand: the ordering rules one by one.
class SearchOrderTest : public ::testing::Test {
protected:
    // The eighth column is the magnitude, empty for object 3, and the last holds the names, parted
    // by a bar. The numbers in the comments are the indices the tests expect, so a row added
    // anywhere but at the end shifts them, and the altitudes below need one more entry.
    SearchOrderTest()
        : catalogue(*Catalogue::parse("galaxy\t1\t0\t\t\t\t\t5\tAlpha Orion\n"     // 0 up
                                      "galaxy\t2\t0\t\t\t\t\t9\tOrion\n"           // 1 down
                                      "galaxy\t3\t0\t\t\t\t\t2\tOrionis Cloud\n"   // 2 down
                                      "galaxy\t4\t0\t\t\t\t\t\tBig Orion\n"        // 3 up
                                      "galaxy\t5\t0\t\t\t\t\t4\tOrion Nebula\n"    // 4 up
                                      "galaxy\t6\t0\t\t\t\t\t4\tNebula|Orion B\n"  // 5 up
                                      "galaxy\t7\t0\t\t\t\t\t1\tVéga\n")),         // 6 down
          search(catalogue) {
        // One altitude for each row, in the rows' order. The values -0.01 and 0.01 pin the horizon
        // at zero: object 2 is just down, object 5 just up.
        for (const double altitude : {30.0, -5.0, -0.01, 60.0, 10.0, 0.01, -40.0})
            now.observed.push_back(ObservedPlace{0, altitude});
    }

    // Reduces the hits to their indices, in order. The default limit is far above the seven
    // objects, so it cuts nothing.
    std::vector<std::size_t> found(const char16_t* query, std::size_t limit = 100) const {
        std::vector<std::size_t> objects;
        for (const SearchHit& hit : search.find(QStringView(query), now, limit)) objects.push_back(hit.object);
        return objects;
    }

    // Must stay declared before search: members are initialised in the order of declaration, and
    // search is built from the catalogue.
    Catalogue catalogue;
    CatalogueSearch search;
    SkyNow now;
};

TEST_F(SearchOrderTest, WholeNameFirstThenUpBeforeDownThenBrighterNoMagnitudeLast) {
    // "Orion" whole (down) first; then up: 4 and 5 (mag 4, catalogue order), 0 (5), 3 (none);
    // then down: 2.
    EXPECT_EQ(found(u"orion"), (std::vector<std::size_t>{1, 4, 5, 0, 3, 2}));
    // No name is wholly "ori", so object 1 loses its first place and, down and at magnitude 9,
    // falls behind object 2.
    EXPECT_EQ(found(u"ORI"), (std::vector<std::size_t>{4, 5, 0, 3, 2, 1}));
    // The limit cuts after the ordering: taking the first two matches in catalogue order would
    // give 0 and 1.
    EXPECT_EQ(found(u"orion", 2), (std::vector<std::size_t>{1, 4}));
}

TEST_F(SearchOrderTest, OnlyAtTheStartOfAWord) {
    EXPECT_EQ(found(u"rion"), (std::vector<std::size_t>{}));
    EXPECT_EQ(found(u"cloud"), (std::vector<std::size_t>{2}));
    // Objects 4 and 5 are both up at magnitude 4, so catalogue order would put 4 first; only the
    // whole name "Nebula" lifts 5 above it.
    EXPECT_EQ(found(u"nebula"), (std::vector<std::size_t>{5, 4})); // 5's own name is whole
    // A query may run over several words but not over two names: object 5 has both words, in
    // "Nebula" and "Orion B", and is not found.
    EXPECT_EQ(found(u"orion nebula"), (std::vector<std::size_t>{4}));
    // An object that is down is still found by name; being down only moves it back in the order.
    EXPECT_EQ(found(u"vega"), (std::vector<std::size_t>{6}));
    EXPECT_EQ(found(u"zzz"), (std::vector<std::size_t>{}));
}

TEST_F(SearchOrderTest, AnEmptyQueryListsWhatIsUpBrightestFirst) {
    // Here objects that are down are left out altogether: 6 is the brightest of the seven but is
    // missing. Object 3, with no magnitude, comes last.
    const std::vector<std::size_t> expected{4, 5, 0, 3};
    EXPECT_EQ(found(u""), expected);
    EXPECT_EQ(found(u"  "), expected);
    std::vector<std::size_t> up;
    for (const SearchHit& hit : search.upNow(now, 2)) up.push_back(hit.object);
    EXPECT_EQ(up, (std::vector<std::size_t>{4, 5}));
}

TEST_F(SearchOrderTest, WithoutASiteEverythingCountsAsUp) {
    // With observed left empty no altitude can rank the hits, so object 2 moves from last place to
    // just behind the whole name, on its magnitude of 2.
    const SkyNow nowhere;
    std::vector<std::size_t> objects;
    for (const SearchHit& hit : search.find(u"orion", nowhere, 100)) objects.push_back(hit.object);
    EXPECT_EQ(objects, (std::vector<std::size_t>{1, 2, 4, 5, 0, 3}));
}

// The built-in catalogue, Paris, a January evening: M 42, Saturn and the Moon are up.
class BuiltInSearchTest : public ::testing::TestWithParam<std::pair<const char16_t*, const char*>> {
protected:
    // Built once for a whole suite, not for each test. GoogleTest counts the TEST_P cases and the
    // TEST_F below as two suites, so this runs for each of them, and the tear-down must free the
    // first set before the pointers are assigned again.
    static void SetUpTestSuite() {
        const Catalogue& catalogue = Catalogue::builtIn();
        sky = new SkyAt(*SkyAt::from(Site{48.8566, 2.3522, 35}, *parseUtcText(u"2027-01-15T19:00:00")));
        now = new SkyNow(skyNow(catalogue, *sky));
        search = new CatalogueSearch(catalogue);
    }
    static void TearDownTestSuite() {
        delete search;
        delete now;
        delete sky;
    }
    static SkyAt* sky;
    static SkyNow* now;
    static CatalogueSearch* search;
};
SkyAt* BuiltInSearchTest::sky = nullptr;
SkyNow* BuiltInSearchTest::now = nullptr;
CatalogueSearch* BuiltInSearchTest::search = nullptr;

TEST_P(BuiltInSearchTest, TheNamedObjectComesFirst) {
    const auto [query, expected] = GetParam();
    const std::vector<SearchHit> hits = search->find(QStringView(query), *now, 20);
    // Must stop the test here, as front() of an empty vector is undefined.
    ASSERT_FALSE(hits.empty()) << QString::fromUtf16(query).toStdString();
    const SkyObject& first = Catalogue::builtIn()[hits.front().object];
    // The expected name need only be one of the object's names, not the one it is shown by.
    EXPECT_TRUE(first.names.contains(QString::fromUtf8(expected)))
        << QString::fromUtf16(query).toStdString() << " gave " << first.name().toStdString();
}

// Where a query such as "sat" fits several objects, those that are up come first, so a change to
// the time or place in the set-up can change the answers here.
INSTANTIATE_TEST_SUITE_P(
    Queries, BuiltInSearchTest,
    ::testing::Values(std::pair{u"m42", "M 42"}, std::pair{u"M 42", "M 42"},
                      std::pair{u"Messier 42", "M 42"}, std::pair{u"NGC 1976", "M 42"},
                      std::pair{u"orion", "M 42"}, std::pair{u"nébuleuse d'Orion", "M 42"},
                      std::pair{u"NEBULEUSE D ORION", "M 42"}, std::pair{u"sat", "Saturn"},
                      std::pair{u"Saturne", "Saturn"}, std::pair{u"lune", "Moon"},
                      std::pair{u"moon", "Moon"}, std::pair{u"véga", "Vega"},
                      std::pair{u"vega", "Vega"}, std::pair{u"m 102", "NGC 5866"},
                      std::pair{u"oeil de chat", "NGC 6543"}, std::pair{u"soleil", "Sun"}));

TEST_F(BuiltInSearchTest, UpNowIsAboveTheHorizonBrightestFirst) {
    const std::vector<SearchHit> hits = search->upNow(*now, 50);
    ASSERT_EQ(hits.size(), 50u);
    // Lower than any magnitude in the sky, so the first hit passes the comparison. Equal
    // magnitudes pass too.
    float previous = -100;
    for (const SearchHit& hit : hits) {
        const SkyObject& object = Catalogue::builtIn()[hit.object];
        EXPECT_GT(now->observed[hit.object].altitudeDegrees, 0) << object.name().toStdString();
        // Objects without a magnitude sort last, so none may show up among the first 50.
        ASSERT_TRUE(object.hasMagnitude());
        EXPECT_GE(object.magnitude, previous);
        previous = object.magnitude;
    }
    // At 19:00 UTC in January the Sun is down, the Moon and Sirius are up.
    EXPECT_EQ(Catalogue::builtIn()[hits.front().object].kind, ObjectKind::Moon);
}

} // namespace
} // namespace caelidor::sky

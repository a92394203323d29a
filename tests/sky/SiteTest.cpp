/*
 * Checks the limits on an observing site's latitude, longitude and elevation, and the reading of a
 * decimal number typed with a dot or a comma. Both parts are tables: a site with the problem it
 * must be given, and a text with its value or nothing.
 */
#include "sky/Site.h"

#include <gtest/gtest.h>

#include <limits>

namespace caelidor::sky {
namespace {

struct SiteCase {
    Site site;
    SiteProblem problem;
};

class SiteRangeTest : public ::testing::TestWithParam<SiteCase> {};

TEST_P(SiteRangeTest, NamesTheValueOutOfRange) {
    const SiteCase& c = GetParam();
    EXPECT_EQ(checkSite(c.site), c.problem);
    // validSite must agree with checkSite: it gives a site exactly when no problem is named.
    EXPECT_EQ(validSite(c.site.latitudeDegrees, c.site.longitudeDegrees, c.site.elevationMetres)
                  .has_value(),
              c.problem == SiteProblem::None);
}

// NaN compares false with everything, so a check written as "below the least or above the
// greatest" would let it pass.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The limits themselves are allowed: 90, 180, 9000 and -500 pass, while 90.001 and -501 do not.
// Each refused row has a single bad value, so the table does not fix which problem is named when
// two are wrong.
INSTANTIATE_TEST_SUITE_P(
    Ranges, SiteRangeTest,
    ::testing::Values(SiteCase{{48.85, 2.35, 35}, SiteProblem::None},
                      SiteCase{{90, 180, 9000}, SiteProblem::None},
                      SiteCase{{-90, -180, -500}, SiteProblem::None},
                      SiteCase{{90.001, 0, 0}, SiteProblem::Latitude},
                      SiteCase{{-91, 0, 0}, SiteProblem::Latitude},
                      SiteCase{{NaN, 0, 0}, SiteProblem::Latitude},
                      SiteCase{{0, 180.5, 0}, SiteProblem::Longitude},
                      SiteCase{{0, -181, 0}, SiteProblem::Longitude},
                      SiteCase{{0, NaN, 0}, SiteProblem::Longitude},
                      SiteCase{{0, 0, 9001}, SiteProblem::Elevation},
                      SiteCase{{0, 0, -501}, SiteProblem::Elevation},
                      SiteCase{{0, 0, NaN}, SiteProblem::Elevation}));

struct DecimalCase {
    const char* text;
    std::optional<double> value;
};

class DecimalTextTest : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(DecimalTextTest, ReadsADotOrACommaAsTheMark) {
    const DecimalCase& c = GetParam();
    const std::optional<double> value = parseDecimalText(QString::fromUtf8(c.text));
    ASSERT_EQ(value.has_value(), c.value.has_value()) << c.text;
    if (value) {
        EXPECT_DOUBLE_EQ(*value, *c.value) << c.text;
    }
}

// Spaces around the number are dropped, but one inside refuses it. A comma is never a thousands
// mark, and a second mark of either sort, an exponent or "nan" is refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, DecimalTextTest,
    ::testing::Values(DecimalCase{"48.8566", 48.8566}, DecimalCase{"48,8566", 48.8566},
                      DecimalCase{" -2.35 ", -2.35}, DecimalCase{"+12", 12.0},
                      DecimalCase{"0", 0.0}, DecimalCase{".5", 0.5}, DecimalCase{"5.", 5.0},
                      DecimalCase{"", std::nullopt}, DecimalCase{"-", std::nullopt},
                      DecimalCase{"1.2.3", std::nullopt}, DecimalCase{"1,2.3", std::nullopt},
                      DecimalCase{"1e3", std::nullopt}, DecimalCase{"12 34", std::nullopt},
                      DecimalCase{"nan", std::nullopt}, DecimalCase{"1 000", std::nullopt},
                      DecimalCase{"--1", std::nullopt}));

} // namespace
} // namespace caelidor::sky

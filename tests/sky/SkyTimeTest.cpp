/*
 * Checks the path from UTC text to the time scales used for the sky: reading and writing the text,
 * the two-part Julian dates and their offsets, and the clock that supplies the present time.
 * UtcTime, milliseconds since 1970, is what links them. The clock is tested with a time source the
 * test moves by hand, so nothing has to wait.
 */
#include "sky/SkyTime.h"

#include <gtest/gtest.h>

#include <cmath>

namespace caelidor::sky {
namespace {

struct UtcCase {
    const char* text;
    std::optional<std::int64_t> milliseconds; // since 1970, from Python's datetime
};

class UtcTextTest : public ::testing::TestWithParam<UtcCase> {};

TEST_P(UtcTextTest, ParsesOnlyTheWholeForm) {
    const UtcCase& c = GetParam();
    const std::optional<UtcTime> parsed = parseUtcText(QString::fromLatin1(c.text));
    ASSERT_EQ(parsed.has_value(), c.milliseconds.has_value()) << c.text;
    if (parsed) {
        EXPECT_EQ(parsed->millisecondsSinceEpoch, *c.milliseconds) << c.text;
    }
}

// The digits after the point are a decimal fraction, not a count of milliseconds: ".7" is 700 ms
// and ".78" is 780. Three digits are the most allowed. A second of 60 is refused, so a leap second
// cannot be written.
INSTANTIATE_TEST_SUITE_P(
    Forms, UtcTextTest,
    ::testing::Values(UtcCase{"2027-06-30T12:34:56.789", 1814358896789},
                      UtcCase{"2027-06-30T12:34:56.78", 1814358896780},
                      UtcCase{"2027-06-30T12:34:56.7", 1814358896700},
                      UtcCase{"2027-06-30T12:34:56", 1814358896000},
                      UtcCase{"2000-02-29T23:59:59.999", 951868799999},
                      UtcCase{"1970-01-01T00:00:00", 0},
                      UtcCase{"2027-02-29T00:00:00", std::nullopt}, // not a leap year
                      UtcCase{"2027-13-01T00:00:00", std::nullopt},
                      UtcCase{"2027-06-30T24:00:00", std::nullopt},
                      UtcCase{"2027-06-30T12:60:00", std::nullopt},
                      UtcCase{"2027-06-30T12:34:60", std::nullopt},
                      UtcCase{"2027-06-30T12:34:56.", std::nullopt},
                      UtcCase{"2027-06-30T12:34:56.7890", std::nullopt},
                      UtcCase{"2027-06-30T12:34:56Z", std::nullopt},
                      UtcCase{"2027-06-30 12:34:56", std::nullopt},
                      UtcCase{" 2027-06-30T12:34:56", std::nullopt},
                      UtcCase{"2027-6-30T12:34:56", std::nullopt},
                      UtcCase{"", std::nullopt}));

TEST(UtcText, WritesThreeDigitsOfFraction) {
    EXPECT_EQ(utcText(UtcTime{1814358896789}), QStringLiteral("2027-06-30T12:34:56.789"));
    EXPECT_EQ(utcText(UtcTime{951868799999}), QStringLiteral("2000-02-29T23:59:59.999"));
    // The fraction is written even when it is zero.
    EXPECT_EQ(utcText(UtcTime{0}), QStringLiteral("1970-01-01T00:00:00.000"));
}

TEST(TimeScales, JulianDatesAndTheOffsetsOfTheTimeScales) {
    // 2027-01-05T00:00 UTC is JD 2461410.5 (ephem.julian_date). TAI - UTC has been 37 s
    // since 2017: TT - UTC = 69.184 s. DUT1 is taken as 0.
    const std::optional<TimeScales> scales = timeScales(*parseUtcText(u"2027-01-05T00:00:00"));
    ASSERT_TRUE(scales);
    // Julian days begin at noon, so midnight ends in .5.
    EXPECT_DOUBLE_EQ(scales->utc1 + scales->utc2, 2461410.5);
    // Like parts are subtracted before anything is added. Near 2461410.5 a double steps by about
    // 40 microseconds, so the difference of two summed dates could not meet the tolerance of 1e-6
    // s. The expected 69.184 is 37 + 32.184.
    const double ttMinusUtc = ((scales->tt1 - scales->utc1) + (scales->tt2 - scales->utc2)) * 86400;
    EXPECT_NEAR(ttMinusUtc, 69.184, 1e-6);
    EXPECT_DOUBLE_EQ(scales->ut11 + scales->ut12, 2461410.5);
    EXPECT_TRUE(scales->dubiousYear); // eraDat's answer for 2027: expected, not an error
}

// The offset is the same as in 2027, so the flag is what tells the two years apart.
TEST(TimeScales, AKnownYearIsNotDubious) {
    const std::optional<TimeScales> scales = timeScales(*parseUtcText(u"2020-03-01T06:00:00"));
    ASSERT_TRUE(scales);
    EXPECT_FALSE(scales->dubiousYear);
    EXPECT_NEAR(((scales->tt1 - scales->utc1) + (scales->tt2 - scales->utc2)) * 86400, 69.184, 1e-6);
}

TEST(SkyClock, AGivenStartRunsOnAtTheSteadyClocksRate) {
    std::int64_t steady = 5000;
    const UtcTime start = *parseUtcText(u"2027-06-30T12:34:56.789");
    // The source is captured by reference, so raising steady below moves the clock. Its value at
    // this point, 5000, becomes the zero: at 6500 the clock reads the start plus 1500 ms, whatever
    // the source counts from.
    const SkyClock clock = SkyClock::startingAt(start, [&] { return steady; });
    EXPECT_TRUE(clock.isGivenStart());
    EXPECT_EQ(clock.now(), start);
    steady += 1500;
    EXPECT_EQ(clock.now().millisecondsSinceEpoch, start.millisecondsSinceEpoch + 1500);
}

TEST(SkyClock, TheSystemsClockIsUtcNow) {
    const SkyClock clock = SkyClock::system();
    EXPECT_FALSE(clock.isGivenStart());
    const auto system = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // The two clocks are read one after the other, so they cannot be expected to agree to the
    // millisecond.
    EXPECT_LT(std::llabs(clock.now().millisecondsSinceEpoch - system), 1000);
}

} // namespace
} // namespace caelidor::sky

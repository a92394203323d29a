/*
 * Checks the conversions between telescope counts and the texts and dial values of the readouts.
 * Going from count to text drops the fraction of a second, with 65536 counts to the turn; going
 * from typed fields to count drops the fraction of a count, with 65535 to the turn. Tables pin
 * chosen values worked out by hand, ReadBackTest feeds readout texts back through typedBack, and
 * the sweep runs the whole 16-bit range through four kinds of readout. Since the two directions
 * divide the turn differently, a round trip is not an identity, and the tests pin how far it may
 * fall short.
 */
#include "coords/Angles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace caelidor {
namespace {

// Degrees (or hours) + minutes/60 + seconds/3600, for expected dial values.
constexpr double sexagesimal(double whole, double minutes, double seconds) {
    return whole + minutes / 60.0 + seconds / 3600.0;
}

// One count with the texts and dial values expected from it; the signed fields serve altitude and
// declination alike. Dial values follow the truncated texts, not the raw count: count 1 spans
// 19.78 seconds of arc, yet its degree dial is 19 / 3600.
struct ReadoutCase {
    const char* name;
    TelescopeAngle count;
    const char* azimuth[3];
    const char* signedSign;
    const char* signedParts[3];
    const char* rightAscension[3];
    double degreeDial;
    // Held in degrees although the texts are in hours: 15 degrees to the hour, so 6 h gives 90.
    double hourDial;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// ReadoutCase. Without it a failing case is printed as the raw bytes of the struct.
void PrintTo(const ReadoutCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadoutTest : public testing::TestWithParam<ReadoutCase> {};

// Taking the array by reference makes the compiler insist on exactly three parts. Readouts without
// a sign are checked against an empty string; a null pointer must not be passed, since std::string
// cannot be compared with one.
void expectTexts(const AxisReadout& readout, const char* sign, const char* const (&parts)[3]) {
    EXPECT_EQ(readout.sign.toStdString(), sign);
    EXPECT_EQ(readout.whole.toStdString(), parts[0]);
    EXPECT_EQ(readout.minutes.toStdString(), parts[1]);
    EXPECT_EQ(readout.seconds.toStdString(), parts[2]);
}

TEST_P(ReadoutTest, AzimuthTextsAndDial) {
    const ReadoutCase& c = GetParam();
    const AxisReadout readout = azimuthReadout(c.count);
    expectTexts(readout, "", c.azimuth);
    EXPECT_DOUBLE_EQ(readout.dialValue, c.degreeDial);
}

// Only the texts are folded into a sign and a smaller angle; the dial value keeps running round
// the turn. Count 33000 reads -178 43 32 while its dial stays at 181 16 27, about 181.27 degrees.
TEST_P(ReadoutTest, AltitudeAndDeclinationTextsAndUnsignedDial) {
    const ReadoutCase& c = GetParam();
    for (const AxisReadout& readout : {altitudeReadout(c.count), declinationReadout(c.count)}) {
        expectTexts(readout, c.signedSign, c.signedParts);
        EXPECT_DOUBLE_EQ(readout.dialValue, c.degreeDial);
    }
}

TEST_P(ReadoutTest, RightAscensionTextsAndDialInDegrees) {
    const ReadoutCase& c = GetParam();
    const AxisReadout readout = rightAscensionReadout(c.count);
    expectTexts(readout, "", c.rightAscension);
    EXPECT_DOUBLE_EQ(readout.dialValue, c.hourDial);
}

// From a whole part of 181 on, the signed texts are a complement taken field by field: 270 00 00
// becomes 359 - 270, 59 - 0, 59 - 0, so 089 59 59, one second short of a true negation. The sign
// changes between counts 32950 (180 59 59) and 32951 (181 00 18). The case names become test
// names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Counts, ReadoutTest,
    testing::Values(
        ReadoutCase{
            "zero", 0, {"000", "00", "00"}, "+", {"000", "00", "00"}, {"00", "00", "00"}, 0.0, 0.0},
        ReadoutCase{"oneCount",
                    1,
                    {"000", "00", "19"},
                    "+",
                    {"000", "00", "19"},
                    {"00", "00", "01"},
                    sexagesimal(0, 0, 19),
                    sexagesimal(0, 0, 1) * 15},
        ReadoutCase{"count1000",
                    1000,
                    {"005", "29", "35"},
                    "+",
                    {"005", "29", "35"},
                    {"00", "21", "58"},
                    sexagesimal(5, 29, 35),
                    sexagesimal(0, 21, 58) * 15},
        ReadoutCase{"quarterTurn",
                    16384,
                    {"090", "00", "00"},
                    "+",
                    {"090", "00", "00"},
                    {"06", "00", "00"},
                    90.0,
                    90.0},
        ReadoutCase{"halfTurnStaysPositive",
                    32768,
                    {"180", "00", "00"},
                    "+",
                    {"180", "00", "00"},
                    {"12", "00", "00"},
                    180.0,
                    180.0},
        ReadoutCase{"lastPositive180",
                    32950,
                    {"180", "59", "59"},
                    "+",
                    {"180", "59", "59"},
                    {"12", "03", "59"},
                    sexagesimal(180, 59, 59),
                    sexagesimal(12, 3, 59) * 15},
        ReadoutCase{"firstNegative181",
                    33000,
                    {"181", "16", "27"},
                    "-",
                    {"178", "43", "32"},
                    {"12", "05", "05"},
                    sexagesimal(181, 16, 27),
                    sexagesimal(12, 5, 5) * 15},
        ReadoutCase{"threeQuarterTurn",
                    49152,
                    {"270", "00", "00"},
                    "-",
                    {"089", "59", "59"},
                    {"18", "00", "00"},
                    270.0,
                    270.0},
        ReadoutCase{"lastCount",
                    65535,
                    {"359", "59", "40"},
                    "-",
                    {"000", "00", "19"},
                    {"23", "59", "58"},
                    sexagesimal(359, 59, 40),
                    sexagesimal(23, 59, 58) * 15}),
    [](const testing::TestParamInfo<ReadoutCase>& info) { return info.param.name; });

// Tests the split on its own, before any padding or sign. Count 65535 on the hour scale shows
// truncation best: it is 86398.68 seconds of time, which rounding would turn into 23 59 59 instead
// of 23 59 58.
TEST(SplitAngleTest, TruncatesEveryPart) {
    struct Case {
        TelescopeAngle count;
        std::uint16_t scale;
        SplitPosition expected;
    };
    // 1000 counts: 19775.39 s of arc = 5 29 35.39, or 1318.36 s of time = 0 21 58.36.
    const Case cases[] = {{1000, DegreeScale, {5, 29, 35}},
                          {1000, HourScale, {0, 21, 58}},
                          {65535, DegreeScale, {359, 59, 40}},
                          {65535, HourScale, {23, 59, 58}},
                          {0, HourScale, {0, 0, 0}}};
    for (const Case& c : cases) {
        const SplitPosition split = SplitAngle(c.count, c.scale);
        EXPECT_EQ(split.Whole, c.expected.Whole) << c.count << " scale " << c.scale;
        EXPECT_EQ(split.Minutes, c.expected.Minutes) << c.count << " scale " << c.scale;
        EXPECT_EQ(split.Seconds, c.expected.Seconds) << c.count << " scale " << c.scale;
    }
}

// The values sit on both sides of each change in padding, 99 and 100 for degrees, 5 and 10 for the
// rest, and end at 359 and 59, the largest parts a split of one turn can give.
TEST(ZeroFillTest, DegreesThreeDigitsOthersTwo) {
    EXPECT_EQ(degreesText(0).toStdString(), "000");
    EXPECT_EQ(degreesText(5).toStdString(), "005");
    EXPECT_EQ(degreesText(45).toStdString(), "045");
    EXPECT_EQ(degreesText(99).toStdString(), "099");
    EXPECT_EQ(degreesText(100).toStdString(), "100");
    EXPECT_EQ(degreesText(359).toStdString(), "359");
    EXPECT_EQ(twoDigitText(0).toStdString(), "00");
    EXPECT_EQ(twoDigitText(5).toStdString(), "05");
    EXPECT_EQ(twoDigitText(10).toStdString(), "10");
    EXPECT_EQ(twoDigitText(59).toStdString(), "59");
}

struct TypedCase {
    const char* name;
    std::int32_t whole;
    std::int32_t minutes;
    std::int32_t seconds;
    // Passed apart from the whole part because an integer cannot hold minus zero. When set, the
    // fields are replaced by 359 - whole, 59 - minutes and 59 - seconds before the conversion.
    bool negative;
    std::uint16_t scale;
    // Signed and wider than 16 bits, because the result is not wrapped to one turn: the fields 999
    // 99 99 give 182164, and minus 400 degrees gives -7281.
    std::int32_t count;
};

void PrintTo(const TypedCase& c, std::ostream* os) {
    *os << c.name;
}

class TypedToAngleTest : public testing::TestWithParam<TypedCase> {};

TEST_P(TypedToAngleTest, GivesCount) {
    const TypedCase& c = GetParam();
    EXPECT_EQ(TypedToAngle(c.whole, c.minutes, c.seconds, c.negative, c.scale), c.count);
}

// The count is total seconds * 65535 / seconds in a turn, cut toward zero: 90 degrees is 324000 s,
// or 16383.75, so 16383. Minutes and seconds may exceed 59 and carry over: 75 minutes is 4500 s,
// the same 227 as 1 15. Minus zero becomes 359 59 59, 1295999 s, hence 65534. Minus 400 degrees
// becomes -41 59 59, or -144001 s, hence -7281.
INSTANTIATE_TEST_SUITE_P(
    Fields, TypedToAngleTest,
    testing::Values(TypedCase{"deg90", 90, 0, 0, false, DegreeScale, 16383},
                    TypedCase{"deg180", 180, 0, 0, false, DegreeScale, 32767},
                    TypedCase{"deg45", 45, 0, 0, false, DegreeScale, 8191},
                    TypedCase{"deg24IsExact", 24, 0, 0, false, DegreeScale, 4369},
                    TypedCase{"oneDegree", 1, 0, 0, false, DegreeScale, 182},
                    TypedCase{"oneMinute", 0, 1, 0, false, DegreeScale, 3},
                    TypedCase{"oneSecond", 0, 0, 1, false, DegreeScale, 0},
                    TypedCase{"minutesOverflowInto1Deg15", 0, 75, 0, false, DegreeScale, 227},
                    TypedCase{"deg1Min15", 1, 15, 0, false, DegreeScale, 227},
                    TypedCase{"negativeZero", 0, 0, 0, true, DegreeScale, 65534},
                    TypedCase{"negative400", 400, 0, 0, true, DegreeScale, -7281},
                    TypedCase{"hours6", 6, 0, 0, false, HourScale, 16383},
                    TypedCase{"hours12", 12, 0, 0, false, HourScale, 32767},
                    TypedCase{"hours23h59m59s", 23, 59, 59, false, HourScale, 65534},
                    // 3602439 s * 65535 = 236085839865, past 32 bits; quotient 182164.99989...
                    TypedCase{"widestDegreeFields", 999, 99, 99, false, DegreeScale, 182164},
                    // 362439 s * 65535 / 86400 = 274912.498...
                    TypedCase{"widestHourFields", 99, 99, 99, false, HourScale, 274912},
                    // Complement of 999 99 99 is -640 -40 -40: -2306440 s, quotient -116630.05.
                    TypedCase{"negativeWidestFields", 999, 99, 99, true, DegreeScale, -116630},
                    // -356949 s gives -18049.886: toward zero, not -18050.
                    TypedCase{"negativeFieldsTruncateTowardZero", -99, -9, -9, false, DegreeScale,
                              -18049},
                    // -1 s gives -0.0506: 0, not -1.
                    TypedCase{"minusOneSecondIsZero", 0, 0, -1, false, DegreeScale, 0},
                    // -3600 s of time gives -2730.625.
                    TypedCase{"minusOneHour", -1, 0, 0, false, HourScale, -2730}),
    [](const testing::TestParamInfo<TypedCase>& info) { return info.param.name; });

// A whole number of degrees d gives d * 4369 / 24 counts, so only multiples of 24 leave no
// fraction for truncation to hide. The loop ends at 336 degrees, count 61166, the last multiple
// before the full turn.
TEST(TypedToAngleTest, MultiplesOf24DegreesAreExact) {
    // 24 degrees is 65535 / 15 counts exactly; no float rounding may drop one.
    for (int k = 1; k <= 14; ++k)
        EXPECT_EQ(TypedToAngle(24 * k, 0, 0, false, DegreeScale), 4369 * k) << 24 * k << " deg";
}

// The count the readout's texts give when typed back into the entry fields.
std::int32_t typedBack(const AxisReadout& readout, std::uint16_t scale) {
    const std::int32_t count =
        TypedToAngle(readout.whole.toInt(), readout.minutes.toInt(), readout.seconds.toInt(),
                     readout.sign == QLatin1String("-"), scale);
    // The % operator keeps the sign of its left operand, so a turn is added before the second one
    // to land in 0..65535; -7281 would become 58255.
    return ((count % 65536) + 65536) % 65536;
}

// Two losses add up: the readout's dropped fraction of a second, and dividing by 65536 one way but
// multiplying by 65535 the other. Count 16384 reads exactly 90 degrees and comes back as 16383.75,
// cut to 16383; count 65535 reads 1295980 s and comes back as 65533.99, cut to 65533.
TEST(ReadBackTest, ComesBackOneOrTwoCountsLow) {
    EXPECT_EQ(typedBack(azimuthReadout(1000), DegreeScale), 999);
    EXPECT_EQ(typedBack(azimuthReadout(65535), DegreeScale), 65533);
    EXPECT_EQ(typedBack(azimuthReadout(16384), DegreeScale), 16383);
    EXPECT_EQ(typedBack(altitudeReadout(65535), DegreeScale), 65533);
    EXPECT_EQ(typedBack(declinationReadout(33000), DegreeScale), 32999);
}

// QString::toInt gives 0 for text it cannot parse, so a broken text could pass for a zero part in
// the numeric checks. Empty text counts as not digits.
bool isDigits(const QString& text) {
    for (QChar ch : text)
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9')) return false;
    return !text.isEmpty();
}

// Texts as seconds from the start of the turn: the signed kinds' complement undone.
std::int64_t readoutSeconds(const AxisReadout& readout) {
    std::int64_t whole = readout.whole.toInt();
    std::int64_t minutes = readout.minutes.toInt();
    std::int64_t seconds = readout.seconds.toInt();
    if (readout.sign == QLatin1String("-")) {
        whole = 359 - whole;
        minutes = 59 - minutes;
        seconds = 59 - seconds;
    }
    return whole * 3600 + minutes * 60 + seconds;
}

struct SweepKind {
    const char* name;
    AxisReadout (*readout)(TelescopeAngle);
    std::uint16_t scale;
    bool isSigned;
    int wholeDigits;
    // Signed kinds reach 180 on the positive side only; their negative side starts at 359 - 181 =
    // 178 and falls from there.
    int maxWhole;
    // Seconds of arc (or of time) per count.
    double secondsPerCount;
    // Turns the unit of the whole part into dial degrees: 1 for degrees, 15 for hours.
    double dialDegreesPerUnit;
};

TEST(SweepTest, EveryCountOfEveryKind) {
    // The seconds per count are 1296000 / 65536 and 86400 / 65536, that is 10125 / 512 and 675 /
    // 512. Both are exact in a double, so the floor taken below cannot be thrown off by rounding.
    const SweepKind kinds[] = {
        {"azimuth", azimuthReadout, DegreeScale, false, 3, 359, 19.775390625, 1.0},
        {"altitude", altitudeReadout, DegreeScale, true, 3, 180, 19.775390625, 1.0},
        {"rightAscension", rightAscensionReadout, HourScale, false, 2, 23, 1.318359375, 15.0},
        {"declination", declinationReadout, DegreeScale, true, 3, 180, 19.775390625, 1.0},
    };
    for (const SweepKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        int failures = 0;
        // The counter is wider than a count on purpose: a 16-bit one would wrap after 0xFFFF and
        // the loop would not end. Five failures end the sweep of one kind, and the next kind still
        // runs.
        for (std::uint32_t count = 0; count <= 0xFFFF && failures < 5; ++count) {
            const AxisReadout r = kind.readout(static_cast<TelescopeAngle>(count));
            const int whole = r.whole.toInt();
            const int minutes = r.minutes.toInt();
            const int seconds = r.seconds.toInt();
            const std::int64_t total = readoutSeconds(r);
            const std::int32_t back = typedBack(r, kind.scale);
            // Negative from a whole part of 181 on; 180 59 59 still reads positive.
            const bool signOk = kind.isSigned
                                    ? (r.sign == QLatin1String(total >= 181 * 3600 ? "-" : "+"))
                                    : r.sign.isEmpty();
            // The last two conditions let the typed-back count trail by up to two but never lead.
            // A dropped second of time alone can cost 0.76 of a count, and the 65535 scale costs
            // up to almost one more before truncation.
            const bool ok =
                signOk && r.whole.size() == kind.wholeDigits && r.minutes.size() == 2 &&
                r.seconds.size() == 2 && isDigits(r.whole) && isDigits(r.minutes) &&
                isDigits(r.seconds) && whole <= kind.maxWhole && minutes <= 59 && seconds <= 59 &&
                // Readouts drop the fraction of a second: floor(count * seconds per count).
                total == static_cast<std::int64_t>(std::floor(count * kind.secondsPerCount)) &&
                r.dialValue >= 0.0 && r.dialValue < 360.0 &&
                std::abs(r.dialValue - total / 3600.0 * kind.dialDegreesPerUnit) < 1e-9 &&
                back <= static_cast<std::int32_t>(count) &&
                static_cast<std::int32_t>(count) - back <= 2;
            if (!ok) {
                ++failures;
                ADD_FAILURE() << "count " << count << ": '" << r.sign.toStdString() << "' "
                              << r.whole.toStdString() << " " << r.minutes.toStdString() << " "
                              << r.seconds.toStdString() << ", dial " << r.dialValue
                              << ", typed back " << back;
            }
        }
    }
}

} // namespace
} // namespace caelidor

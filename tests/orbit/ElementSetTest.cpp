// Reading two-line element sets: fields against the lines' own digits, check digits,
// and a file with a bad set among good ones.
#include "sky/orbit/ElementSet.h"

#include <gtest/gtest.h>

using namespace caelidor::orbit;

namespace {
// An ISS set with its epoch moved to 2024 January 1 12h UTC, check digits recomputed by hand.
const char* IssName = "ISS (ZARYA)";
// The first 68 columns hold digits summing to 132 and two minus signs counting one each, 134 in
// all, so the check digit in column 69 is 4. Changing a character here means working that digit
// out again, and the tests below patch these lines by index.
const char* IssLine1 = "1 25544U 98067A   24001.50000000  .00016717  00000-0  30059-3 0  9994";
const char* IssLine2 = "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.50377579432254";
} // namespace

TEST(ElementSet, FieldsOfAPublishedSet) {
    ElementSetError error;
    // The last argument is the number that errors give to the first of the two lines. The result
    // must be asserted before the fields are read, because a refused set leaves nothing to
    // dereference.
    const auto set = parseElementSet(IssName, IssLine1, IssLine2, &error, 1);
    ASSERT_TRUE(set) << error.reason;
    EXPECT_EQ(set->name, "ISS (ZARYA)");
    EXPECT_EQ(set->catalogueNumber, 25544);
    EXPECT_EQ(set->classification, 'U');
    EXPECT_EQ(set->internationalDesignator, "98067A");
    // The field 24001.50000000 packs a two-digit year and a day that counts from 1, so 1.5 is noon
    // on January 1, not half a day into January 2.
    EXPECT_EQ(set->epochYear, 2024);
    EXPECT_DOUBLE_EQ(set->epochDay, 1.5);
    // 2024 January 1 12h UTC is JD 2460311.0.
    EXPECT_DOUBLE_EQ(set->epochJdWhole + set->epochJdFraction, 2460311.0);
    EXPECT_DOUBLE_EQ(set->meanMotionDot, 0.00016717);
    EXPECT_DOUBLE_EQ(set->meanMotionDdot, 0.0);
    // The field 30059-3 has an implied point before its digits and a power of ten after them:
    // 0.30059 times 10 to the -3.
    EXPECT_DOUBLE_EQ(set->bstar, 0.30059e-3);
    EXPECT_EQ(set->elementNumber, 999);
    EXPECT_DOUBLE_EQ(set->inclinationDeg, 51.6416);
    EXPECT_DOUBLE_EQ(set->raanDeg, 247.4627);
    EXPECT_DOUBLE_EQ(set->eccentricity, 0.0006703);
    EXPECT_DOUBLE_EQ(set->argPerigeeDeg, 130.5360);
    EXPECT_DOUBLE_EQ(set->meanAnomalyDeg, 325.0288);
    // The mean motion runs straight into the revolution number: 15.50377579432254 is 15.50377579,
    // then 43225, then check digit 4. Only the columns separate them.
    EXPECT_DOUBLE_EQ(set->meanMotionRevPerDay, 15.50377579);
    EXPECT_EQ(set->revolutionNumber, 43225);
}

TEST(ElementSet, CheckDigits) {
    // The line goes in whole, with its own check digit, which must stay out of the sum: counted
    // in, it would make 138 and give 8.
    EXPECT_EQ(lineChecksum(IssLine1), 4);
    EXPECT_EQ(lineChecksum(IssLine2), 4);
    // Minus signs count one each.
    EXPECT_EQ(lineChecksum("1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753"),
              3);
}

TEST(ElementSet, YearsBefore57AreThisCentury) {
    ElementSetError error;
    const auto set = parseElementSet(
        "", "1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753",
        "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667", &error);
    ASSERT_TRUE(set) << error.reason;
    EXPECT_EQ(set->epochYear, 2000);
    // 2000 January 1 0h is JD 2451544.5; day 179.78495062 is 178.78495062 days later.
    EXPECT_NEAR(set->epochJdWhole + set->epochJdFraction, 2451723.28495062, 1e-8);
    // Blank designator and ephemeris type columns in the 1980 set below must not stop the reading,
    // and its year 80 must fall in the last century.
    EXPECT_DOUBLE_EQ(set->bstar, 0.28098e-4);
    EXPECT_DOUBLE_EQ(set->eccentricity, 0.1859667);
    const auto old = parseElementSet(
        "", "1 11801U          80230.29629788  .01431103  00000-0  14311-1      13",
        "2 11801  46.7916 230.4354 7318036  47.4722  10.4117  2.28537848    13", &error);
    ASSERT_TRUE(old) << error.reason;
    EXPECT_EQ(old->epochYear, 1980);
    EXPECT_DOUBLE_EQ(old->bstar, 0.14311e-1);
}

// One pair of lines that must be refused, with the line number the error must carry.
struct Refusal {
    const char* name;
    std::string line1, line2;
    int line;
};

TEST(ElementSet, RefusedWithTheLineAtFault) {
    std::string badDigit1 = IssLine1;
    badDigit1[68] = '5';
    std::string badDigit2 = IssLine2;
    badDigit2[68] = '0';
    std::string changedField = IssLine2;
    // The inclination's units digit goes from 1 to 2, so the sum rises from 204 to 205 and asks
    // for 5 where the line still ends in 4.
    changedField[10] = '2'; // inclination 52.6416: the digit no longer matches
    std::string otherNumber = IssLine2;
    otherNumber[6] = '5';  // 25545
    // With the check digit corrected to 5, both lines pass on their own, and only comparing their
    // catalogue numbers can refuse the pair.
    otherNumber[68] = '5'; // with its digit right
    const Refusal cases[] = {
        {"first line's digit", badDigit1, IssLine2, 10},
        {"second line's digit", IssLine1, badDigit2, 11},
        {"a changed field", IssLine1, changedField, 11},
        {"catalogue numbers differ", IssLine1, otherNumber, 11},
        {"short line", std::string(IssLine1).substr(0, 60), IssLine2, 10},
        {"lines swapped", IssLine2, IssLine1, 10},
    };
    for (const Refusal& c : cases) {
        ElementSetError error;
        EXPECT_FALSE(parseElementSet("X", c.line1, c.line2, &error, 10)) << c.name;
        EXPECT_EQ(error.line, c.line) << c.name << ": " << error.reason;
    }
}

TEST(ElementSet, FiveDigitNumbersPastTheAlphabet) {
    // A0000 is 100000; I and O are skipped, so J0001 is 180001 and Z9999 is 339999.
    const struct {
        const char* field;
        int number;
    } cases[] = {{"A0000", 100000}, {"H9999", 179999}, {"J0001", 180001}, {"Z9999", 339999}};
    for (const auto& c : cases) {
        std::string line1 = IssLine1;
        std::string line2 = IssLine2;
        // The field is five characters wide and so is its replacement, so every later column stays
        // in place. Both lines need the same number or the pair is refused.
        line1.replace(2, 5, c.field);
        line2.replace(2, 5, c.field);
        // The old digit can stay in place while the sum is taken, since the sum leaves out that
        // column.
        line1[68] = static_cast<char>('0' + lineChecksum(line1));
        line2[68] = static_cast<char>('0' + lineChecksum(line2));
        ElementSetError error;
        const auto set = parseElementSet("", line1, line2, &error);
        ASSERT_TRUE(set) << c.field << ": " << error.reason;
        EXPECT_EQ(set->catalogueNumber, c.number) << c.field;
    }
}

TEST(ElementSet, AFileWithABadSetAmongGoodOnes) {
    std::string bad = IssLine2;
    bad[68] = '0';
    const std::string text = std::string("# stations\r\n") + IssName + "\r\n" + IssLine1 + "\r\n" +
                             IssLine2 + "\r\n\r\nBROKEN\r\n" + IssLine1 + "\r\n" + bad + "\r\n" +
                             IssLine1 + "\r\n" + IssLine2 + "\r\n0 WITH ZERO\n" + IssLine1 + "\n" +
                             IssLine2;
    const ElementSetReading reading = readElementSets(text);
    ASSERT_EQ(reading.sets.size(), 3u);
    EXPECT_EQ(reading.sets[0].name, "ISS (ZARYA)");
    // The set after the broken one has no name line and must not inherit BROKEN from the refused
    // set.
    EXPECT_EQ(reading.sets[1].name, "");
    EXPECT_EQ(reading.sets[2].name, "WITH ZERO");
    ASSERT_EQ(reading.errors.size(), 1u);
    EXPECT_EQ(reading.errors[0].line, 8);
    EXPECT_EQ(reading.errors[0].reason, "checksum fails");
}

// The site's three keys as the settings file holds them, and the hand control's answer to
// "w", as tables.
#include "app/SiteSetting.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using caelidor::ObservingSite;

// One row gives the three key texts and one of three outcomes: a site, absent when the keys say
// nothing, or neither of them, and then a problem. The rows never set both site and absent.
struct SiteCase {
    const char* name;
    const char *latitude, *longitude, *elevation;
    std::optional<ObservingSite> site;
    bool absent;
    const char* problem; // a fragment of the reason, when a site is there and not used
};

// Dot and comma both serve as the decimal mark, and the limits themselves are accepted: -90, -180
// and 9000 pass while 90.0001 and 180.5 do not. An empty elevation counts as 0 when the other two
// are given, but an elevation without a latitude is a problem and not an absent site. The row
// names become test names, so they must stay distinct once their blanks and commas turn into
// underscores.
const SiteCase kSites[] = {
    {"none", "", "", "", std::nullopt, true, ""},
    {"Paris with a dot", "48.8566", "2.3522", "35", ObservingSite{48.8566, 2.3522, 35}, false, ""},
    {"commas read as dots", "48,8566", "-2,5", "1200,5", ObservingSite{48.8566, -2.5, 1200.5},
     false, ""},
    {"south and west, signed", "-33.8568", "-70.6483", "-12",
     ObservingSite{-33.8568, -70.6483, -12}, false, ""},
    {"no elevation is sea level", "0", "180", "", ObservingSite{0, 180, 0}, false, ""},
    {"whole degrees and a plus", "+45", "+7.", "0", ObservingSite{45, 7, 0}, false, ""},
    {"a leading mark", "-.5", ",25", "0", ObservingSite{-0.5, 0.25, 0}, false, ""},
    {"the poles and the date line", "-90", "-180", "9000", ObservingSite{-90, -180, 9000}, false,
     ""},
    {"latitude past the pole", "90.0001", "2", "0", std::nullopt, false,
     "Latitude « 90.0001 » hors de -90..90"},
    {"longitude past the date line", "10", "180.5", "0", std::nullopt, false,
     "Longitude « 180.5 » hors de -180..180"},
    {"elevation out of the air", "10", "20", "12000", std::nullopt, false,
     "Elevation « 12000 » hors de -500..9000"},
    {"degrees and minutes", "48°51'", "2.35", "", std::nullopt, false,
     "Latitude « 48°51' » n'est pas un nombre"},
    {"two marks", "48.8.5", "2", "", std::nullopt, false, "n'est pas un nombre"},
    {"an exponent", "4.8e1", "2", "", std::nullopt, false, "n'est pas un nombre"},
    {"a blank inside", "48 .85", "2", "", std::nullopt, false, "n'est pas un nombre"},
    {"a word", "nord", "2", "", std::nullopt, false, "n'est pas un nombre"},
    {"a bare sign", "-", "2", "", std::nullopt, false, "n'est pas un nombre"},
    {"longitude missing", "48", "", "35", std::nullopt, false, "Longitude manque"},
    {"elevation alone", "", "", "35", std::nullopt, false, "Latitude manque"},
    {"infinity", "inf", "2", "", std::nullopt, false, "n'est pas un nombre"},
};

class SiteTable : public testing::TestWithParam<SiteCase> {};

TEST_P(SiteTable, Reads) {
    const SiteCase& c = GetParam();
    // The texts go through fromUtf8 because the degree sign in "48°51'" takes more than one byte.
    const caelidor::SiteReading r =
        caelidor::readSite(QString::fromUtf8(c.latitude), QString::fromUtf8(c.longitude),
                           QString::fromUtf8(c.elevation));
    EXPECT_EQ(r.absent, c.absent);
    // An ASSERT and not an EXPECT: the lines below dereference r.site, which is undefined on an
    // empty optional.
    ASSERT_EQ(r.site.has_value(), c.site.has_value()) << r.problem.toStdString();
    if (c.site) {
        EXPECT_DOUBLE_EQ(r.site->latitudeDeg, c.site->latitudeDeg);
        EXPECT_DOUBLE_EQ(r.site->longitudeDeg, c.site->longitudeDeg);
        EXPECT_DOUBLE_EQ(r.site->elevationM, c.site->elevationM);
        EXPECT_TRUE(r.problem.isEmpty());
    } else if (!c.absent) {
        // A fragment is enough, so a row can give "n'est pas un nombre" without the name of the
        // field. An empty fragment would be found in any text, so a refused row needs a real one.
        EXPECT_NE(r.problem.toStdString().find(c.problem), std::string::npos)
            << r.problem.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, SiteTable, testing::ValuesIn(kSites),
                         [](const testing::TestParamInfo<SiteCase>& info) {
                             // GoogleTest takes only letters, digits and underscores in a
                             // parameter's name: "Paris with a dot" becomes "Paris_with_a_dot".
                             std::string name;
                             // The cast matters because isalnum is undefined for a negative char,
                             // which a byte above 127 may be.
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// What is written reads back as the same site, with a dot and no more digits than kept.
TEST(SiteText, WrittenWithADotAndReadBack) {
    // Degrees keep at most five decimals and the elevation one, with trailing zeros dropped:
    // -33.856812345 gives "-33.85681" and 1200.25 gives "1200.3". A small negative that rounds to
    // nothing is written "0", without a sign.
    const struct {
        ObservingSite site;
        const char *latitude, *longitude, *elevation;
    } cases[] = {
        {{48.8566, 2.3522, 35}, "48.8566", "2.3522", "35"},
        {{-33.856812345, -70.6, 1200.25}, "-33.85681", "-70.6", "1200.3"},
        {{-0.000001, 0, -0.01}, "0", "0", "0"},
        {{90, -180, 9000}, "90", "-180", "9000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(caelidor::latitudeText(c.site).toStdString(), c.latitude);
        EXPECT_EQ(caelidor::longitudeText(c.site).toStdString(), c.longitude);
        EXPECT_EQ(caelidor::elevationText(c.site).toStdString(), c.elevation);
    }
}

// "w": degrees, minutes, seconds, a south (west) byte, for latitude then longitude.
TEST(LocationReply, DegreesMinutesSecondsAndTheHemisphere) {
    // Second row: 0x21 0x33 0x18 0x01 is 33 degrees 51 minutes 24 seconds south, so about
    // -33.8567. The length is passed along with the bytes because they hold zeros, at which a
    // plain C string would end.
    const struct {
        QByteArray bytes;
        std::optional<ObservingSite> site;
    } cases[] = {
        {QByteArray("\x30\x33\x00\x00\x02\x15\x08\x00", 8),
         ObservingSite{48 + 51 / 60.0, 2 + 21 / 60.0 + 8 / 3600.0, 0}},
        {QByteArray("\x21\x33\x18\x01\x46\x26\x00\x01", 8),
         ObservingSite{-(33 + 51 / 60.0 + 24 / 3600.0), -(70 + 38 / 60.0), 0}},
        {QByteArray("\x5A\x00\x00\x00\xB4\x00\x00\x01", 8), ObservingSite{90, -180, 0}},
        {QByteArray("\x5A\x00\x01\x00\x00\x00\x00\x00", 8), std::nullopt}, // past the pole
        {QByteArray("\x10\x3C\x00\x00\x00\x00\x00\x00", 8), std::nullopt}, // 60 minutes
        {QByteArray("\x10\x00\x00\x02\x00\x00\x00\x00", 8), std::nullopt}, // no hemisphere
        {QByteArray("\x10\x00\x00\x00\xB5\x00\x00\x00", 8), std::nullopt}, // 181 degrees
        {QByteArray("\x10\x00\x00\x00\x00\x00\x00", 7), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto site = caelidor::siteFromLocationReply(c.bytes);
        // The reply in hex tells which row failed, since the loop gives the rows no names.
        ASSERT_EQ(site.has_value(), c.site.has_value()) << c.bytes.toHex().toStdString();
        if (!site) continue;
        // Near and not equal, since sixtieths and 3600ths have no exact binary form. The elevation
        // is not compared here.
        EXPECT_NEAR(site->latitudeDeg, c.site->latitudeDeg, 1e-12) << c.bytes.toHex().toStdString();
        EXPECT_NEAR(site->longitudeDeg, c.site->longitudeDeg, 1e-12)
            << c.bytes.toHex().toStdString();
    }
}

} // namespace

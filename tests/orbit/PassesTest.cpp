// Rise, culmination and set of three satellites over 48 hours from Paris, against skyfield
// (tests/orbit/skyfield_passes.py wrote passes_skyfield.txt).
#include "sky/orbit/Passes.h"
#include "sky/orbit/ElementSet.h"
#include "sky/orbit/Sgp4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace caelidor::orbit;

namespace {

struct Event {
    int kind; // 0 rise, 1 culmination, 2 set
    double seconds;
    double altitudeDeg;
};

struct Expected {
    std::string name, line1, line2;
    int start[6] = {};
    std::vector<Event> events;
};

constexpr double ToleranceSeconds = 2.0;

std::string dataFolder() {
    const char* folder = std::getenv("CAELIDOR_ORBIT_DATA");
    return folder ? folder : CAELIDOR_ORBIT_DATA;
}

} // namespace

TEST(Passes, RiseCulminationAndSetAsSkyfieldFindsThem) {
    std::ifstream file(dataFolder() + "/passes_skyfield.txt");
    ASSERT_TRUE(file) << "no " << dataFolder() << "/passes_skyfield.txt";
    Site site;
    double minAltitude = 0.0, hours = 0.0;
    std::vector<Expected> sets;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string word;
        fields >> word;
        if (word == "#" && line.find("# site") == 0) {
            fields >> word >> site.latitudeDeg >> site.longitudeDeg >> site.elevationM >> word >>
                minAltitude >> word >> hours;
        } else if (word == "set") {
            Expected e;
            e.name = line.substr(4);
            std::getline(file, e.line1);
            std::getline(file, e.line2);
            sets.push_back(e);
        } else if (word == "start") {
            for (int& part : sets.back().start)
                fields >> part;
        } else if (word == "0" || word == "1" || word == "2") {
            Event event{std::stoi(word), 0.0, 0.0};
            fields >> event.seconds >> event.altitudeDeg;
            sets.back().events.push_back(event);
        }
    }
    ASSERT_EQ(sets.size(), 3u);
    ASSERT_GT(hours, 0.0);

    double worst[3] = {0.0, 0.0, 0.0};
    for (const Expected& e : sets) {
        ElementSetError error;
        const auto set = parseElementSet(e.name, e.line1, e.line2, &error);
        ASSERT_TRUE(set) << e.name << ": " << error.reason;
        const Sgp4 orbit(*set);
        const UtcJulianDate start =
            utcJulianDate(e.start[0], e.start[1], e.start[2], e.start[3], e.start[4], e.start[5]);
        const double duration = hours * 3600.0;
        const std::vector<Pass> passes = findPasses(orbit, site, start, duration, minAltitude);
        std::vector<Event> found;
        for (const Pass& pass : passes) {
            const auto add = [&](int kind, UtcJulianDate when) {
                const double seconds = when.secondsSince(start);
                if (seconds >= 0.0 && seconds <= duration) found.push_back({kind, seconds, 0.0});
            };
            if (!pass.upAtStart) add(0, pass.rise);
            add(1, pass.culmination);
            add(2, pass.set);
        }
        ASSERT_EQ(found.size(), e.events.size()) << e.name;
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].kind, e.events[i].kind) << e.name << " event " << i;
            const double off = std::fabs(found[i].seconds - e.events[i].seconds);
            EXPECT_LT(off, ToleranceSeconds)
                << e.name << " event " << i << " (kind " << e.events[i].kind << ") at "
                << e.events[i].seconds << " s: " << found[i].seconds;
            worst[e.events[i].kind] = std::max(worst[e.events[i].kind], off);
        }
        for (const Pass& pass : passes) {
            // The highest altitude as skyfield gives it at its culmination.
            for (const Event& event : e.events) {
                if (event.kind == 1 && std::fabs(event.seconds - pass.culmination.secondsSince(
                                                                     start)) < ToleranceSeconds) {
                    EXPECT_NEAR(pass.maxAltitudeDeg, event.altitudeDeg, 0.01) << e.name;
                }
            }
        }
    }
    std::printf("worst differences: rise %.3f s, culmination %.3f s, set %.3f s\n", worst[0],
                worst[1], worst[2]);
}

// The Sun's altitude and the ISS's sunlight over 48 hours against PyEphem
// (tests/orbit/ephem_sunlit.py wrote sunlit_ephem.txt), and each pass's visibility.
TEST(Passes, SunAndSunlightAsPyEphemGivesThem) {
    std::ifstream file(dataFolder() + "/sunlit_ephem.txt");
    ASSERT_TRUE(file) << "no " << dataFolder() << "/sunlit_ephem.txt";
    struct Row {
        double seconds, sunAltitudeDeg;
        bool lit;
    };
    std::vector<Row> rows;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Row row{};
        int lit = 0;
        fields >> row.seconds >> row.sunAltitudeDeg >> lit;
        row.lit = lit != 0;
        rows.push_back(row);
    }
    ASSERT_GT(rows.size(), 2000u);

    const char* line1 = "1 25544U 98067A   24001.50000000  .00016717  00000-0  30059-3 0  9994";
    const char* line2 = "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.50377579432254";
    ElementSetError error;
    const Sgp4 iss(*parseElementSet("ISS", line1, line2, &error));
    const Site paris{48.8566, 2.3522, 35.0};
    const UtcJulianDate start = utcJulianDate(2024, 1, 1, 12, 0, 0);

    double worstSun = 0.0;
    int compared = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const UtcJulianDate when = start.plusSeconds(rows[i].seconds);
        const double sun = sunAltitudeDeg(paris, when);
        EXPECT_NEAR(sun, rows[i].sunAltitudeDeg, 0.05) << rows[i].seconds;
        worstSun = std::max(worstSun, std::fabs(sun - rows[i].sunAltitudeDeg));
        // A minute either side of a shadow's edge the two shadow models may differ.
        const bool nearEdge = (i > 0 && rows[i - 1].lit != rows[i].lit) ||
                              (i + 1 < rows.size() && rows[i + 1].lit != rows[i].lit);
        if (nearEdge) continue;
        TemeState state;
        ASSERT_EQ(iss.propagate(iss.minutesSinceEpoch(when.whole, when.fraction), state),
                  Sgp4Error::None);
        EXPECT_EQ(sunlit(temeToEarthFixed(state.positionKm, when), sunEarthFixed(when)),
                  rows[i].lit)
            << rows[i].seconds << " s";
        ++compared;
    }

    int visible = 0, dark = 0;
    for (const Pass& pass : findPasses(iss, paris, start, 48 * 3600.0, 10.0)) {
        const double rise = pass.rise.secondsSince(start), set = pass.set.secondsSince(start);
        int seen = 0, maybe = 0;
        for (const Row& row : rows) {
            const bool seeable = row.lit && row.sunAltitudeDeg < DarkSkySunAltitudeDeg;
            if (row.seconds >= rise && row.seconds <= set && seeable) ++seen;
            if (row.seconds >= rise - 120.0 && row.seconds <= set + 120.0 && seeable) ++maybe;
        }
        if (seen >= 2) {
            EXPECT_TRUE(pass.visible) << "pass rising at " << rise << " s";
            ++visible;
        } else if (maybe == 0) {
            EXPECT_FALSE(pass.visible) << "pass rising at " << rise << " s";
            ++dark;
        }
    }
    EXPECT_GT(visible, 0);
    EXPECT_GT(dark, 0);
    std::printf("Sun within %.3f deg; sunlight agrees at %d samples; %d visible and %d unseen "
                "passes checked\n",
                worstSun, compared, visible, dark);
}

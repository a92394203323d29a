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

using namespace caelidor::orbit;

namespace {

// Serves for both sides of the comparison. Events built from our own passes leave the altitude at
// zero, as it is compared separately through the pass.
struct Event {
    int kind; // 0 rise, 1 culmination, 2 set
    double seconds;
    double altitudeDeg;
};

// One satellite's block of the file: its element set, the UTC start as year, month, day, hour,
// minute and second, and its events in file order.
struct Expected {
    std::string name, line1, line2;
    int start[6] = {};
    std::vector<Event> events;
};

constexpr double ToleranceSeconds = 2.0;

// The environment variable wins over the folder compiled in under the same name, so the data can
// move without a rebuild.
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
            // The repeated reads into word skip the labels between the numbers, so the order of
            // values in this header line is fixed.
            fields >> word >> site.latitudeDeg >> site.longitudeDeg >> site.elevationM >> word >>
                minAltitude >> word >> hours;
        } else if (word == "set") {
            Expected e;
            e.name = line.substr(4);
            // Both element lines are taken here, straight after the name. Left to the loop, they
            // would begin with the words 1 and 2 and be read as a culmination and a set.
            std::getline(file, e.line1);
            std::getline(file, e.line2);
            sets.push_back(e);
        } else if (word == "start") {
            // Start and event lines belong to the latest set, so a set line must come before them
            // in the file.
            for (int& part : sets.back().start)
                fields >> part;
        } else if (word == "0" || word == "1" || word == "2") {
            Event event{std::stoi(word), 0.0, 0.0};
            fields >> event.seconds >> event.altitudeDeg;
            sets.back().events.push_back(event);
        }
    }
    // These two checks keep a truncated file or one without its header from passing with nothing
    // compared.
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
                // A pass may reach over either end of the window, while the comparison covers only
                // events inside it, so times before 0 or after the duration are dropped.
                if (seconds >= 0.0 && seconds <= duration) found.push_back({kind, seconds, 0.0});
            };
            // A satellite already up at the start has no rise within the window to compare.
            if (!pass.upAtStart) add(0, pass.rise);
            add(1, pass.culmination);
            add(2, pass.set);
        }
        // The events are paired by index below, so a differing count has to end the test first.
        ASSERT_EQ(found.size(), e.events.size()) << e.name;
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].kind, e.events[i].kind) << e.name << " event " << i;
            const double off = std::fabs(found[i].seconds - e.events[i].seconds);
            EXPECT_LT(off, ToleranceSeconds)
                << e.name << " event " << i << " (kind " << e.events[i].kind << ") at "
                << e.events[i].seconds << " s: " << found[i].seconds;
            // The kind doubles as the index, which holds because the reader accepts only 0, 1 and
            // 2.
            worst[e.events[i].kind] = std::max(worst[e.events[i].kind], off);
        }
        for (const Pass& pass : passes) {
            // The highest altitude as skyfield gives it at its culmination.
            for (const Event& event : e.events) {
                // Passes and events differ in number, so a pass finds its reference culmination by
                // time. A pass with no culmination within the tolerance has no altitude compared
                // here.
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

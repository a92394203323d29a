// Two-line element sets as a user's file or pasted text may hold them: every set read is
// propagated and looked at from a site, whatever its numbers.
#include "sky/orbit/ElementSet.h"
#include "sky/orbit/Passes.h"
#include "sky/orbit/Sgp4.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace caelidor::orbit;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ElementSetReading reading = readElementSets(text);
    const Site site{48.85, 2.35, 35.0};
    for (const ElementSet& set : reading.sets) {
        const Sgp4 orbit(set);
        TemeState state;
        for (double minutes : {0.0, 90.0, -1440.0, 10080.0})
            orbit.propagate(minutes, state);
        const UtcJulianDate epoch{orbit.epochJdWhole(), orbit.epochJdFraction()};
        if (const auto look = lookAngles(orbit, site, epoch.plusSeconds(600.0))) {
            volatile double altitude = look->altitudeDeg;
            (void)altitude;
        }
    }
    // The same input's bytes as the numbers of one set, past the lines' checks: SGP4 with
    // whatever elements a damaged file could have given it.
    double numbers[8];
    if (size >= sizeof numbers) {
        std::memcpy(numbers, data, sizeof numbers);
        for (double& n : numbers)
            if (!std::isfinite(n)) n = 0.0;
        ElementSet set;
        set.epochJdWhole = 2460311.0;
        set.bstar = numbers[0];
        set.inclinationDeg = std::fmod(numbers[1], 180.0);
        set.raanDeg = numbers[2];
        set.eccentricity = std::fabs(std::fmod(numbers[3], 1.0));
        set.argPerigeeDeg = numbers[4];
        set.meanAnomalyDeg = numbers[5];
        set.meanMotionRevPerDay = std::fabs(numbers[6]) + 1e-3;
        const Sgp4 orbit(set);
        TemeState state;
        orbit.propagate(std::fmod(numbers[7], 1e5), state);
    }
    return 0;
}

// SGP4's cost and the passes search's: one propagation (goal under 2 µs), and the next
// passes of 100 satellites over 48 hours (goal under 1 s).
#include "sky/orbit/ElementSet.h"
#include "sky/orbit/Passes.h"
#include "sky/orbit/Sgp4.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace caelidor::orbit;

namespace {

const char* IssLine1 = "1 25544U 98067A   24001.50000000  .00016717  00000-0  30059-3 0  9994";
const char* IssLine2 = "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.50377579432254";
// MOLNIYA 1-36 from the verification set: deep space, in the half-day resonance.
const char* MolniyaLine1 = "1 09880U 77021A   06176.56157475  .00000421  00000-0  10000-3 0  9814";
const char* MolniyaLine2 = "2 09880  64.5968 349.3786 7069051 270.0229  16.3320  2.00813614112380";

Sgp4 orbitOf(const char* line1, const char* line2) {
    ElementSetError error;
    return Sgp4(*parseElementSet("", line1, line2, &error));
}

void propagateNearEarth(benchmark::State& state) {
    const Sgp4 iss = orbitOf(IssLine1, IssLine2);
    double t = 0.0;
    TemeState place;
    for (auto _ : state) {
        iss.propagate(t, place);
        benchmark::DoNotOptimize(place);
        t += 0.1;
    }
}
BENCHMARK(propagateNearEarth)->Unit(benchmark::kNanosecond);

void propagateDeepSpace(benchmark::State& state) {
    const Sgp4 molniya = orbitOf(MolniyaLine1, MolniyaLine2);
    double t = 0.0;
    TemeState place;
    for (auto _ : state) {
        molniya.propagate(t, place); // the resonance integration walks 720-minute steps
        benchmark::DoNotOptimize(place);
        t = t < 1440.0 ? t + 0.1 : 0.0;
    }
}
BENCHMARK(propagateDeepSpace)->Unit(benchmark::kNanosecond);

// 100 low orbits: the ISS's set with its plane, phase and height spread out.
std::vector<Sgp4> lowOrbits() {
    std::vector<Sgp4> orbits;
    ElementSetError error;
    ElementSet base = *parseElementSet("", IssLine1, IssLine2, &error);
    for (int i = 0; i < 100; ++i) {
        ElementSet set = base;
        set.inclinationDeg = 45.0 + (i * 7) % 54;
        set.raanDeg = (i * 37) % 360;
        set.meanAnomalyDeg = (i * 53) % 360;
        set.meanMotionRevPerDay = 14.2 + 0.018 * i;
        orbits.emplace_back(set);
    }
    return orbits;
}

void passes100SatellitesOver48Hours(benchmark::State& state) {
    const std::vector<Sgp4> orbits = lowOrbits();
    const Site paris{48.8566, 2.3522, 35.0};
    const UtcJulianDate start = utcJulianDate(2024, 1, 1, 12, 0, 0);
    std::size_t found = 0;
    for (auto _ : state) {
        found = 0;
        for (const Sgp4& orbit : orbits)
            found += findPasses(orbit, paris, start, 48 * 3600.0, 10.0).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["passes"] = static_cast<double>(found);
}
BENCHMARK(passes100SatellitesOver48Hours)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();

// The finder's figures: a keystroke's search over the whole catalogue, and the "up now"
// list with the places of every object.
//   build/bench/bench_sky --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "sky/Search.h"

#include <benchmark/benchmark.h>

#include <QFile>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using namespace caelidor::sky;

const Site Paris{48.8566, 2.3522, 35};
const UtcTime Evening = *parseUtcText(u"2027-01-15T19:00:00");

// Every prefix of what a user types, one keystroke each.
std::vector<QString> keystrokes() {
    std::vector<QString> typed;
    for (const QString& query : {QStringLiteral("nébuleuse d'Orion"), QStringLiteral("m42"),
                                 QStringLiteral("NGC 1976"), QStringLiteral("Messier 31"),
                                 QStringLiteral("saturne"), QStringLiteral("véga"),
                                 QStringLiteral("ic 434"), QStringLiteral("lune")})
        for (qsizetype n = 1; n <= query.size(); ++n) typed.push_back(query.left(n));
    return typed;
}

// One keystroke an iteration, cycling through the typed prefixes; the finder shows 200 rows.
void TypeAhead(benchmark::State& state) {
    const Catalogue& catalogue = Catalogue::builtIn();
    const CatalogueSearch search(catalogue);
    const SkyNow now = skyNow(catalogue, *SkyAt::from(Paris, Evening));
    const std::vector<QString> typed = keystrokes();
    std::vector<double> microseconds;
    std::size_t next = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto hits = search.find(typed[next], now, 200);
        benchmark::DoNotOptimize(hits);
        microseconds.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        next = (next + 1) % typed.size();
    }
    std::sort(microseconds.begin(), microseconds.end());
    state.counters["median_us"] = microseconds[microseconds.size() / 2];
    state.counters["max_us"] = microseconds.back();
    state.counters["objects"] = static_cast<double>(catalogue.size());
}
BENCHMARK(TypeAhead)->Unit(benchmark::kMicrosecond);

// The empty field: the places of every object, then what is up, brightest first.
void UpNowList(benchmark::State& state) {
    const Catalogue& catalogue = Catalogue::builtIn();
    const CatalogueSearch search(catalogue);
    std::size_t up = 0;
    for (auto _ : state) {
        const SkyAt sky = *SkyAt::from(Paris, Evening);
        const SkyNow now = skyNow(catalogue, sky);
        const std::vector<SearchHit> hits = search.upNow(now, catalogue.size());
        up = hits.size();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["up"] = static_cast<double>(up);
}
BENCHMARK(UpNowList)->Unit(benchmark::kMillisecond);

// First use: the resource read and parsed, the search's index built.
void FirstUse(benchmark::State& state) {
    for (auto _ : state) {
        QFile file(QStringLiteral(":/sky/sky-catalogue.tsv"));
        file.open(QIODevice::ReadOnly);
        const std::optional<Catalogue> catalogue = Catalogue::parse(file.readAll());
        const CatalogueSearch search(*catalogue);
        benchmark::DoNotOptimize(&search);
    }
}
BENCHMARK(FirstUse)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

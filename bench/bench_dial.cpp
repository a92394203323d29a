#include "coords/DialRenderer.h"

#include <QFont>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

namespace {

// One redraw as a poll does it: a new value against the previous one.
void drawDial(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const QFont font(QStringLiteral("Liberation Sans"), 8);
    double value = 123.4;
    for (auto _ : state) {
        const double previous = value;
        value = value < 359.0 ? value + 0.25 : 0.0;
        QImage image =
            caelidor::renderDial(caelidor::DialKind::Azimuth, side, value, previous, font);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(drawDial)->Arg(146)->Arg(176)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

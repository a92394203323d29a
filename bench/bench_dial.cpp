#include "coords/Angles.h"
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

// Both axes of one reply to their readout texts and dial values, in either mode.
void convertReply(benchmark::State& state) {
    const bool horizontal = state.range(0) != 0;
    caelidor::TelescopeAngle axis1 = 0x1234;
    caelidor::TelescopeAngle axis2 = 0xF00D;
    for (auto _ : state) {
        axis1 += 97;
        axis2 -= 89;
        caelidor::AxisReadout r1 =
            horizontal ? caelidor::azimuthReadout(axis1) : caelidor::rightAscensionReadout(axis1);
        caelidor::AxisReadout r2 =
            horizontal ? caelidor::altitudeReadout(axis2) : caelidor::declinationReadout(axis2);
        benchmark::DoNotOptimize(r1);
        benchmark::DoNotOptimize(r2);
    }
}
BENCHMARK(convertReply)->ArgName("horizontal")->Arg(1)->Arg(0)->Unit(benchmark::kNanosecond);

// A typed position back to counts, as GOTO does for each axis.
void convertTyped(benchmark::State& state) {
    std::int32_t seconds = 0;
    for (auto _ : state) {
        seconds = (seconds + 7) % 60;
        benchmark::DoNotOptimize(
            caelidor::TypedToAngle(123, 45, seconds, false, caelidor::DegreeScale));
    }
}
BENCHMARK(convertTyped)->Unit(benchmark::kNanosecond);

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

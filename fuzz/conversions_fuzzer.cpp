// The typed-position conversion over every 32-bit field value, a readout typed back, and
// the slew-rate caption text, each against arithmetic done independently here.
#include "coords/Angles.h"
#include "motion/TrackRates.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QRegularExpression>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace caelidor;

namespace {

// The abort is what libFuzzer records as a crash, keeping the input that caused it.
void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// 128 bits cannot overflow for any 32-bit fields; division truncates toward zero.
__int128 exactCount(std::int32_t whole, std::int32_t minutes, std::int32_t seconds, bool negative,
                    std::uint16_t scale) {
    __int128 w = whole, m = minutes, s = seconds;
    // A negative angle is counted back from a full turn, field by field: -10 20 30 becomes 349 39
    // 29, or 1258769 seconds, one less than the true complement 1258770.
    if (negative) {
        w = 359 - w;
        m = 59 - m;
        s = 59 - s;
    }
    // The product is formed before the only division, so nothing is rounded away earlier.
    return (3600 * w + 60 * m + s) * 65535 / (__int128{3600} * scale);
}

// Fields are drawn from the whole 32-bit range, not just valid degrees and minutes, so the
// conversion's overflow behaviour is tested too.
void checkTyped(FuzzedDataProvider& input) {
    const auto whole = input.ConsumeIntegral<std::int32_t>();
    const auto minutes = input.ConsumeIntegral<std::int32_t>();
    const auto seconds = input.ConsumeIntegral<std::int32_t>();
    const bool negative = input.ConsumeBool();
    const std::uint16_t scale = input.ConsumeBool() ? DegreeScale : HourScale;
    const std::int32_t count = TypedToAngle(whole, minutes, seconds, negative, scale);
    const __int128 exact = exactCount(whole, minutes, seconds, negative, scale);
    // The low 16 bits must agree however large the exact count is. The full value is compared only
    // when an int32 can hold it.
    require(std::uint16_t(count) == std::uint16_t(exact), "typed count wrong modulo 65536");
    if (exact >= INT32_MIN && exact <= INT32_MAX)
        require(count == exact, "typed count wrong where it fits in 32 bits");
}

// A count read out and typed back lands zero to two counts low.
void checkRoundTrip(TelescopeAngle angle) {
    const AxisReadout readouts[] = {azimuthReadout(angle), altitudeReadout(angle),
                                    rightAscensionReadout(angle)};
    const std::uint16_t scales[] = {DegreeScale, DegreeScale, HourScale};
    for (int i = 0; i < 3; ++i) {
        const AxisReadout& r = readouts[i];
        const std::int32_t typed =
            TypedToAngle(r.whole.toInt(), r.minutes.toInt(), r.seconds.toInt(),
                         r.sign == QLatin1String("-"), scales[i]);
        // The 16-bit difference wraps: angle 0 typed back as 65535 is a loss of 1, while angle 100
        // typed back as 101 gives 65535 and fails.
        const std::uint16_t loss = std::uint16_t(angle - std::uint16_t(typed));
        require(loss <= 2, "a readout typed back moved by more than two counts");
    }
}

// "[D°][M'][S"] arc/sec" with each part present exactly when it is not zero.
void checkRateText(std::uint16_t rate) {
    // A part may not start with 0, so a zero part must be left out, and a rate below 4 leaves just
    // the unit. The pattern still admits 60 to 99, which the later check excludes.
    static const QRegularExpression shape(
        QStringLiteral("^(?:([1-9]\\d*)\u00B0)?(?:([1-9]\\d?)')?(?:([1-9]\\d?)\")? arc/sec$"));
    const QRegularExpressionMatch m = shape.match(TrackRateText(rate));
    require(m.hasMatch(), "rate text has the wrong shape");
    const int d = m.captured(1).toInt(), mi = m.captured(2).toInt(), s = m.captured(3).toInt();
    require(mi < 60 && s < 60, "rate text minutes or seconds past 59");
    // An absent part captures an empty string, which toInt reads as 0. A rate of 14644 gives 3661
    // seconds, shown as 1, 1 and 1.
    require(3600 * d + 60 * mi + s == rate / 4, "rate text is not the rate");
}

} // namespace

// The order of the draws decides what a saved input means. Once the data runs out the provider
// yields zeros, so even an empty input goes through all three checks.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    checkTyped(input);
    checkRoundTrip(input.ConsumeIntegral<std::uint16_t>());
    checkRateText(input.ConsumeIntegral<std::uint16_t>());
    return 0;
}

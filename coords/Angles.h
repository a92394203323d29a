// TelescopeAngle counts to readout texts and dial values, and typed positions back to counts.
#pragma once

#include <QString>
#include <cstdint>

namespace caelidor {

// 65536 counts make one full turn (360 degrees or 24 hours).
using TelescopeAngle = std::uint16_t;

inline constexpr std::uint16_t DegreeScale = 360;
inline constexpr std::uint16_t HourScale = 24;

struct SplitPosition {
    std::int32_t Whole;
    std::int32_t Minutes;
    std::int32_t Seconds;
};

// Truncates at every step: floor(angle * scale * 3600 / 65536) seconds, split.
SplitPosition SplitAngle(TelescopeAngle angle, std::uint16_t scale);

// Zero fill: degrees to three digits, hours, minutes and seconds to two.
QString degreesText(std::int32_t degrees);
QString twoDigitText(std::int32_t value);

// One axis as the readout shows it. sign is empty for azimuth and right ascension,
// exactly "+" or "-" for altitude and declination. dialValue is in degrees, 0 up to 360,
// built from the split position (right ascension as hours * 15; altitude and declination
// before the sign rule).
struct AxisReadout {
    QString sign;
    QString whole;
    QString minutes;
    QString seconds;
    double dialValue;
};

AxisReadout azimuthReadout(TelescopeAngle angle);
AxisReadout altitudeReadout(TelescopeAngle angle);
AxisReadout rightAscensionReadout(TelescopeAngle angle);
AxisReadout declinationReadout(TelescopeAngle angle);

// Typed whole/minutes/seconds (unchecked) to a count: N * 65535 / (3600 * scale) in 64 bits,
// truncated toward zero, after the sign complement when negative. Callers keep it mod 65536.
std::int32_t TypedToAngle(std::int32_t whole, std::int32_t minutes, std::int32_t seconds,
                          bool negative, std::uint16_t scale);

// An entry field's text as a number: a decimal integer that fits in 32 bits, or 0.
std::int32_t typedFieldValue(const QString& text);

} // namespace caelidor

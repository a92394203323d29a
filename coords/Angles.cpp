#include "coords/Angles.h"

#include <utility>

namespace caelidor {

namespace {

constexpr std::int64_t SecondsPerHour = 3600;
constexpr int CountBits = 16; // 65536 counts per turn

// Whole + minutes/60 + seconds/3600, the value handed to a dial.
double fractionalWhole(const SplitPosition& split) {
    return split.Whole + split.Minutes / 60.0 + split.Seconds / 3600.0;
}

AxisReadout unsignedReadout(const SplitPosition& split, QString wholeText, double dialValue) {
    return {QString(), std::move(wholeText), twoDigitText(split.Minutes),
            twoDigitText(split.Seconds), dialValue};
}

// Altitude and declination: above 180 the readout shows the complement, part by part,
// while the dial keeps the unsigned value.
AxisReadout signedDegreesReadout(TelescopeAngle angle) {
    SplitPosition split = SplitAngle(angle, DegreeScale);
    const double dialValue = fractionalWhole(split);
    QString sign = QStringLiteral("+");
    if (split.Whole > 180) {
        sign = QStringLiteral("-");
        split = {359 - split.Whole, 59 - split.Minutes, 59 - split.Seconds};
    }
    return {std::move(sign), degreesText(split.Whole), twoDigitText(split.Minutes),
            twoDigitText(split.Seconds), dialValue};
}

} // namespace

SplitPosition SplitAngle(TelescopeAngle angle, std::uint16_t scale) {
    // angle * scale * 3600 reaches 8.5e10: past 32 bits.
    const std::int64_t totalSeconds = (std::int64_t{angle} * scale * SecondsPerHour) >> CountBits;
    return {static_cast<std::int32_t>(totalSeconds / SecondsPerHour),
            static_cast<std::int32_t>((totalSeconds / 60) % 60),
            static_cast<std::int32_t>(totalSeconds % 60)};
}

QString degreesText(std::int32_t degrees) {
    QString text = QString::number(degrees);
    if (degrees < 10) text.prepend(QLatin1Char('0'));
    if (degrees < 100) text.prepend(QLatin1Char('0'));
    return text;
}

QString twoDigitText(std::int32_t value) {
    QString text = QString::number(value);
    if (value < 10) text.prepend(QLatin1Char('0'));
    return text;
}

AxisReadout azimuthReadout(TelescopeAngle angle) {
    const SplitPosition split = SplitAngle(angle, DegreeScale);
    return unsignedReadout(split, degreesText(split.Whole), fractionalWhole(split));
}

AxisReadout altitudeReadout(TelescopeAngle angle) {
    return signedDegreesReadout(angle);
}

AxisReadout rightAscensionReadout(TelescopeAngle angle) {
    const SplitPosition split = SplitAngle(angle, HourScale);
    return unsignedReadout(split, twoDigitText(split.Whole),
                           fractionalWhole(split) * 360.0 / HourScale);
}

AxisReadout declinationReadout(TelescopeAngle angle) {
    return signedDegreesReadout(angle);
}

std::int32_t TypedToAngle(std::int32_t whole, std::int32_t minutes, std::int32_t seconds,
                          bool negative, std::uint16_t scale) {
    // 64 bits from the start: no field value can overflow the complement or the product.
    std::int64_t w = whole;
    std::int64_t m = minutes;
    std::int64_t s = seconds;
    if (negative) {
        w = 359 - w;
        m = 59 - m;
        s = 59 - s;
    }
    const std::int64_t typedSeconds = SecondsPerHour * w + 60 * m + s;
    // 65535 rather than 65536, truncated toward zero (as C++ division does): this is the
    // rule GOTO targets are built with, so a position read out and typed back lands a
    // count or two low; rounding here would move every GOTO.
    constexpr std::int64_t CountsPerTurnLessOne = 65535;
    return static_cast<std::int32_t>(typedSeconds * CountsPerTurnLessOne /
                                     (SecondsPerHour * scale));
}

std::int32_t typedFieldValue(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

} // namespace caelidor

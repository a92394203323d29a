/*
 * Converts between UTC text, milliseconds since 1970 and the Julian date pairs ERFA takes, and
 * supplies the current instant. Times are split into whole days and milliseconds within the day by
 * floor division, so instants before 1970 work like later ones. SkyClock either reads the system
 * clock or adds steady elapsed time to a given start.
 */
#include "sky/SkyTime.h"

#include <erfa.h>

#include <QRegularExpression>

namespace caelidor::sky {

namespace {

constexpr std::int64_t MillisecondsPerDay = 86'400'000;
constexpr double UnixEpochJulianDate = 2440587.5;

std::int64_t steadyNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// C++ division truncates toward zero; this rounds down. For -1 ms, -1 / 86400000 is 0 but floorDiv
// gives day -1, which leaves 86399999 ms in the day instead of a negative time.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

} // namespace

std::optional<UtcTime> parseUtcText(QStringView text) {
    static const QRegularExpression form(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d{1,3}))?$"));
    const QRegularExpressionMatch m = form.match(text.toString());
    if (!m.hasMatch()) return std::nullopt;
    const int year = m.capturedView(1).toInt();
    const int month = m.capturedView(2).toInt();
    const int day = m.capturedView(3).toInt();
    const int hour = m.capturedView(4).toInt();
    const int minute = m.capturedView(5).toInt();
    const int second = m.capturedView(6).toInt();
    int millisecond = 0;
    if (m.capturedLength(7) > 0) {
        // Padding on the right gives the digits their place value: ".5" becomes "500", 500 ms, and
        // ".05" becomes "050", 50 ms.
        QString fraction = m.captured(7);
        while (fraction.size() < 3) fraction.append(QLatin1Char('0'));
        millisecond = fraction.toInt();
    }
    if (year < 1900 || year > 2199 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    double jd0 = 0, jd1 = 0;
    // eraCal2jd checks the month and the day in its month.
    if (eraCal2jd(year, month, day, &jd0, &jd1) != 0) return std::nullopt;
    // Both dates fall at 0h and end in .5, so the difference is an exact whole number and the cast
    // drops nothing: 1970-01-02 gives 2440588.5 - 2440587.5 = 1.
    const auto days = static_cast<std::int64_t>(jd0 + jd1 - UnixEpochJulianDate);
    return UtcTime{days * MillisecondsPerDay + ((hour * 60 + minute) * 60 + second) * 1000LL +
                   millisecond};
}

QString utcText(UtcTime time) {
    const std::int64_t days = floorDiv(time.millisecondsSinceEpoch, MillisecondsPerDay);
    const std::int64_t inDay = time.millisecondsSinceEpoch - days * MillisecondsPerDay;
    int year = 0, month = 0, day = 0;
    double fraction = 0;
    // Half a day is added to ask for the date at noon, where no rounding can tip it into a
    // neighbouring day. The time of day comes from the integer inDay, so the fraction goes unused.
    eraJd2cal(UnixEpochJulianDate, static_cast<double>(days) + 0.5, &year, &month, &day,
              &fraction);
    const auto seconds = inDay / 1000;
    return QStringLiteral("%1-%2-%3T%4:%5:%6.%7")
        .arg(year, 4, 10, QLatin1Char('0'))
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(day, 2, 10, QLatin1Char('0'))
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'))
        .arg(inDay % 1000, 3, 10, QLatin1Char('0'));
}

std::optional<TimeScales> timeScales(UtcTime time) {
    TimeScales scales;
    const std::int64_t days = floorDiv(time.millisecondsSinceEpoch, MillisecondsPerDay);
    const std::int64_t inDay = time.millisecondsSinceEpoch - days * MillisecondsPerDay;
    // The whole days in the first part keep the fraction's precision (ERFA's advice).
    scales.utc1 = UnixEpochJulianDate + static_cast<double>(days);
    scales.utc2 = static_cast<double>(inDay) / MillisecondsPerDay;
    double tai1 = 0, tai2 = 0;
    const int status = eraUtctai(scales.utc1, scales.utc2, &tai1, &tai2);
    // Negative means ERFA refuses the date; 1 is only its warning of a dubious year, and the
    // result still stands.
    if (status < 0) return std::nullopt;
    scales.dubiousYear = status == 1;
    if (eraTaitt(tai1, tai2, &scales.tt1, &scales.tt2) != 0) return std::nullopt;
    // DUT1 = 0: UT1 is UTC (eraUtcut1 would also answer "dubious year" from 2027 on).
    scales.ut11 = scales.utc1;
    scales.ut12 = scales.utc2;
    return scales;
}

SkyClock SkyClock::system() {
    // With no given start, now reads the system clock and never calls the empty steady_.
    return SkyClock{};
}

SkyClock SkyClock::startingAt(UtcTime start, SteadyMilliseconds steady) {
    SkyClock clock;
    clock.steady_ = steady ? std::move(steady) : SteadyMilliseconds(steadyNow);
    clock.givenStart_ = start;
    // The source must be chosen before this first reading, since calling an empty std::function
    // throws.
    clock.steadyAtStart_ = clock.steady_();
    return clock;
}

UtcTime SkyClock::now() const {
    if (givenStart_) {
        // Only the difference of two steady readings counts: a start of 1000 with readings of 500
        // then and 750 now gives 1250. Changes to the system clock do not move it.
        return UtcTime{givenStart_->millisecondsSinceEpoch + (steady_() - steadyAtStart_)};
    }
    return UtcTime{std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count()};
}

} // namespace caelidor::sky

/*
 * Chooses the program's clock, the system's or one started at the moment CAELIDOR_UTC gives, and
 * hands its times to Qt as UTC.
 */
#include "app/ProgramClock.h"

namespace caelidor {

ProgramClock ProgramClock::fromEnvironment() {
    if (!qEnvironmentVariableIsSet("CAELIDOR_UTC")) return ProgramClock(sky::SkyClock::system());
    // Text that cannot be parsed gives the system clock, just as an unset variable does.
    const auto start = sky::parseUtcText(qEnvironmentVariable("CAELIDOR_UTC"));
    return ProgramClock(start ? sky::SkyClock::startingAt(*start) : sky::SkyClock::system());
}

QDateTime toQt(sky::UtcTime time) {
    return QDateTime::fromMSecsSinceEpoch(time.millisecondsSinceEpoch, Qt::UTC);
}

QDateTime ProgramClock::now() const {
    return toQt(clock_.now());
}

QDateTime ProgramClock::givenStart() const {
    // Empty without a given start; callers then get an invalid QDateTime.
    const auto start = clock_.givenStart();
    return start ? toQt(*start) : QDateTime();
}

QString givenClockNote(const QDateTime& start) {
    return QStringLiteral("Horloge : départ donné à %1 TU (--utc), et non l'heure du système")
        .arg(start.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
}

} // namespace caelidor

#include "app/ProgramClock.h"

#include "app/CommandLine.h"

namespace caelidor {

ProgramClock::ProgramClock(const QDateTime& start) : start_(start) {
    sinceStart_.start();
}

ProgramClock ProgramClock::fromEnvironment() {
    if (!qEnvironmentVariableIsSet("CAELIDOR_UTC")) return system();
    return ProgramClock(parseUtcStart(qEnvironmentVariable("CAELIDOR_UTC")).start);
}

QDateTime ProgramClock::now() const {
    if (!start_.isValid()) return QDateTime::currentDateTimeUtc();
    return start_.addMSecs(sinceStart_.elapsed());
}

QString givenClockNote(const QDateTime& start) {
    return QStringLiteral("Horloge : départ donné à %1 TU (--utc), et non l'heure du système")
        .arg(start.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
}

} // namespace caelidor

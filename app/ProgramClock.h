// The program's one clock, universal time: the system's, or a start given on the command
// line (--utc, CAELIDOR_UTC) running on from the moment the program read it.
#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>

namespace caelidor {

class ProgramClock {
public:
    // The start CAELIDOR_UTC gives (the option sets it), else the system's clock. A value
    // that is no time was refused before the window; here it counts as none.
    static ProgramClock fromEnvironment();
    static ProgramClock system() { return ProgramClock({}); }
    static ProgramClock startingAt(const QDateTime& universal) { return ProgramClock(universal); }

    QDateTime now() const;
    bool given() const { return start_.isValid(); }
    QDateTime givenStart() const { return start_; }

private:
    explicit ProgramClock(const QDateTime& start);
    QDateTime start_;
    // Monotonic: a given start runs on at the rate of seconds, whatever the system's
    // clock is set to meanwhile.
    QElapsedTimer sinceStart_;
};

// The journal's line that says a given start is in force, for the time it gives.
QString givenClockNote(const QDateTime& start);

} // namespace caelidor

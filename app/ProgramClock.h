// The program's one clock, universal time: the sky's clock (the system's, or a start given
// on the command line with --utc or CAELIDOR_UTC, running on from the moment the program
// read it), seen by the journal and the sky alike.
#pragma once

#include "sky/SkyTime.h"

#include <QDateTime>
#include <QString>

namespace caelidor {

class ProgramClock {
public:
    // The start CAELIDOR_UTC gives (the option sets it), else the system's clock. A value
    // that is no time was refused before the window; here it counts as none.
    static ProgramClock fromEnvironment();

    sky::UtcTime universal() const { return clock_.now(); }
    QDateTime now() const;
    bool given() const { return clock_.isGivenStart(); }
    QDateTime givenStart() const;

private:
    explicit ProgramClock(sky::SkyClock clock) : clock_(std::move(clock)) {}
    sky::SkyClock clock_;
};

QDateTime toQt(sky::UtcTime time);

// The journal's line that says a given start is in force, for the time it gives.
QString givenClockNote(const QDateTime& start);

} // namespace caelidor

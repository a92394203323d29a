// The sky's clock and its time scales: UTC as the system keeps it, or a given start that
// runs on; the Julian date pairs ERFA wants (UTC, TT, UT1).
#pragma once

#include <QString>
#include <QStringView>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace caelidor::sky {

// An instant in UTC: milliseconds since 1970-01-01T00:00:00 UTC, as POSIX counts them
// (no leap second is ever a value of its own).
struct UtcTime {
    std::int64_t millisecondsSinceEpoch = 0;
    friend bool operator==(UtcTime, UtcTime) = default;
};

// "YYYY-MM-DDTHH:MM:SS" with an optional fraction of 1 to 3 digits (".f", ".ff", ".fff"),
// nothing else: no zone suffix, no space. Fields are checked (month 1-12, the day in its
// month, hours 0-23, minutes and seconds 0-59); years 1900-2199. nullopt when malformed.
std::optional<UtcTime> parseUtcText(QStringView text);
// The same form, always with three digits of fraction: "2027-01-05T03:04:05.000".
QString utcText(UtcTime time);

// Julian date pairs (days; sum the two parts), each in its scale, for ERFA's routines.
// UTC is ERFA's quasi-JD. TT = TAI + 32.184 s with TAI - UTC from eraDat. UT1 = UTC + DUT1,
// DUT1 taken as 0: Earth's rotation is then known to 0.9 s, 14" of hour angle at most.
struct TimeScales {
    double utc1 = 0, utc2 = 0;
    double tt1 = 0, tt2 = 0;
    double ut11 = 0, ut12 = 0;
    // eraDat's status 1: the leap-second table ends before this year. Expected for every
    // date from 2027 on; the last known offset (37 s) is used. Not an error.
    bool dubiousYear = false;
};
// nullopt only where ERFA refuses the date (before 1960 or an unreadable calendar date).
std::optional<TimeScales> timeScales(UtcTime time);

// UTC now: the system's clock, or a given start running on at the rate of a steady clock
// from the moment the clock was made (the same start given to two programs differs by
// however long the second took to start).
class SkyClock {
public:
    // A source of steady milliseconds, for tests; the default reads std::chrono::steady_clock.
    using SteadyMilliseconds = std::function<std::int64_t()>;

    // The system's clock.
    static SkyClock system();
    // Starts at `start` now and runs on.
    static SkyClock startingAt(UtcTime start, SteadyMilliseconds steady = {});

    UtcTime now() const;
    // True for a given start (the finder's header and the journal say so).
    bool isGivenStart() const { return givenStart_.has_value(); }
    std::optional<UtcTime> givenStart() const { return givenStart_; }

private:
    std::optional<UtcTime> givenStart_;
    std::int64_t steadyAtStart_ = 0;
    SteadyMilliseconds steady_;
};

} // namespace caelidor::sky

// The local time zone, from the C library's time-zone data (TZ, /etc/localtime).
#pragma once

#include <ctime>

namespace caelidor {

// Whole minutes to add to local time to get universal time at the given instant: the
// zone's base offset plus its daylight shift when one is in force. 0 where the zone data
// cannot be read, so the system clock's universal time is used.
int localToUniversalMinutes(std::time_t instant);

} // namespace caelidor

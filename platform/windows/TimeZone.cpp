#include "platform/TimeZone.h"

#include <windows.h>

namespace caelidor {

// The zone's bias (minutes to add to local time for UTC) with its daylight or standard
// bias at the given instant, by the zone's transition rules.
int localToUniversalMinutes(std::time_t instant) {
    // FILETIME counts 100 ns since 1601-01-01; time_t seconds since 1970-01-01.
    const ULONGLONG ticks = (ULONGLONG(instant) + 11644473600ULL) * 10000000ULL;
    FILETIME utcFile{DWORD(ticks), DWORD(ticks >> 32)};
    SYSTEMTIME utc{};
    if (!::FileTimeToSystemTime(&utcFile, &utc)) return 0;

    TIME_ZONE_INFORMATION zone{};
    if (::GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return 0;
    SYSTEMTIME local{};
    if (!::SystemTimeToTzSpecificLocalTime(&zone, &utc, &local)) return 0;
    FILETIME localFile{};
    if (!::SystemTimeToFileTime(&local, &localFile)) return 0;
    const LONGLONG localTicks =
        LONGLONG((ULONGLONG(localFile.dwHighDateTime) << 32) | localFile.dwLowDateTime);
    const LONGLONG difference = LONGLONG(ticks) - localTicks;
    return int(difference / (60LL * 10000000LL));
}

} // namespace caelidor

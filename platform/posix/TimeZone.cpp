#include "platform/TimeZone.h"

#include <cmath>

namespace caelidor {

int localToUniversalMinutes(std::time_t instant) {
    // TZ may have changed since the last call; localtime_r alone need not notice.
    ::tzset();
    std::tm local{};
    if (!::localtime_r(&instant, &local)) return 0;
    return -int(std::lround(double(local.tm_gmtoff) / 60.0));
}

} // namespace caelidor

// What the mount's Sun guard is told of the sky, and the refusal it raises. The decisions
// themselves are motion/SunCone's; the mount only feeds them and obeys.
#pragma once

#include "motion/SunCone.h"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace caelidor {

// The Sun now in the two frames of the hand control's counts, in degrees.
struct SunNow {
    SkyAngles equatorial; // apparent right ascension (as degrees) and declination of date
    SkyRates equatorialRates;
    // Observed azimuth and altitude, and the telescope's horizontal place from an
    // equatorial one: both known only with a site.
    std::optional<SkyAngles> horizontal;
    SkyRates horizontalRates;
    std::function<std::optional<SkyAngles>(SkyAngles equatorial)> horizontalOf;
};
// Shared, not copied: the poll asks with every position. Null when the time is unknown.
using SunSource = std::function<std::shared_ptr<const SunNow>()>;

// A GOTO or a slew the guard will not let go: the message says why, for the user's box.
class SunGuardRefusal : public std::runtime_error {
public:
    explicit SunGuardRefusal(const std::string& message) : std::runtime_error(message) {}
};

} // namespace caelidor

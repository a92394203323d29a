// The nine slew rates and their captions.
#pragma once

#include <QString>
#include <array>
#include <cstdint>

namespace caelidor {

// Quarter arc-seconds per second: 1, 2, 8, 16, 64, 128, 360, 720 and 1080 times 15"/s.
inline constexpr std::array<std::uint16_t, 9> TrackRateTable = {60,   120,   480,   960,  3840,
                                                                7680, 21600, 43200, 64800};

// The rate in whole arc units per second, e.g. 21600 -> "1°30' arc/sec".
QString TrackRateText(std::uint16_t rate);

// The menu caption of position (1 to 9): "5 : 16' arc/sec (64x)".
QString trackRateCaption(int position, std::uint16_t rate);

} // namespace caelidor

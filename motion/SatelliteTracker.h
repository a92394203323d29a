// The control law that follows a moving target with the hand control's variable-rate
// slews: each poll's answer gives a new pair of axis rates. Pure: the predicted path, the
// measured place, the times and the mount's limits are all passed in.
#pragma once

#include <cstdint>
#include <functional>

namespace caelidor::tracking {

// The variable-rate frame's unit is a quarter arc-second per second; 0xFFFD to 0xFFFF
// select tracking rates, so 0xFFFC (about 4.55°/s) is the fastest slew.
inline constexpr int FrameUnitsPerDegree = 4 * 3600;
inline constexpr int FastestFrameRate = 0xFFFC;

struct MountLimits {
    // The simulator's defaults: a 5i's slew motors reach 4.5°/s, and 3°/s² brings either
    // axis to that speed in 1.5 s, as the hand control's own slews ramp.
    double maxRateDegPerS = 4.5;
    double accelDegPerS2 = 3.0;
};

struct Place {
    double azimuthDeg = 0.0;  // the mount's azimuth axis, [0, 360)
    double altitudeDeg = 0.0; // its altitude axis
};

// Where the target is at a time, on the caller's clock in seconds.
using TargetPath = std::function<Place(double seconds)>;

struct Rates {
    double azimuthDegPerS = 0.0;
    double altitudeDegPerS = 0.0;
};

struct Measurement {
    Place place;        // the mount's position as the poll answered it
    double takenAt = 0; // when the mount stood there (the answer's arrival less its transit)
};

struct TrackerCommand {
    Rates rates;              // bounded by the mount's limits
    int azimuthFrameRate = 0; // signed, in the frame's units, |rate| <= FastestFrameRate
    int altitudeFrameRate = 0;
    bool saturated = false;   // the azimuth cannot keep up (the keyhole near the zenith)
    double errorArcmin = 0.0; // the estimated pointing error on the sky, now
};

// One step of the law at time now. previous is the last command's rates (zero at the
// start), sent at previousAt; the mount is taken to have run at those rates since the
// measurement. The rate is the target's own rate from the path plus a correction of the
// error, bounded by the fastest rate and the acceleration; in azimuth always the shortest
// way round.
TrackerCommand trackingCommand(const TargetPath& path, const Measurement& measured, double now,
                               const Rates& previous, double previousAt, const MountLimits& limits);

// Degrees per second as the frame's signed rate, rounded, within the fastest slew.
int frameRate(double degPerS);

// An angle difference brought into [-180, 180): the shortest way round.
double shortestTurnDeg(double degrees);

} // namespace caelidor::tracking

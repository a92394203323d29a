#include "motion/SatelliteTracker.h"

#include <algorithm>
#include <cmath>

namespace caelidor::tracking {

namespace {

constexpr double pi = 3.14159265358979323846;
// The target's own rate as a central difference over this span: short against a pass's
// curvature (a LEO pass changes its rates over tens of seconds), long against the path's
// rounding.
constexpr double RateSpanSeconds = 0.1;
// The time to close a small error: a few poll periods (5 Hz, answers up to 0.35 s late),
// so the loop stays well damped against its own delay.
constexpr double CorrectionTimeSeconds = 1.0;
// The correction aims at where the target will be when the command takes hold: the
// 8-byte frame at 9600 baud and the hand control's turnaround.
constexpr double CommandLeadSeconds = 0.05;
// How much of the acceleration the correction may plan to brake with, so that the closing
// speed can always be taken off in time despite the path's own changes.
constexpr double BrakingShare = 0.5;

double clampMagnitude(double value, double limit) {
    return std::clamp(value, -limit, limit);
}

// One axis: the feed-forward rate plus a correction that closes the error exponentially when
// small and, when large, no faster than braking at BrakingShare of the acceleration allows.
double axisRate(double ownRate, double errorDeg, double previousRate, double dt,
                const MountLimits& limits) {
    const double brakingAccel = BrakingShare * limits.accelDegPerS2;
    const double linear = errorDeg / CorrectionTimeSeconds;
    const double braking = std::sqrt(2.0 * brakingAccel * std::fabs(errorDeg));
    const double correction = std::copysign(std::min(std::fabs(linear), braking), errorDeg);
    double rate = clampMagnitude(ownRate + correction, limits.maxRateDegPerS);
    // No faster change than the motor can follow since the last command.
    const double step = limits.accelDegPerS2 * std::max(dt, 0.0);
    rate = std::clamp(rate, previousRate - step, previousRate + step);
    return clampMagnitude(rate, limits.maxRateDegPerS);
}

} // namespace

double shortestTurnDeg(double degrees) {
    double d = std::fmod(degrees + 180.0, 360.0);
    if (d < 0.0) d += 360.0;
    return d - 180.0;
}

int frameRate(double degPerS) {
    const long units = std::lround(degPerS * FrameUnitsPerDegree);
    return static_cast<int>(std::clamp<long>(units, -FastestFrameRate, FastestFrameRate));
}

TrackerCommand trackingCommand(const TargetPath& path, const Measurement& measured, double now,
                               const Rates& previous, double previousAt,
                               const MountLimits& limits) {
    // Where the mount is now: the measured place carried on at the rates it was given.
    const double age = std::max(0.0, now - measured.takenAt);
    const Place mount{measured.place.azimuthDeg + previous.azimuthDegPerS * age,
                      measured.place.altitudeDeg + previous.altitudeDegPerS * age};

    const double aim = now + CommandLeadSeconds;
    const Place target = path(aim);
    const Place before = path(aim - 0.5 * RateSpanSeconds);
    const Place after = path(aim + 0.5 * RateSpanSeconds);
    const Rates own{shortestTurnDeg(after.azimuthDeg - before.azimuthDeg) / RateSpanSeconds,
                    (after.altitudeDeg - before.altitudeDeg) / RateSpanSeconds};
    // The lead's own travel is part of where the mount must be when the command takes hold.
    const double azimuthError = shortestTurnDeg(
        target.azimuthDeg - (mount.azimuthDeg + previous.azimuthDegPerS * CommandLeadSeconds));
    const double altitudeError =
        target.altitudeDeg - (mount.altitudeDeg + previous.altitudeDegPerS * CommandLeadSeconds);

    const double dt = now - previousAt;
    TrackerCommand command;
    command.rates.azimuthDegPerS =
        axisRate(own.azimuthDegPerS, azimuthError, previous.azimuthDegPerS, dt, limits);
    command.rates.altitudeDegPerS =
        axisRate(own.altitudeDegPerS, altitudeError, previous.altitudeDegPerS, dt, limits);
    // In the keyhole the azimuth runs flat out the shortest way round and catches up after;
    // the altitude axis keeps to the target's altitude meanwhile.
    command.saturated = std::fabs(own.azimuthDegPerS) >= limits.maxRateDegPerS ||
                        std::fabs(azimuthError) > limits.maxRateDegPerS * CorrectionTimeSeconds;
    if (command.saturated &&
        std::fabs(azimuthError) > limits.maxRateDegPerS * CorrectionTimeSeconds) {
        // Flat out towards the target by the shorter side, within the acceleration.
        const double wanted = std::copysign(limits.maxRateDegPerS, azimuthError);
        const double step = limits.accelDegPerS2 * std::max(dt, 0.0);
        command.rates.azimuthDegPerS =
            std::clamp(wanted, previous.azimuthDegPerS - step, previous.azimuthDegPerS + step);
        // Braking is planned as usual once the error is in reach.
    }
    command.azimuthFrameRate = frameRate(command.rates.azimuthDegPerS);
    command.altitudeFrameRate = frameRate(command.rates.altitudeDegPerS);

    // The error on the sky: azimuth's part shrinks with the cosine of the altitude.
    const Place targetNow = path(now);
    const double dAz = shortestTurnDeg(targetNow.azimuthDeg - mount.azimuthDeg) *
                       std::cos(targetNow.altitudeDeg * pi / 180.0);
    const double dAlt = targetNow.altitudeDeg - mount.altitudeDeg;
    command.errorArcmin = std::hypot(dAz, dAlt) * 60.0;
    return command;
}

} // namespace caelidor::tracking

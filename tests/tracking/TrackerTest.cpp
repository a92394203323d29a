// The tracker's control law against a model mount with the simulator's limits (4.5°/s,
// 3°/s²) and a late poll, following real ISS passes (SGP4) that peak near 45°, 70°, 85°
// and 89° over the sites below. The expected behaviour is stated as properties.
#include "motion/SatelliteTracker.h"
#include "sky/orbit/ElementSet.h"
#include "sky/orbit/Passes.h"
#include "sky/orbit/Sgp4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace caelidor;
using namespace caelidor::tracking;

namespace {

constexpr double pi = 3.14159265358979323846;
const char* IssLine1 = "1 25544U 98067A   24001.50000000  .00016717  00000-0  30059-3 0  9994";
const char* IssLine2 = "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.50377579432254";

// A mount as the simulator moves one: each axis's rate goes to the commanded one at the
// acceleration, a command takes hold after the frame's transit.
struct ModelMount {
    MountLimits limits;
    double position[2] = {0.0, 0.0};
    double rate[2] = {0.0, 0.0};
    double commanded[2] = {0.0, 0.0};
    double pending[2] = {0.0, 0.0};
    double pendingAt = -1.0;
    double travelDeg = 0.0; // the azimuth axis's whole travel, both ways summed

    static constexpr double StepSeconds = 0.001;
    static constexpr double TransitSeconds = 0.01; // 8 bytes at 9600 baud

    void command(const TrackerCommand& c, double at) {
        pending[0] = c.azimuthFrameRate / double(FrameUnitsPerDegree);
        pending[1] = c.altitudeFrameRate / double(FrameUnitsPerDegree);
        pendingAt = at + TransitSeconds;
    }
    double time = 0.0;
    // Steps on the mount's own count of time, so that it never runs ahead of the test's.
    void advance(double, double to) {
        for (; time + 0.5 * StepSeconds < to;
             time = std::round(time / StepSeconds + 1.0) * StepSeconds) {
            const double t = time;
            if (pendingAt >= 0.0 && t >= pendingAt) {
                commanded[0] = pending[0];
                commanded[1] = pending[1];
                pendingAt = -1.0;
            }
            for (int axis = 0; axis < 2; ++axis) {
                const double step = limits.accelDegPerS2 * StepSeconds;
                rate[axis] += std::clamp(commanded[axis] - rate[axis], -step, step);
                position[axis] += rate[axis] * StepSeconds;
            }
            travelDeg += std::fabs(rate[0]) * StepSeconds;
            position[0] = std::fmod(position[0] + 360.0, 360.0);
        }
    }
};

// The error on the sky between two places, arc-minutes.
double skyErrorArcmin(const Place& a, const Place& b) {
    const double ca = std::cos(a.altitudeDeg * pi / 180.0),
                 cb = std::cos(b.altitudeDeg * pi / 180.0);
    const double da = a.azimuthDeg * pi / 180.0, db = b.azimuthDeg * pi / 180.0;
    const double x = ca * std::cos(da) - cb * std::cos(db);
    const double y = ca * std::sin(da) - cb * std::sin(db);
    const double z = std::sin(a.altitudeDeg * pi / 180.0) - std::sin(b.altitudeDeg * pi / 180.0);
    return 2.0 * std::asin(std::sqrt(x * x + y * y + z * z) / 2.0) * 180.0 / pi * 60.0;
}

struct Case {
    const char* name;
    double longitudeDeg; // the site, at latitude -24.5616 under the ISS's track
    double minPeakDeg;   // the pass's highest altitude lies between these
    double maxPeakDeg;
    double pollLateSeconds; // from the poll to its answer's use
    double startOffsetDeg;  // the mount's offset in both axes at the start
    bool keyhole;
};

struct PassRun {
    double worstArcmin = 0.0, rmsArcmin = 0.0;
    double acquiredAfter = -1.0;  // seconds from the start
    double overGoalSeconds = 0.0; // time above 6' after acquisition
    double maxRateDegPerS = 0.0;
    double worstRateStep = 0.0; // rate change between commands over what acceleration allows
    double mountTravel = 0.0, targetTravel = 0.0;
    int maxFrameRate = 0;
    double peak = 0.0;
};

PassRun follow(const Case& c) {
    orbit::ElementSetError error;
    const auto set = orbit::parseElementSet("ISS", IssLine1, IssLine2, &error);
    const orbit::Sgp4 iss(*set);
    const orbit::Site site{-24.5616, c.longitudeDeg, 0.0};
    const orbit::UtcJulianDate from = orbit::utcJulianDate(2024, 1, 1, 12, 50, 0);
    const auto passes = orbit::findPasses(iss, site, from, 1200.0, 10.0);
    EXPECT_EQ(passes.size(), 1u) << c.name;
    PassRun run;
    if (passes.empty()) return run;
    const orbit::Pass& pass = passes.front();
    run.peak = pass.maxAltitudeDeg;
    const orbit::UtcJulianDate origin = pass.rise;
    const TargetPath path = [&](double s) {
        const auto look = orbit::lookAngles(iss, site, origin.plusSeconds(s));
        return Place{look->azimuthDeg, look->altitudeDeg};
    };
    const double end = pass.set.secondsSince(origin);

    ModelMount mount;
    const Place first = path(0.0);
    mount.position[0] = std::fmod(first.azimuthDeg + c.startOffsetDeg + 360.0, 360.0);
    mount.position[1] = first.altitudeDeg + c.startOffsetDeg;

    // One answer owed at a time: the next poll goes when the last answer is in, at 5 Hz or
    // slower.
    constexpr double PollPeriod = 0.2;
    constexpr double AnswerToPollSeconds = 0.02;
    const double period = std::max(PollPeriod, c.pollLateSeconds + AnswerToPollSeconds);
    Rates previous;
    double previousAt = 0.0;
    double t = 0.0;
    double sumSquares = 0.0;
    int samples = 0;
    Place lastTarget = first;
    constexpr double GoalArcmin = 6.0;
    constexpr double AcquiredArcmin = 1.0;
    while (t < end) {
        const Measurement measured{{mount.position[0], mount.position[1]}, t};
        const double next = t + period;
        const double now = t + c.pollLateSeconds;
        // The mount runs on while the answer is on its way; errors sampled every 10 ms.
        bool commanded = false;
        for (double s = t; s < next; s += 0.01) {
            const double to = std::min(s + 0.01, next);
            if (!commanded && to >= now) {
                commanded = true;
                mount.advance(s, now);
                const TrackerCommand command =
                    trackingCommand(path, measured, now, previous, previousAt, mount.limits);
                run.maxRateDegPerS =
                    std::max({run.maxRateDegPerS, std::fabs(command.rates.azimuthDegPerS),
                              std::fabs(command.rates.altitudeDegPerS)});
                run.maxFrameRate = std::max({run.maxFrameRate, std::abs(command.azimuthFrameRate),
                                             std::abs(command.altitudeFrameRate)});
                const double allowed = mount.limits.accelDegPerS2 * (now - previousAt);
                run.worstRateStep = std::max(
                    {run.worstRateStep,
                     std::fabs(command.rates.azimuthDegPerS - previous.azimuthDegPerS) - allowed,
                     std::fabs(command.rates.altitudeDegPerS - previous.altitudeDegPerS) -
                         allowed});
                mount.command(command, now);
                previous = command.rates;
                previousAt = now;
                mount.advance(now, to);
            } else {
                mount.advance(s, to);
            }
            const Place target = path(to);
            run.targetTravel +=
                std::fabs(shortestTurnDeg(target.azimuthDeg - lastTarget.azimuthDeg));
            lastTarget = target;
            const double e = skyErrorArcmin(target, {mount.position[0], mount.position[1]});
            if (run.acquiredAfter < 0.0 && e < AcquiredArcmin) run.acquiredAfter = to;
            if (run.acquiredAfter >= 0.0) {
                run.worstArcmin = std::max(run.worstArcmin, e);
                sumSquares += e * e;
                ++samples;
                if (e > GoalArcmin) run.overGoalSeconds += to - s;
            }
        }
        t = next;
    }
    run.mountTravel = mount.travelDeg;
    run.rmsArcmin = samples ? std::sqrt(sumSquares / samples) : 0.0;
    return run;
}

} // namespace

TEST(Tracker, FollowsPassesWithinTheMountsLimits) {
    const Case cases[] = {
        {"45 deg, answers 0.15 s late", -64.5640, 44.0, 46.0, 0.15, 0.0, false},
        {"45 deg, placed 3 deg off", -64.5640, 44.0, 46.0, 0.15, 3.0, false},
        {"70 deg, answers 0.15 s late", -67.6448, 69.0, 71.0, 0.15, 0.0, false},
        {"70 deg, answers 0.35 s late", -67.6448, 69.0, 71.0, 0.35, 0.0, false},
        {"70 deg, answers 0.05 s late", -67.6448, 69.0, 71.0, 0.05, -2.0, false},
        {"85 deg keyhole", -69.0589, 84.0, 86.0, 0.15, 0.0, true},
        {"89 deg keyhole", -69.4400, 88.0, 90.0, 0.15, 0.0, true},
    };
    for (const Case& c : cases) {
        const PassRun run = follow(c);
        std::printf(
            "%-28s peak %.1f deg: acquired after %.1f s, RMS %.2f', worst %.2f', %.1f s over 6', "
            "azimuth travel %.1f deg for the target's %.1f\n",
            c.name, run.peak, run.acquiredAfter, run.rmsArcmin, run.worstArcmin,
            run.overGoalSeconds, run.mountTravel, run.targetTravel);
        EXPECT_GE(run.peak, c.minPeakDeg) << c.name;
        EXPECT_LE(run.peak, c.maxPeakDeg) << c.name;
        // Acquired within 10 s even from a few degrees off.
        EXPECT_GE(run.acquiredAfter, 0.0) << c.name;
        EXPECT_LT(run.acquiredAfter, 10.0) << c.name;
        // Within the mount: the frame's fastest rate, and no step beyond the acceleration.
        EXPECT_LE(run.maxFrameRate, FastestFrameRate) << c.name;
        EXPECT_LE(run.maxRateDegPerS, 4.5 + 1e-9) << c.name;
        EXPECT_LE(run.worstRateStep, 1e-9) << c.name;
        // Never the long way round: the mount turns no further than the target does.
        EXPECT_LE(run.mountTravel, run.targetTravel + 2.0 * std::fabs(c.startOffsetDeg) + 1.0)
            << c.name;
        if (!c.keyhole) {
            EXPECT_LT(run.rmsArcmin, 2.0) << c.name;
            EXPECT_LT(run.worstArcmin, 6.0) << c.name;
        } else {
            // Behind through the keyhole at the fastest rate, caught up again after: under
            // 45 s above 6' for a pass within a degree of the zenith.
            EXPECT_LT(run.overGoalSeconds, 45.0) << c.name;
        }
    }
}

TEST(Tracker, TurnsTheShortWayAcrossNorth) {
    struct Turn {
        const char* name;
        double mountAz, targetAz;
        int sign; // of the azimuth rate
    } turns[] = {
        {"10 to 350 turns back", 10.0, 350.0, -1},   {"350 to 10 turns on", 350.0, 10.0, +1},
        {"100 to 290 turns back", 100.0, 290.0, -1}, {"270 to 100 turns back", 270.0, 100.0, -1},
        {"0 to 179 turns on", 0.0, 179.0, +1},
    };
    for (const Turn& turn : turns) {
        const TargetPath still = [&](double) { return Place{turn.targetAz, 40.0}; };
        const Measurement measured{{turn.mountAz, 40.0}, 0.0};
        // Already turning the other way at full speed: the command still heads the short way.
        const Rates previous{-turn.sign * 4.5, 0.0};
        const TrackerCommand c =
            trackingCommand(still, measured, 0.1, previous, -10.0, MountLimits{});
        EXPECT_EQ(c.azimuthFrameRate > 0 ? 1 : -1, turn.sign) << turn.name;
        EXPECT_EQ(std::abs(c.azimuthFrameRate), 64800) << turn.name;
        EXPECT_TRUE(c.saturated) << turn.name;
    }
}

TEST(Tracker, FrameRates) {
    const struct {
        double degPerS;
        int frame;
    } rates[] = {{0.0, 0},           {1.0, 14400},       {-1.0, -14400},  {4.5, 64800},
                 {4.55, 65520},      {4.6, 0xFFFC},      {-9.0, -0xFFFC}, {1.0 / 3600.0, 4},
                 {1.0 / 14400.0, 1}, {-0.4 / 14400.0, 0}};
    for (const auto& r : rates)
        EXPECT_EQ(frameRate(r.degPerS), r.frame) << r.degPerS;
}

TEST(Tracker, AccelerationBoundsTheChange) {
    // A target racing away: from rest, a command 0.2 s on may ask 0.6°/s at 3°/s².
    const TargetPath racing = [](double s) { return Place{100.0 + 4.0 * s, 30.0 + 1.0 * s}; };
    const TrackerCommand c =
        trackingCommand(racing, {{90.0, 20.0}, 0.0}, 0.2, Rates{}, 0.0, MountLimits{});
    EXPECT_NEAR(c.rates.azimuthDegPerS, 0.6, 1e-12);
    EXPECT_NEAR(c.rates.altitudeDegPerS, 0.6, 1e-12);
    EXPECT_EQ(c.azimuthFrameRate, 8640);
}

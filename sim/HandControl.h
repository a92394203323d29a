// The NexStar hand control as the serial line sees it: frames in, replies
// out, and an alt-azimuth mount that moves with time. No I/O and no clock:
// every call carries the time (UTC seconds since 1970, possibly running
// faster than the wall clock).
#pragma once

#include "link/FrameTable.h"
#include "sim/Sky.h"

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace caelidor::sim {

// Devices behind the hand control that the pass-through frame ("P") can reach.
enum class Device : std::uint8_t {
    AzimuthMotor = 16,
    AltitudeMotor = 17,
    Gps = 176,
    RealTimeClock = 178
};

enum class TrackingMode : std::uint8_t {
    Off = 0,
    AltAz = 1,
    EquatorialNorth = 2,
    EquatorialSouth = 3
};

// What the tracking motors follow; the variable-rate frame sets it with these
// reserved rates instead of a slew.
enum class TrackRate : std::uint8_t { Sidereal, Solar, Lunar };

using caelidor::FrameEffect;
using caelidor::FrameKind;
using caelidor::frameKind;
using caelidor::Version;

struct AltitudeLimits {
    double minDeg = -90;
    double maxDeg = 90;
};

struct HandControlSettings {
    Site site{48.85, 2.35};
    Horizontal start{180.0, 45.0};
    std::uint8_t trackingMode = static_cast<std::uint8_t>(TrackingMode::AltAz);
    double gotoSpeedDegPerSec = 4.0;
    // The slew motors: variable-rate slews go no faster than maxRateDegPerSec (a 5i's
    // motors reach about 4.5°/s); every manual slew's rate, starting, changing or stopping,
    // moves at accelDegPerSec2 (3°/s² ramps the fastest slew in 1.5 s, as the hand control's
    // own slews take hold); infinity makes rates change at once. GOTOs keep their speed.
    double maxRateDegPerSec = 4.5;
    double accelDegPerSec2 = 3.0;
    // Gear play: after each reversal of an axis's slew the motor turns this far before
    // the optics follow.
    double backlashArcmin = 0.0;
    bool lowercaseHex = false;
    // Reported by "V" and deciding which frames are answered. 3.0 answers
    // everything this program sends; a zero minor reads the same whether a
    // program takes it as tenths or hundredths.
    Version version{3, 0};
    // GOTO targets outside are ignored, as the slew limits of a real hand control.
    std::optional<AltitudeLimits> altitudeLimits;
    // With tracking on, a variable-rate slew left without a new rate frame for
    // this long gives way to tracking again.
    std::optional<double> rateTimeoutSeconds;
    bool gps = false; // a GPS unit answers on the pass-through
    // A hand control switched on and not yet aligned answers "J" with 0 until
    // a GOTO or a sync.
    bool aligned = true;
    std::uint8_t model = 3; // "m": i-Series
    // Frames by their first byte that are read and never answered, as if lost on the
    // way: a sharing program's frame whose answer never comes.
    std::string ignored;
};

// One frame taken from the line and the answer it got.
struct Exchange {
    std::string frame;
    std::optional<std::string> reply; // no value: the hand control stays silent
    std::string note;                 // what the frame did, where words help a trace
};

class HandControl {
public:
    static constexpr std::array<std::uint8_t, 2> kMotorVersion{4, 6};
    static constexpr std::array<std::uint8_t, 2> kGpsVersion{1, 6};
    static constexpr std::uint8_t kVariant = 17; // a NexStar hand control, not StarSense
    // Autoguide rate of each motor until set, in 256ths of the sidereal rate.
    static constexpr std::uint8_t kGuideRate = 128;

    HandControl(const HandControlSettings& settings, double now);

    // Bytes from the line at time now. A frame split over several calls is
    // assembled; a byte that starts no documented frame is a frame of its own
    // and gets no answer.
    std::vector<Exchange> feed(std::string_view bytes, double now);
    // Moves the mount on to now; a time earlier than the last one changes nothing.
    // Costs a bounded number of steps however far now is.
    void advance(double now);

    // A GOTO or a manual slew is running. Tracking alone does not count: it is
    // computed exactly for any time, so it needs no stepping.
    bool moving() const;
    bool gotoInProgress() const { return goto_.has_value(); }
    // A manual slew runs on the axis (0 azimuth, 1 altitude), at a variable rate or not.
    bool slewing(std::size_t axis) const { return slewRate_[axis] != 0; }
    bool variableSlew(std::size_t axis) const { return variableRate_[axis]; }
    // The axis's motor runs a GOTO of its own, sent through the pass-through.
    bool motorMoving(std::size_t axis) const { return motorGoto_[axis].has_value(); }
    std::uint8_t trackingMode() const { return mode_; }
    // Axis positions; the altitude axis may stand beyond 90 degrees.
    Horizontal horizontal() const { return {azm_, alt_}; }
    Equatorial equatorial() const;
    Site site() const { return site_; }
    // The hand control's own UTC at the last time it saw: "H" may have set it.
    double clock() const { return t_ + clockOffset_; }
    TrackRate trackRate(std::size_t axis) const { return trackRate_[axis]; }
    std::uint8_t guideRate(std::size_t axis) const { return guideRate_[axis]; }
    bool aligned() const { return aligned_; }

private:
    struct Goto {
        bool equatorial = false;
        Horizontal horizontal;
        Equatorial eq;
    };

    struct MotorGoto {
        double targetDeg;
        double degPerSec;
    };

    std::optional<std::string> answer(std::string_view frame, std::string& note);
    void move(const FrameEffect& effect, std::string_view frame);
    std::optional<std::string> passthrough(std::string_view frame, std::string& note);
    std::optional<std::string> motor(std::size_t axis, std::string_view frame, std::string& note);
    std::optional<std::string> gps(std::string_view frame) const;
    std::string positionReply(double axis1Deg, double axis2Deg, bool precise) const;
    std::string pierSideReply() const;
    void requestGoto(const Goto& target);
    void syncTo(const Equatorial& eq);
    void setTrackRate(std::size_t axis, TrackRate rate);
    void slew(std::size_t axis, double degPerSec, bool variable);
    void stopSlews();
    void holdCurrentPosition();
    void setLocation(std::string_view frame);
    void setTime(std::string_view frame, int zoneUnitsPerHour);
    std::string locationReply() const;
    std::string timeReply(int zoneUnitsPerHour) const;
    Equatorial heldAt(double time) const;

    void moveMotor(std::size_t axis, double targetDeg, double degPerSec);
    void moveTo(double end);
    void stepGoto(double end);
    void stepSlew(double end);
    void settleIfInstant();
    std::pair<double, double> ramp(double rate, double target, double dt) const;
    double afterBacklash(std::size_t axis, double motorTurn);
    Horizontal goal(double time) const;
    Horizontal onCurrentBranch(Horizontal h) const;

    Site site_;
    double gotoSpeed_;
    bool lowercase_;
    Version version_;
    std::string ignored_;
    std::optional<AltitudeLimits> limits_;
    std::optional<double> rateTimeout_;
    bool gps_;
    double t_;
    double clockOffset_ = 0;
    int zoneQuarters_ = 0; // quarter hours east of UTC
    std::uint8_t daylightSaving_ = 0;
    double azm_;
    double alt_;
    std::uint8_t mode_;
    Equatorial held_; // where tracking points at heldAt_
    double heldAt_;
    std::array<TrackRate, 2> trackRate_{TrackRate::Sidereal, TrackRate::Sidereal};
    std::array<std::uint8_t, 2> guideRate_{kGuideRate, kGuideRate};
    bool aligned_;
    std::uint8_t model_;
    std::array<double, 2> slewRate_{0, 0}; // degrees per second, azimuth then altitude
    double maxRate_;
    double accel_;
    double backlashDeg_;
    std::array<double, 2> motorRate_{0, 0};  // the rate the motors run at, ramping to slewRate_
    std::array<int, 2> lastDirection_{0, 0}; // of each axis's last slew motion, -1 or +1
    std::array<double, 2> slack_{0, 0};      // play still to take up, degrees
    std::array<bool, 2> variableRate_{false, false};
    std::optional<double> rateExpiry_; // when variable-rate slews give way to tracking
    std::optional<Goto> goto_;
    std::array<std::optional<MotorGoto>, 2> motorGoto_;
    std::string pending_;
};

} // namespace caelidor::sim

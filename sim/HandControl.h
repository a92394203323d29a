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
};

// One frame taken from the line and the answer it got.
struct Exchange {
    std::string frame;
    std::optional<std::string> reply; // no value: the hand control stays silent
};

class HandControl {
public:
    static constexpr std::array<std::uint8_t, 2> kMotorVersion{4, 6};
    static constexpr std::array<std::uint8_t, 2> kGpsVersion{1, 6};
    static constexpr std::uint8_t kModel = 3;    // "i-Series"
    static constexpr std::uint8_t kVariant = 17; // a NexStar hand control, not StarSense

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
    std::uint8_t trackingMode() const { return mode_; }
    // Axis positions; the altitude axis may stand beyond 90 degrees.
    Horizontal horizontal() const { return {azm_, alt_}; }
    Equatorial equatorial() const;
    Site site() const { return site_; }
    // The hand control's own UTC at the last time it saw: "H" may have set it.
    double clock() const { return t_ + clockOffset_; }

private:
    struct Goto {
        bool equatorial = false;
        Horizontal horizontal;
        Equatorial eq;
    };

    std::optional<std::string> answer(std::string_view frame);
    std::optional<std::string> passthrough(std::string_view frame);
    std::optional<std::string> motor(std::size_t axis, std::string_view frame);
    std::optional<std::string> gps(std::string_view frame) const;
    std::string positionReply(double axis1Deg, double axis2Deg, bool precise) const;
    void requestGoto(const Goto& target);
    void syncTo(const Equatorial& eq);
    void slew(std::size_t axis, double degPerSec, bool variable);
    void stopSlews();
    void holdCurrentPosition();
    void setLocation(std::string_view frame);
    void setTime(std::string_view frame);
    std::string locationReply() const;
    std::string timeReply() const;

    void moveTo(double end);
    void stepGoto(double end);
    void stepSlew(double end);
    Horizontal goal(double time) const;
    Horizontal onCurrentBranch(Horizontal h) const;

    Site site_;
    double gotoSpeed_;
    bool lowercase_;
    Version version_;
    std::optional<AltitudeLimits> limits_;
    std::optional<double> rateTimeout_;
    bool gps_;
    double t_;
    double clockOffset_ = 0;
    std::int8_t zoneHours_ = 0;
    std::uint8_t daylightSaving_ = 0;
    double azm_;
    double alt_;
    std::uint8_t mode_;
    Equatorial held_;
    std::array<double, 2> slewRate_{0, 0}; // degrees per second, azimuth then altitude
    std::array<bool, 2> variableRate_{false, false};
    std::optional<double> rateExpiry_; // when variable-rate slews give way to tracking
    std::optional<Goto> goto_;
    std::string pending_;
};

} // namespace caelidor::sim

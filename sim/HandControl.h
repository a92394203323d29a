// The NexStar hand control as the serial line sees it: frames in, replies
// out, and an alt-azimuth mount that moves with time. No I/O and no clock:
// every call carries the time (UTC seconds since 1970, possibly running
// faster than the wall clock).
#pragma once

#include "sim/Sky.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace caelidor::sim {

// Devices behind the hand control that the passthrough frame ("P") can reach.
enum class Device : std::uint8_t { AzimuthMotor = 16, AltitudeMotor = 17 };

enum class TrackingMode : std::uint8_t {
    Off = 0,
    AltAz = 1,
    EquatorialNorth = 2,
    EquatorialSouth = 3
};

struct HandControlSettings {
    Site site{48.85, 2.35};
    Horizontal start{180.0, 45.0};
    std::uint8_t trackingMode = static_cast<std::uint8_t>(TrackingMode::AltAz);
    double gotoSpeedDegPerSec = 4.0;
    bool lowercaseHex = false;
};

// One frame taken from the line and the answer it got.
struct Exchange {
    std::string frame;
    std::optional<std::string> reply; // no value: the hand control stays silent
};

class HandControl {
public:
    // Reported by "V": programs gate commands on it, so it must cover every command
    // answered here (precise positions, "t", "w", "h", "m") and none that is not
    // (sync arrives with 4.1). A zero minor reads the same whether a program takes
    // it as tenths or hundredths.
    static constexpr std::array<std::uint8_t, 2> kVersion{3, 0};
    static constexpr std::array<std::uint8_t, 2> kMotorVersion{4, 6};
    static constexpr std::uint8_t kModel = 3; // "i-Series"

    HandControl(const HandControlSettings& settings, double now);

    // Bytes from the line at time now. A frame split over several calls is
    // assembled; an unknown command byte is taken as a frame of its own.
    std::vector<Exchange> feed(std::string_view bytes, double now);
    // Moves the mount on to now; a time earlier than the last one changes nothing.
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
    std::string positionReply(double axis1Deg, double axis2Deg, bool precise) const;
    void startGoto(const Goto& target);
    void stopSlews();
    void holdCurrentPosition();
    void setLocation(std::string_view frame);
    void setTime(std::string_view frame);
    std::string locationReply() const;
    std::string timeReply() const;

    double step(double limit);
    void stepGoto(double end);
    void stepSlew(double end);
    Horizontal goal(double time) const;
    Horizontal onCurrentBranch(Horizontal h) const;

    Site site_;
    double gotoSpeed_;
    bool lowercase_;
    double t_;
    double clockOffset_ = 0;
    std::int8_t zoneHours_ = 0;
    std::uint8_t daylightSaving_ = 0;
    double azm_;
    double alt_;
    std::uint8_t mode_;
    Equatorial held_;
    std::array<double, 2> slewRate_{0, 0}; // degrees per second, azimuth then altitude
    std::optional<Goto> goto_;
    std::string pending_;
};

} // namespace caelidor::sim

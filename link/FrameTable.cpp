#include "link/FrameTable.h"

#include <array>

namespace caelidor {

namespace {

// Versions from Celestron's protocol sheet for the NexStar hand control (GPS,
// i-Series, SE, GT, CPC, SLT, Advanced GT, CGE). Hibernation came with the last
// NexStar firmware (4.21 has no such command); the side of the pier is asked
// from 4.15 by INDI's driver; the variant query and the time
// with its zone in quarter hours came with the NexStar+ hand control.
constexpr Version kFirst{1, 2};
constexpr Version kRates{1, 6};
constexpr Version kModelAndAzAlt{2, 2};
constexpr Version kSiteAndTime{2, 3};
constexpr Version kSync{4, 10};
constexpr Version kPierSide{4, 15};
constexpr Version kHibernate{4, 22};
constexpr Version kNexStarPlus{5, 28};

using enum Effect;

constexpr std::array kFrames{
    FrameKind{'K', 2, 2, kFirst, Reads},          // echo
    FrameKind{'V', 1, 3, kFirst, Reads},          // version
    FrameKind{'J', 1, 2, kFirst, Reads},          // alignment complete?
    FrameKind{'L', 1, 2, kFirst, Reads},          // GOTO in progress?
    FrameKind{'M', 1, 1, kFirst, Acts},           // cancel GOTO
    FrameKind{'Z', 1, 10, kFirst, Reads},         // azimuth and altitude
    FrameKind{'E', 1, 10, kFirst, Reads},         // right ascension and declination
    FrameKind{'B', 10, 1, kFirst, Acts},          // GOTO azimuth and altitude
    FrameKind{'R', 10, 1, kFirst, Acts},          // GOTO right ascension and declination
    FrameKind{'e', 1, 18, kRates, Reads},         // precise E
    FrameKind{'r', 18, 1, kRates, Acts},          // precise R
    FrameKind{'T', 2, 1, kRates, Acts},           // set tracking mode
    FrameKind{'P', 8, 0, kRates, ByMessage},      // pass-through to a device
    FrameKind{'m', 1, 2, kModelAndAzAlt, Reads},  // model
    FrameKind{'z', 1, 18, kModelAndAzAlt, Reads}, // precise Z
    FrameKind{'b', 18, 1, kModelAndAzAlt, Acts},  // precise B
    FrameKind{'t', 1, 2, kSiteAndTime, Reads},    // tracking mode
    FrameKind{'w', 1, 9, kSiteAndTime, Reads},    // location
    FrameKind{'W', 9, 1, kSiteAndTime, Acts},     // set location
    FrameKind{'h', 1, 9, kSiteAndTime, Reads},    // time
    FrameKind{'H', 9, 1, kSiteAndTime, Acts},     // set time
    FrameKind{'S', 10, 1, kSync, Acts},           // sync on right ascension and declination
    FrameKind{'s', 18, 1, kSync, Acts},           // precise S
    FrameKind{'p', 1, 2, kPierSide, Reads},       // side of the pier, German mounts
    FrameKind{'x', 1, 1, kHibernate, Acts},       // hibernate
    FrameKind{'y', 1, 1, kHibernate, Acts},       // wake up
    FrameKind{'v', 1, 2, kNexStarPlus, Reads},    // NexStar or StarSense
    FrameKind{'i', 1, 9, kNexStarPlus, Reads},    // time, zone in quarter hours
    FrameKind{'I', 9, 1, kNexStarPlus, Acts},     // set time, zone in quarter hours
};

bool hexDigits(std::string_view s) {
    for (const char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// Two targets of width digits each, split by a comma, after the command letter.
bool targetFields(std::string_view frame, std::size_t width) {
    return frame.size() == 2 * width + 2 && hexDigits(frame.substr(1, width)) &&
           frame[1 + width] == ',' && hexDigits(frame.substr(2 + width, width));
}

bool passThroughFields(std::string_view frame) {
    using namespace passThrough;
    const auto at = [&frame](std::size_t i) { return static_cast<std::uint8_t>(frame[i]); };
    const std::uint8_t length = at(1), device = at(2), message = at(3);
    // The length counts the message byte and its one to three data bytes.
    if (length < 1 || length > 4) return false;
    const bool motor = device == kAzimuthMotor || device == kAltitudeMotor;
    if (!motor && device != kFocuser && device != kGps && device != kClock) return false;
    if (message == kVariablePositive || message == kVariableNegative)
        return motor && length == kVariableLength;
    if (message == kFixedPositive || message == kFixedNegative)
        return (motor || device == kFocuser) && length == kFixedLength &&
               at(4) <= kHighestFixedRate;
    return true;
}

// The pass-through messages that ask a device for a value, per device. Celestron's
// protocol sheet and the motor controllers' command list: a motor's position,
// model, whether a slew, levelling or index search is done, whether guiding is on,
// the cord wrap's state and place, the guide rate, the version; the GPS's place,
// date, time and fix; the clock's date and time. Anything else acts.
struct DeviceReads {
    std::uint8_t device;
    std::string_view messages;
};
constexpr std::array kReadingMessages{
    DeviceReads{passThrough::kAzimuthMotor, "\x01\x05\x12\x13\x18\x27\x3B\x3C\x47\xFE"},
    DeviceReads{passThrough::kAltitudeMotor, "\x01\x05\x12\x13\x18\x27\x3B\x3C\x47\xFE"},
    DeviceReads{passThrough::kFocuser, "\x01\x13\xFE"},
    DeviceReads{passThrough::kGps, "\x01\x02\x03\x04\x33\x36\x37\xFE"},
    DeviceReads{passThrough::kClock, "\x03\x04\x33\xFE"},
};

bool passThroughReads(std::string_view frame) {
    const auto device = static_cast<std::uint8_t>(frame[2]);
    for (const DeviceReads& d : kReadingMessages)
        if (d.device == device) return d.messages.find(frame[3]) != std::string_view::npos;
    return false;
}

} // namespace

bool onlyReads(std::string_view frame) {
    const auto kind = frame.empty() ? std::nullopt : frameKind(frame[0]);
    if (!kind || frame.size() != kind->length) return false;
    switch (kind->effect) {
    case Effect::Reads:
        return true;
    case Effect::Acts:
        return false;
    case Effect::ByMessage:
        return passThroughReads(frame);
    }
    return false;
}

bool documentedValues(std::string_view frame) {
    const auto kind = frame.empty() ? std::nullopt : frameKind(frame[0]);
    if (!kind || frame.size() != kind->length) return false;
    switch (frame[0]) {
    case 'T':
        return static_cast<std::uint8_t>(frame[1]) <= 3;
    case 'B':
    case 'R':
    case 'S':
        return targetFields(frame, 4);
    case 'b':
    case 'r':
    case 's':
        return targetFields(frame, 8);
    case 'P':
        return passThroughFields(frame);
    default:
        return true;
    }
}

std::optional<FrameEffect> frameEffect(std::string_view frame) {
    using enum MountEffect;
    if (!documentedValues(frame)) return std::nullopt;
    switch (frame[0]) {
    case 'T':
        return FrameEffect{EndsSlews};
    case 'M':
        return FrameEffect{CancelsGoto};
    case 'B':
    case 'R':
    case 'b':
    case 'r':
        return FrameEffect{StartsGoto};
    case 'P':
        break;
    default:
        return FrameEffect{onlyReads(frame) ? Reads : Sets};
    }
    using namespace passThrough;
    const auto at = [&frame](std::size_t i) { return static_cast<std::uint8_t>(frame[i]); };
    const std::uint8_t device = at(2), message = at(3);
    if (device != kAzimuthMotor && device != kAltitudeMotor)
        return FrameEffect{onlyReads(frame) ? Reads : Sets};
    const int axis = device - kAzimuthMotor;
    if (message == kVariablePositive || message == kVariableNegative) {
        const int rate = at(4) << 8 | at(5);
        // The top three rates set a tracking rate (sidereal, solar, lunar).
        if (rate >= kFirstTrackingRate) return FrameEffect{Sets};
        return FrameEffect{rate == 0 ? EndsSlew : StartsSlew, axis, SlewKind::Variable};
    }
    if (message == kFixedPositive || message == kFixedNegative)
        return FrameEffect{at(4) == 0 ? EndsSlew : StartsSlew, axis, SlewKind::Fixed};
    if (message == kGotoFast || message == kGotoSlow) return FrameEffect{MovesMotor, axis};
    return FrameEffect{onlyReads(frame) ? Reads : Sets};
}

std::string stopFrame(const FrameEffect& started) {
    using namespace passThrough;
    const bool variable = started.what == MountEffect::StartsSlew &&
                          started.slewKind == SlewKind::Variable;
    std::string stop(8, '\0');
    stop[0] = 'P';
    stop[1] = static_cast<char>(variable ? kVariableLength : kFixedLength);
    stop[2] = static_cast<char>(kAzimuthMotor + started.axis);
    stop[3] = static_cast<char>(variable ? kVariablePositive : kFixedPositive);
    return stop;
}

std::optional<FrameKind> frameKind(char command) {
    for (const FrameKind& k : kFrames)
        if (k.command == command) return k;
    return std::nullopt;
}

std::optional<int> replyLength(std::string_view frame) {
    if (frame.empty()) return std::nullopt;
    const auto kind = frameKind(frame[0]);
    if (!kind || frame.size() < kind->length) return std::nullopt;
    if (kind->command == 'P') return static_cast<std::uint8_t>(frame[7]) + 1;
    return kind->replyLength;
}

} // namespace caelidor

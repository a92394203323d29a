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

using enum MountEffect;

constexpr std::array kFrames{
    FrameKind{'K', 2, 2, kFirst, Reads},               // echo
    FrameKind{'V', 1, 3, kFirst, Reads},               // version
    FrameKind{'J', 1, 2, kFirst, Reads},               // alignment complete?
    FrameKind{'L', 1, 2, kFirst, Reads},               // GOTO in progress?
    FrameKind{'M', 1, 1, kFirst, CancelsGoto},         // cancel GOTO
    FrameKind{'Z', 1, 10, kFirst, Reads},              // azimuth and altitude
    FrameKind{'E', 1, 10, kFirst, Reads},              // right ascension and declination
    FrameKind{'B', 10, 1, kFirst, StartsGoto},         // GOTO azimuth and altitude
    FrameKind{'R', 10, 1, kFirst, StartsGoto},         // GOTO right ascension and declination
    FrameKind{'e', 1, 18, kRates, Reads},              // precise E
    FrameKind{'r', 18, 1, kRates, StartsGoto},         // precise R
    FrameKind{'T', 2, 1, kRates, EndsSlews},           // set tracking mode
    FrameKind{'P', 8, 0, kRates, std::nullopt},        // pass-through to a device
    FrameKind{'m', 1, 2, kModelAndAzAlt, Reads},       // model
    FrameKind{'z', 1, 18, kModelAndAzAlt, Reads},      // precise Z
    FrameKind{'b', 18, 1, kModelAndAzAlt, StartsGoto}, // precise B
    FrameKind{'t', 1, 2, kSiteAndTime, Reads},         // tracking mode
    FrameKind{'w', 1, 9, kSiteAndTime, Reads},         // location
    FrameKind{'W', 9, 1, kSiteAndTime, Sets},          // set location
    FrameKind{'h', 1, 9, kSiteAndTime, Reads},         // time
    FrameKind{'H', 9, 1, kSiteAndTime, Sets},          // set time
    FrameKind{'S', 10, 1, kSync, Sets},                // sync on right ascension and declination
    FrameKind{'s', 18, 1, kSync, Sets},                // precise S
    FrameKind{'p', 1, 2, kPierSide, Reads},            // side of the pier, German mounts
    FrameKind{'x', 1, 1, kHibernate, Sets},            // hibernate
    FrameKind{'y', 1, 1, kHibernate, Sets},            // wake up
    FrameKind{'v', 1, 2, kNexStarPlus, Reads},         // NexStar or StarSense
    FrameKind{'i', 1, 9, kNexStarPlus, Reads},         // time, zone in quarter hours
    FrameKind{'I', 9, 1, kNexStarPlus, Sets},          // set time, zone in quarter hours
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

// The pass-through messages a program may send, per device: the frame's length byte
// (the message and its data), the bytes that answer it before the "#", and what it does.
// Sources: Celestron's NexStar communication protocol sheet (the slews, the GPS and the
// clock, the device version); the NexStar GPS manual's additional RS-232 commands (a
// motor's slow GOTO, 0x17); the motor-controller commands as INDI's Celestron driver sends
// them through the hand control (a motor's position, GOTO, slew done, index, guide rate
// and guide pulses; the focuser's position, GOTO, limits and version, four bytes).
// Left out, so refused like any undocumented value: a motor's set position (0x04, which
// spoils the alignment of every program), level start (0x0B) and index seek (0x19), which
// drive a motor where no program said, PEC recording, and the cord-wrap settings.
enum class Message : std::uint8_t {
    Reads,
    Sets,
    VariableRate, // a slew, its zero rate, or a tracking rate (0xFFFD to 0xFFFF)
    FixedRate,    // a slew at rates 1 to 9 of the rate key, or its zero rate
    MovesMotor,   // the motor's own GOTO
    FocuserStop,  // the focuser's zero rate: its move ends
};

struct PassMessage {
    std::uint8_t id;
    std::uint8_t length;
    std::uint8_t answer;
    Message does;
};

struct DeviceMessages {
    std::uint8_t device;
    const PassMessage* begin;
    const PassMessage* end;
};

using namespace passThrough;

constexpr PassMessage kMotorMessages[]{
    {0x01, 1, 3, Message::Reads}, // position, 24 bits
    {kGotoFast, kGotoLength, 0, Message::MovesMotor},
    {kVariablePositive, kVariableLength, 0, Message::VariableRate},
    {kVariableNegative, kVariableLength, 0, Message::VariableRate},
    {0x12, 1, 1, Message::Reads}, // levelled?
    {0x13, 1, 1, Message::Reads}, // slew done?
    {kGotoSlow, kGotoLength, 0, Message::MovesMotor},
    {0x18, 1, 1, Message::Reads}, // at the index?
    {kFixedPositive, kFixedLength, 0, Message::FixedRate},
    {kFixedNegative, kFixedLength, 0, Message::FixedRate},
    // A guide pulse: at most the sidereal rate for at most 2.55 s, ending by itself: a
    // tracking correction, no motion left running.
    {0x26, 3, 0, Message::Sets},
    {0x27, 1, 1, Message::Reads}, // guide pulse running?
    {0x3B, 1, 1, Message::Reads}, // cord wrap on?
    {0x3C, 1, 3, Message::Reads}, // cord wrap's place
    {0x46, 2, 0, Message::Sets},  // guide rate
    {0x47, 1, 1, Message::Reads}, // guide rate
    {0xFE, 1, 2, Message::Reads}, // version
};
// The focuser is no axis of the mount: its GOTO ends at its target and moves no axis.
// A move at a fixed rate would run to its end stop with nothing owing a stop: only its
// zero rate passes, the stop of a GOTO.
constexpr PassMessage kFocuserMessages[]{
    {0x01, 1, 3, Message::Reads},
    {kGotoFast, kGotoLength, 0, Message::Sets},
    {0x13, 1, 1, Message::Reads},
    {kFixedPositive, kFixedLength, 0, Message::FocuserStop},
    {kFixedNegative, kFixedLength, 0, Message::FocuserStop},
    {0x2C, 1, 8, Message::Reads}, // its two limits
    {0xFE, 1, 4, Message::Reads},
};
constexpr PassMessage kGpsMessages[]{
    {0x01, 1, 3, Message::Reads}, // latitude
    {0x02, 1, 3, Message::Reads}, // longitude
    {0x03, 1, 2, Message::Reads}, // date
    {0x04, 1, 2, Message::Reads}, // year
    {0x33, 1, 3, Message::Reads}, // time
    {0x36, 1, 1, Message::Reads}, // time valid?
    {0x37, 1, 1, Message::Reads}, // linked?
    {0xFE, 1, 2, Message::Reads},
};
constexpr PassMessage kClockMessages[]{
    {0x03, 1, 2, Message::Reads}, // date
    {0x04, 1, 2, Message::Reads}, // year
    {0x33, 1, 3, Message::Reads}, // time
    {0x83, 3, 0, Message::Sets},  // set date
    {0x84, 3, 0, Message::Sets},  // set year
    {0xB3, 4, 0, Message::Sets},  // set time
    {0xFE, 1, 2, Message::Reads},
};

template <std::size_t N>
constexpr DeviceMessages messagesOf(std::uint8_t device, const PassMessage (&m)[N]) {
    return {device, m, m + N};
}
constexpr std::array kDevices{messagesOf(kAzimuthMotor, kMotorMessages),
                              messagesOf(kAltitudeMotor, kMotorMessages),
                              messagesOf(kFocuser, kFocuserMessages),
                              messagesOf(kGps, kGpsMessages), messagesOf(kClock, kClockMessages)};

std::uint8_t byteAt(std::string_view frame, std::size_t i) {
    return static_cast<std::uint8_t>(frame[i]);
}

// The documented message a whole pass-through frame names, whatever its lengths say.
const PassMessage* passMessage(std::string_view frame) {
    for (const DeviceMessages& d : kDevices)
        if (d.device == byteAt(frame, 2))
            for (const PassMessage* m = d.begin; m != d.end; ++m)
                if (m->id == byteAt(frame, 3)) return m;
    return nullptr;
}

std::optional<FrameEffect> passThroughEffect(std::string_view frame) {
    const PassMessage* m = passMessage(frame);
    if (!m || byteAt(frame, 1) != m->length || byteAt(frame, 7) != m->answer) return std::nullopt;
    const int axis = byteAt(frame, 2) == kAzimuthMotor    ? 0
                     : byteAt(frame, 2) == kAltitudeMotor ? 1
                                                          : -1;
    switch (m->does) {
    case Message::Reads:
        return FrameEffect{Reads};
    case Message::Sets:
        return FrameEffect{Sets};
    case Message::MovesMotor:
        return FrameEffect{MovesMotor, axis};
    case Message::FocuserStop:
        if (byteAt(frame, 4) != 0) return std::nullopt;
        return FrameEffect{Sets};
    case Message::FixedRate: {
        const std::uint8_t rate = byteAt(frame, 4);
        if (rate > kHighestFixedRate) return std::nullopt;
        return FrameEffect{rate == 0 ? EndsSlew : StartsSlew, axis, SlewKind::Fixed};
    }
    case Message::VariableRate: {
        const unsigned rate = unsigned(byteAt(frame, 4)) << 8 | byteAt(frame, 5);
        if (rate >= kLowestTrackingRate) return FrameEffect{Sets};
        return FrameEffect{rate == 0 ? EndsSlew : StartsSlew, axis, SlewKind::Variable};
    }
    }
    return std::nullopt;
}

bool fieldsDocumented(std::string_view frame) {
    switch (frame[0]) {
    case 'T':
        return byteAt(frame, 1) <= 3;
    case 'B':
    case 'R':
    case 'S':
        return targetFields(frame, 4);
    case 'b':
    case 'r':
    case 's':
        return targetFields(frame, 8);
    default:
        return true;
    }
}

} // namespace

std::optional<FrameEffect> frameEffect(std::string_view frame) {
    const auto kind = frame.empty() ? std::nullopt : frameKind(frame[0]);
    if (!kind || frame.size() != kind->length) return std::nullopt;
    if (!kind->effect) return passThroughEffect(frame);
    if (!fieldsDocumented(frame)) return std::nullopt;
    return FrameEffect{*kind->effect};
}

bool documentedValues(std::string_view frame) {
    return frameEffect(frame).has_value();
}

bool onlyReads(std::string_view frame) {
    const auto effect = frameEffect(frame);
    return effect && effect->what == MountEffect::Reads;
}

std::string stopFrame(const FrameEffect& started) {
    if (started.axis != 0 && started.axis != 1) return {};
    const char motor = static_cast<char>(started.axis == 0 ? kAzimuthMotor : kAltitudeMotor);
    if (started.what != MountEffect::MovesMotor && started.slewKind == SlewKind::Variable)
        return {'P', char(kVariableLength), motor, char(kVariablePositive), 0, 0, 0, 0};
    return {'P', char(kFixedLength), motor, char(kFixedPositive), 0, 0, 0, 0};
}

int stopKind(std::string_view frame) {
    const auto effect = frameEffect(frame);
    if (!effect) return -1;
    if (effect->what == MountEffect::EndsSlew) return effect->axis;
    if (effect->what == MountEffect::EndsSlews) return 2;
    return -1;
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
    if (kind->command != 'P') return kind->replyLength;
    const std::string_view whole = frame.substr(0, kind->length);
    if (passThroughEffect(whole)) return passMessage(whole)->answer + 1;
    return byteAt(whole, 7) + 1;
}

} // namespace caelidor

// Every frame a computer may send to the NexStar hand control, by its first
// byte: the frame's whole length, the length of the answer, the first
// hand-control version that answers it, and what it does to the mount (for the
// pass-through, by device and message). One table
// for the program, which shares its line with other programs, and for the
// simulator, which plays the hand control: neither can be put out of step by a
// frame of known kind.
// Plain C++, no Qt: the simulator links it too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace caelidor {

// A hand-control firmware version as "V" reports it: two bytes, so 4.10 comes
// after 4.9.
struct Version {
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    // Spelled out rather than defaulted with <=>: Qt's moc reads this header and cannot
    // parse <compare>.
    friend bool operator==(const Version&, const Version&) = default;
    friend bool operator<(Version a, Version b) {
        return a.major != b.major ? a.major < b.major : a.minor < b.minor;
    }
    friend bool operator>(Version a, Version b) { return b < a; }
    friend bool operator<=(Version a, Version b) { return !(b < a); }
    friend bool operator>=(Version a, Version b) { return !(a < b); }
};

// What a whole, documented frame does to the mount.
enum class MountEffect {
    Reads,       // asks, changes nothing
    Sets,        // sets or syncs something, parks or wakes; nothing keeps moving
    StartsSlew,  // a manual slew on `axis` at a non-zero rate, of `slewKind`
    EndsSlew,    // the zero rate on `axis`
    EndsSlews,   // 'T': the manual slews on both axes end
    StartsGoto,  // B R b r: a GOTO, which ends the manual slews on both axes
    CancelsGoto, // 'M': the GOTO ends, no manual slew does
    MovesMotor,  // a pass-through GOTO of one motor: it moves by itself until it arrives
};
enum class SlewKind : std::uint8_t { Fixed, Variable };
struct FrameEffect {
    MountEffect what;
    int axis = -1; // 0 azimuth, 1 altitude: slews and motor moves
    SlewKind slewKind = SlewKind::Fixed;
    friend bool operator==(const FrameEffect&, const FrameEffect&) = default;
};

struct FrameKind {
    char command;
    std::uint8_t length; // the whole frame, command byte included
    // The answer's length, "#" included. Zero for the pass-through ("P"), whose
    // device and message decide.
    std::uint8_t replyLength;
    Version since;
    // Nothing for the pass-through, whose device, message and values decide.
    std::optional<MountEffect> effect;
};

std::optional<FrameKind> frameKind(char command);

// How many bytes answer this whole frame, "#" included; nothing for a frame
// whose first byte starts no documented frame or that is not yet whole. A
// documented pass-through message is answered by its documented number of bytes
// (its last byte says the same, or the frame is not documented); any other
// pass-through by as many as its last byte asks for, as the hand control relays
// them: such a frame never leaves a sharing program, and the simulator answers it
// as a hand control does.
std::optional<int> replyLength(std::string_view frame);

// Nothing for bytes that are not one whole frame with documented values.
std::optional<FrameEffect> frameEffect(std::string_view frame);

// What a program sends to end the motion this frame started on its axis: the zero rate of
// the same kind (a motor move: the fixed zero rate). 8 bytes. Empty for an effect on no
// axis.
std::string stopFrame(const FrameEffect& started);

// The kind of stop a whole frame is: 0 or 1, the zero rate on that axis; 2, `T`; -1 for
// a frame that stops nothing. Stops of one kind do the same.
int stopKind(std::string_view frame);

// Whether a whole frame's fields hold documented values: a tracking mode of 0 to 3;
// GOTO and sync targets in hexadecimal digits; a pass-through of a documented message
// to its device, with the message's own length and answer length, whose slews
// name a rate of their own kind (fixed rates 0 to 9). Bytes that only happen to
// have a frame's length are not sent on to the mount. The same as frameEffect()
// having a value.
bool documentedValues(std::string_view frame);

// Whether a whole, documented frame only reads (frameEffect() is Reads): a
// watcher may send it. Every other frame acts, undocumented ones included.
bool onlyReads(std::string_view frame);

// The pass-through's fields, for the frames that move a motor by hand.
namespace passThrough {
inline constexpr std::uint8_t kAzimuthMotor = 0x10;
inline constexpr std::uint8_t kAltitudeMotor = 0x11;
inline constexpr std::uint8_t kFocuser = 0x12;
inline constexpr std::uint8_t kGps = 0xB0;
inline constexpr std::uint8_t kClock = 0xB2;
// Variable rate in quarter arc-seconds per second, two bytes.
inline constexpr std::uint8_t kVariablePositive = 0x06, kVariableNegative = 0x07;
// Fixed rate 0 to 9 of the hand control's rate key, one byte; 0 stops.
inline constexpr std::uint8_t kFixedPositive = 0x24, kFixedNegative = 0x25;
inline constexpr std::uint8_t kVariableLength = 3, kFixedLength = 2;
inline constexpr std::uint8_t kHighestFixedRate = 9;
// Variable rates from this one up name a tracking rate (lunar, solar, sidereal), not a slew.
inline constexpr std::uint16_t kLowestTrackingRate = 0xFFFD;
// A motor's GOTO to a 24-bit position, three bytes: fast, and slow for the last stretch.
inline constexpr std::uint8_t kGotoFast = 0x02, kGotoSlow = 0x17, kGotoLength = 4;
} // namespace passThrough

} // namespace caelidor

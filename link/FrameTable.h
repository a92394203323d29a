// Every frame a computer may send to the NexStar hand control, by its first
// byte: the frame's whole length, the length of the answer and the first
// hand-control version that answers it. One table for the program, which
// shares its line with other programs, and for the simulator, which plays the
// hand control: neither can be put out of step by a frame of known kind.
// Plain C++, no Qt: the simulator links it too.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace caelidor {

// A hand-control firmware version as "V" reports it: two bytes, so 4.10 comes
// after 4.9.
struct Version {
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    friend auto operator<=>(const Version&, const Version&) = default;
};

struct FrameKind {
    char command;
    std::uint8_t length; // the whole frame, command byte included
    // The answer's length, "#" included. Zero for the pass-through ("P"), whose
    // last byte says how many bytes come before the "#".
    std::uint8_t replyLength;
    Version since;
};

std::optional<FrameKind> frameKind(char command);

// How many bytes answer this whole frame, "#" included; nothing for a frame
// whose first byte starts no documented frame or that is not yet whole.
std::optional<int> replyLength(std::string_view frame);

} // namespace caelidor

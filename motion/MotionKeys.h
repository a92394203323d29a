// Which key or dial half moves which axis which way.
#pragma once

#include "link/Frames.h"
#include <cstdint>
#include <optional>

namespace caelidor {

// The key codes the motion hook works with (the values the keyboard layer reports).
enum VirtualKey : std::uint16_t {
    VK_ESCAPE = 27,
    VK_END = 35,
    VK_LEFT = 37,
    VK_UP = 38,
    VK_RIGHT = 39,
    VK_DOWN = 40,
};

enum class Motion { Up, Down, Left, Right };

struct SlewCommand {
    Axis axis;
    Direction direction;
    friend bool operator==(const SlewCommand&, const SlewCommand&) = default;
};

// Axis and direction of a motion; an inversion swaps 6 and 7 on its own axis.
SlewCommand slewCommand(Motion motion, bool invertX, bool invertY);

// The motion key for a Qt key code, or nothing for keys the hook leaves alone.
std::optional<VirtualKey> motionKeyFromQt(int qtKey);

// The arrow's motion; nothing for Escape and End, which stop.
std::optional<Motion> motionOfKey(VirtualKey key);

// Dial halves: a press before the middle column (row) slews left (up), after it right
// (down), on it nothing.
std::optional<Motion> horizontalDialMotion(int x, int side);
std::optional<Motion> verticalDialMotion(int y, int side);

} // namespace caelidor

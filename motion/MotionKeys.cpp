/*
 * Turns keys and dial presses into a Motion, and a Motion into the axis and direction of a slew.
 * Inversion is applied only in slewCommand, so keys and dials obey it alike.
 */
#include "motion/MotionKeys.h"

#include <Qt>

namespace caelidor {

SlewCommand slewCommand(Motion motion, bool invertX, bool invertY) {
    auto dir = [](bool positive, bool invert) {
        // Inequality works as exclusive or: Left with invertX gives false != true, hence
        // Direction::Up.
        return positive != invert ? Direction::Up : Direction::Down;
    };
    switch (motion) {
    case Motion::Up:
        return {Axis::Altitude, dir(true, invertY)};
    case Motion::Down:
        return {Axis::Altitude, dir(false, invertY)};
    case Motion::Right:
        return {Axis::Azimuth, dir(true, invertX)};
    case Motion::Left:
        break;
    }
    return {Axis::Azimuth, dir(false, invertX)};
}

std::optional<VirtualKey> motionKeyFromQt(int qtKey) {
    switch (qtKey) {
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    default:
        return std::nullopt;
    }
}

std::optional<Motion> motionOfKey(VirtualKey key) {
    switch (key) {
    case VK_LEFT:
        return Motion::Left;
    case VK_UP:
        return Motion::Up;
    case VK_RIGHT:
        return Motion::Right;
    case VK_DOWN:
        return Motion::Down;
    // Escape and End land here too, so a caller must test for them itself.
    default:
        return std::nullopt;
    }
}

std::optional<Motion> horizontalDialMotion(int x, int side) {
    // Integer division: side 100 gives 50, so 0 to 49 is left and 51 to 99 right.
    const int half = side / 2;
    if (x > half) return Motion::Right;
    if (x < half) return Motion::Left;
    return std::nullopt;
}

std::optional<Motion> verticalDialMotion(int y, int side) {
    const int half = side / 2;
    // Y grows downwards, so the larger half means Down.
    if (y > half) return Motion::Down;
    if (y < half) return Motion::Up;
    return std::nullopt;
}

} // namespace caelidor

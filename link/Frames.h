// Every frame the program puts on the line to the hand control, byte for byte.
#pragma once

#include <QByteArray>
#include <cstdint>

namespace caelidor {

enum class Axis : std::uint8_t {
    Azimuth = 16,  // azimuth / right ascension: left and right
    Altitude = 17, // altitude / declination: up and down
};

enum class Direction : std::uint8_t {
    Up = 6,   // also "right" on the azimuth axis
    Down = 7, // also "left" on the azimuth axis
};

enum class GotoKind : char { Horizontal = 'B', Equatorial = 'R' };
enum class PositionKind : char { Horizontal = 'Z', Equatorial = 'E' };

// One letter, no terminator.
QByteArray positionRequestFrame(PositionKind kind);

// Letter, axis 1 as four upper-case hex digits, ',', axis 2 likewise: ten bytes.
QByteArray gotoFrame(GotoKind kind, std::uint16_t axis1, std::uint16_t axis2);

// "P", 3, axis, direction, rate high byte, rate low byte, 0, 0: eight raw bytes.
QByteArray slewFrame(Axis axis, Direction direction, std::uint16_t rate);

// "T", mode: two raw bytes (mode 0 makes the second a NUL).
QByteArray trackModeFrame(std::uint8_t mode);

// Four upper-case hex digits of value, with leading zeros.
QByteArray hexWord(std::uint16_t value);

} // namespace caelidor

/*
 * Packs numbers into fixed-length frames, hex text for GOTO targets and raw bytes for slews and
 * tracking modes.
 */
#include "link/Frames.h"

namespace caelidor {

QByteArray hexWord(std::uint16_t value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    QByteArray text(4, '0');
    // Fills from the right, lowest four bits first: 0x2AB gives B, A, 2, and the leading 0 stays.
    for (int i = 3; i >= 0; --i) {
        text[i] = digits[value & 0xF];
        value >>= 4;
    }
    return text;
}

QByteArray positionRequestFrame(PositionKind kind) {
    return QByteArray(1, char(kind));
}

QByteArray gotoFrame(GotoKind kind, std::uint16_t axis1, std::uint16_t axis2) {
    QByteArray frame;
    frame.reserve(10);
    frame.append(char(kind)).append(hexWord(axis1)).append(',').append(hexWord(axis2));
    return frame;
}

QByteArray slewFrame(Axis axis, Direction direction, std::uint16_t rate) {
    // The 3 counts the direction and both rate bytes; the last 0 requests no data, so only "#"
    // answers.
    const char bytes[8] = {'P', 3, char(axis), char(direction), char(rate >> 8), char(rate & 0xFF),
                           0,   0};
    return QByteArray(bytes, sizeof bytes);
}

QByteArray trackModeFrame(std::uint8_t mode) {
    const char bytes[2] = {'T', char(mode)};
    // The explicit size keeps a zero mode byte, which would otherwise end the string.
    return QByteArray(bytes, sizeof bytes);
}

} // namespace caelidor

#include "link/FrameTable.h"
#include "link/Frames.h"
#include "tests/support/Helpers.h"

#include <gtest/gtest.h>

using namespace caelidor;

namespace {

struct FrameCase {
    const char* name;
    QByteArray actual;
    QByteArray expected;
};

} // namespace

TEST(Frames, EveryFrameByteForByte) {
    const FrameCase cases[] = {
        {"request horizontal", positionRequestFrame(PositionKind::Horizontal), "Z"},
        {"request equatorial", positionRequestFrame(PositionKind::Equatorial), "E"},
        {"goto horizontal zero", gotoFrame(GotoKind::Horizontal, 0, 0), "B0000,0000"},
        {"goto equatorial", gotoFrame(GotoKind::Equatorial, 0x1A2B, 0xFFFF), "R1A2B,FFFF"},
        {"goto upper case only", gotoFrame(GotoKind::Horizontal, 0xabcd, 0x00ef), "BABCD,00EF"},
        {"goto wrapped target", gotoFrame(GotoKind::Horizontal, std::uint16_t(0x0010 - 0x0020), 1),
         "BFFF0,0001"},
        {"slew up rate 60", slewFrame(Axis::Altitude, Direction::Up, 60),
         bytes({0x50, 0x03, 0x11, 0x06, 0x00, 0x3C, 0x00, 0x00})},
        {"slew left rate 3840", slewFrame(Axis::Azimuth, Direction::Down, 3840),
         bytes({0x50, 0x03, 0x10, 0x07, 0x0F, 0x00, 0x00, 0x00})},
        {"slew rate 64800", slewFrame(Axis::Azimuth, Direction::Up, 64800),
         bytes({0x50, 0x03, 0x10, 0x06, 0xFD, 0x20, 0x00, 0x00})},
        {"slew rate 65535", slewFrame(Axis::Altitude, Direction::Down, 65535),
         bytes({0x50, 0x03, 0x11, 0x07, 0xFF, 0xFF, 0x00, 0x00})},
        {"track mode none is a NUL", trackModeFrame(0), bytes({0x54, 0x00})},
        {"track mode alt-az", trackModeFrame(1), bytes({0x54, 0x01})},
        {"track mode south", trackModeFrame(3), bytes({0x54, 0x03})},
    };
    for (const FrameCase& c : cases)
        EXPECT_EQ(c.actual.toHex(' '), c.expected.toHex(' ')) << c.name;
}

TEST(Frames, ReplyLengthOfEveryKindOfFrame) {
    const struct {
        const char* name;
        QByteArray frame;
        std::optional<int> length; // "#" included; nothing: unknown or not whole
    } cases[] = {
        {"position", "Z", 10},
        {"precise position", "e", 18},
        {"echo", "Kx", 2},
        {"echo not whole", "K", std::nullopt},
        {"version", "V", 3},
        {"goto", "B4000,1000", 1},
        {"goto not whole", "B4000,10", std::nullopt},
        {"tracking mode", bytes({0x54, 0x02}), 1},
        {"location", "w", 9},
        {"time in quarter hours", "i", 9},
        {"set time in quarter hours", "I" + bytes({15, 26, 0, 4, 6, 5, 236, 1}), 1},
        {"hibernate", "x", 1},
        {"variant", "v", 2},
        {"motor version", bytes({0x50, 0x01, 0x10, 0xFE, 0, 0, 0, 0x02}), 3},
        {"get guide rate", bytes({0x50, 0x01, 0x10, 0x47, 0, 0, 0, 0x01}), 2},
        {"set guide rate", bytes({0x50, 0x02, 0x11, 0x46, 0x80, 0, 0, 0}), 1},
        {"sidereal tracking rate", bytes({0x50, 0x03, 0x10, 0x06, 0xFF, 0xFF, 0, 0}), 1},
        {"focuser version", bytes({0x50, 0x01, 0x12, 0xFE, 0, 0, 0, 0x04}), 5},
        {"pass-through not whole", bytes({0x50, 0x01, 0x10, 0x47, 0, 0, 0}), std::nullopt},
        {"unknown command", "Q", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(replyLength(std::string_view(c.frame.constData(), c.frame.size())), c.length)
            << c.name;
}

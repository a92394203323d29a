/*
 * Checks the hand-control protocol functions against byte tables: the frames built for a command,
 * the reply length of a frame, whether its values are documented and whether it only reads. Table
 * rows are independent of each other and named, and a failed comparison prints the name. The last
 * test drives the one object with state, VersionQuery, through asked, feed, expire and forget with
 * the milliseconds passed in, so nothing really waits. Frames may hold NUL and other unprintable
 * bytes, so such rows are built with bytes() and compared as hex or with an explicit size.
 */
#include "link/FrameTable.h"
#include "link/Frames.h"
#include "link/HandControlVersion.h"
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

// Rates travel high byte first: 60 is 00 3C, 3840 is 0F 00 and 64800 is FD 20. GOTO targets are
// four upper-case hex digits each, padded with zeros, so 0x00EF becomes 00EF. The wrapped target
// is 0x0010 - 0x0020 = -16 in int arithmetic; the cast to 16 bits makes it 0xFFF0, which is how a
// target just below zero must appear in the frame.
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
    // Compared as spaced hex so that a mismatch, a NUL included, can be read in the failure
    // message.
    for (const FrameCase& c : cases)
        EXPECT_EQ(c.actual.toHex(' '), c.expected.toHex(' ')) << c.name;
}

// Lengths count the closing "#": a position is 4 + 1 + 4 digits and comma plus "#", so 10, and a
// precise one 8 + 1 + 8 + 1 = 18. A pass-through frame (0x50) names its own reply size in its
// eighth byte: 0x02 gives 3, 0x04 gives 5 and 0x00 gives 1. A frame cut short has no length yet,
// because that byte or the last digits may still come.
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
    // The size goes along because a view made from the pointer alone would end at the first NUL:
    // 50 01 10 FE 00 00 00 02 would shrink to four bytes and count as not whole.
    for (const auto& c : cases)
        EXPECT_EQ(replyLength(std::string_view(c.frame.constData(), c.frame.size())), c.length)
            << c.name;
}

// Only documented values go on to the mount from a sharing program; bytes that merely have
// a frame's length are stopped.
TEST(Frames, DocumentedValues) {
    // Several refused rows have the right length and fail on content alone: "Sr 10:00:0" is ten
    // bytes, just like "S1234,5678". Tracking modes end at 3 and fixed rates at 9, so the first
    // value past each limit is in the table. In a pass-through frame the count, the device and the
    // message must fit together: message 0x07 is accepted with a count of 3 but not with 2, and
    // the focuser takes message 0x24 but not 0x06. Incomplete and unknown frames give a plain
    // false.
    const struct {
        const char* name;
        QByteArray frame;
        bool documented;
    } cases[] = {
        {"tracking mode 0", bytes({0x54, 0x00}), true},
        {"tracking mode 3", bytes({0x54, 0x03}), true},
        {"tracking mode 4", bytes({0x54, 0x04}), false},
        {"tracking mode 0x46", bytes({0x54, 0x46}), false},
        {"goto upper case", "B1A2B,FFFF", true},
        {"goto lower case", "r1a2b3c4d,00ff00ff", true},
        {"goto with a letter past F", "B12G4,0000", false},
        {"goto without its comma", "R12340FFFF", false},
        {"sync from another protocol", "Sr 10:00:0", false},
        {"precise sync", "s12345678,9ABCDEF0", true},
        {"variable slew azimuth", bytes({0x50, 0x03, 0x10, 0x06, 0x00, 0x3C, 0, 0}), true},
        {"variable slew to the focuser", bytes({0x50, 0x03, 0x12, 0x06, 0x00, 0x3C, 0, 0}), false},
        {"variable slew with a fixed length", bytes({0x50, 0x02, 0x11, 0x07, 0x3C, 0, 0, 0}),
         false},
        {"fixed slew rate 9", bytes({0x50, 0x02, 0x11, 0x25, 0x09, 0, 0, 0}), true},
        {"fixed slew rate 10", bytes({0x50, 0x02, 0x11, 0x24, 0x0A, 0, 0, 0}), false},
        {"fixed slew to a device that is no motor", bytes({0x50, 0x02, 0x20, 0x24, 5, 0, 0, 0}),
         false},
        {"focuser stop", bytes({0x50, 0x02, 0x12, 0x24, 0x00, 0, 0, 0}), true},
        {"motor version", bytes({0x50, 0x01, 0x10, 0xFE, 0, 0, 0, 0x02}), true},
        {"gps linked", bytes({0x50, 0x01, 0xB0, 0x37, 0, 0, 0, 0x01}), true},
        {"clock time", bytes({0x50, 0x01, 0xB2, 0x33, 0, 0, 0, 0x03}), true},
        {"pass-through of no byte", bytes({0x50, 0x00, 0x10, 0xFE, 0, 0, 0, 0x02}), false},
        {"pass-through of five bytes", bytes({0x50, 0x05, 0x10, 0x02, 1, 2, 3, 0x01}), false},
        {"position request", "Z", true},
        {"not whole", "B1234,567", false},
        {"no frame", "Q", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(documentedValues(std::string_view(c.frame.constData(), c.frame.size())),
                  c.documented)
            << c.name;
}

// What a watcher may send: frames that ask; never one that moves, syncs, sets or parks.
TEST(Frames, WhatOnlyReads) {
    // Reading is something a frame must be known for, not the default. Message 0x99 has the same
    // shape as the motor version request and differs in the message byte alone, yet counts as
    // acting because it is unknown. A slew of rate zero is refused as well, since stopping an axis
    // changes what the mount does. The letters need care with case: "t" asks for the tracking mode
    // and "T" sets it, "h" asks for the time and "H" sets it.
    const struct {
        const char* name;
        QByteArray frame;
        bool reads;
    } cases[] = {
        {"position", "Z", true},
        {"precise right ascension and declination", "e", true},
        {"precise azimuth and altitude", "z", true},
        {"version", "V", true},
        {"model", "m", true},
        {"alignment", "J", true},
        {"GOTO running?", "L", true},
        {"tracking mode asked", "t", true},
        {"time", "h", true},
        {"location", "w", true},
        {"side of the pier", "p", true},
        {"echo", "Kx", true},
        {"variant", "v", true},
        {"GOTO", "B4000,1000", false},
        {"precise GOTO", "r12345678,9ABCDEF0", false},
        {"sync", "S1234,5678", false},
        {"precise sync", "s12345678,9ABCDEF0", false},
        {"tracking mode set", bytes({0x54, 0x00}), false},
        {"cancel GOTO", "M", false},
        {"set time", bytes({'H', 1, 2, 3, 4, 5, 26, 0, 0}), false},
        {"set location", bytes({'W', 1, 2, 3, 0, 4, 5, 6, 1}), false},
        {"hibernate", "x", false},
        {"wake up", "y", false},
        {"motor version", bytes({0x50, 0x01, 0x10, 0xFE, 0, 0, 0, 0x02}), true},
        {"motor position", bytes({0x50, 0x01, 0x11, 0x01, 0, 0, 0, 0x03}), true},
        {"motor slew done?", bytes({0x50, 0x01, 0x10, 0x13, 0, 0, 0, 0x01}), true},
        {"GPS latitude", bytes({0x50, 0x01, 0xB0, 0x01, 0, 0, 0, 0x03}), true},
        {"GPS linked", bytes({0x50, 0x01, 0xB0, 0x37, 0, 0, 0, 0x01}), true},
        {"clock time", bytes({0x50, 0x01, 0xB2, 0x33, 0, 0, 0, 0x03}), true},
        {"variable slew", bytes({0x50, 0x03, 0x10, 0x06, 0x00, 0x3C, 0, 0}), false},
        {"variable stop", bytes({0x50, 0x03, 0x10, 0x06, 0x00, 0x00, 0, 0}), false},
        {"fixed slew", bytes({0x50, 0x02, 0x11, 0x25, 0x09, 0, 0, 0}), false},
        {"motor GOTO", bytes({0x50, 0x04, 0x10, 0x02, 0x12, 0x34, 0x56, 0}), false},
        {"motor position set", bytes({0x50, 0x04, 0x10, 0x04, 0x12, 0x34, 0x56, 0}), false},
        {"guide rate set", bytes({0x50, 0x04, 0x10, 0x46, 0x10, 0, 0, 0}), false},
        {"clock time set", bytes({0x50, 0x04, 0xB2, 0xB3, 12, 0, 0, 0}), false},
        {"focuser move", bytes({0x50, 0x02, 0x12, 0x24, 0x05, 0, 0, 0}), false},
        {"an unknown motor message acts", bytes({0x50, 0x01, 0x10, 0x99, 0, 0, 0, 0x01}), false},
        {"not whole", "B1234", false},
        {"no frame", "Q", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(onlyReads(std::string_view(c.frame.constData(), c.frame.size())), c.reads)
            << c.name;
}

// The answer to "V" is taken from the head of the program's replies; everything else
// reaches the reply parser untouched, and a version that does not come is unknown.
TEST(HandControlVersion, AnswerAtTheHeadOfTheReplies) {
    // The times count from asked(0). The answer is a major byte, a minor byte and "#", both
    // numbers binary: 04 15 23 is 4.21, and 04 0A 23 is 4.10, not 4.1. "####" has a "#" in third
    // place and would read as 35.35, so that shape alone must not be enough. In the last row the
    // answer comes at 1000 ms, one too late after the empty read at 999, and is passed on like any
    // other reply.
    const struct {
        const char* name;
        std::vector<std::pair<QByteArray, VersionQuery::Millis>> reads;
        QByteArray passedOn;
        std::optional<Version> version;
        QString text;
    } cases[] = {
        {"4.21 then a position",
         {{"\x04\x15#1234,5678#", 5}},
         "1234,5678#",
         Version{4, 21},
         "4.21"},
        {"1.2 split over reads", {{"\x01", 5}, {"\x02", 6}, {"#", 7}}, "", Version{1, 2}, "1.2"},
        {"4.10 comes after 4.9", {{"\x04\x0A#", 5}}, "", Version{4, 10}, "4.10"},
        {"a minor number of zero", {{bytes({0x05, 0x00, 0x23}), 5}}, "", Version{5, 0}, "5.0"},
        {"a position first: unknown", {{"1234,5678#", 5}}, "1234,5678#", std::nullopt, ""},
        {"a burst of terminators: unknown", {{"####", 5}}, "####", std::nullopt, ""},
        {"nothing for a second: unknown",
         {{"", 999}, {"\x04\x15#", 1000}},
         "\x04\x15#",
         std::nullopt,
         ""},
    };
    for (const auto& c : cases) {
        VersionQuery query;
        query.asked(0);
        // Asked at time 0, so the deadline equals the waiting time itself.
        EXPECT_EQ(query.deadline(), VersionQuery::kAnswerWithin) << c.name;
        QByteArray passed;
        for (const auto& [read, at] : c.reads)
            passed += query.feed(read, at);
        EXPECT_EQ(passed.toHex(' '), c.passedOn.toHex(' ')) << c.name;
        EXPECT_EQ(query.version(), c.version) << c.name;
        // Whether a version was found or given up, the query must be over; while it waits, reply
        // bytes could still be held back.
        EXPECT_FALSE(query.waiting()) << c.name;
        // Text is compared only where a version is expected, since the optional is dereferenced
        // here.
        if (c.version) {
            EXPECT_EQ(versionText(*c.version), c.text) << c.name;
        }
    }

    // A silent line has no feed call to end the wait, so expire does it: false at 999, true at
    // 1000, then false again, which lets a caller act on giving up just once. From then on feed
    // returns its input whole, even when the bytes look like a version.
    VersionQuery query;
    query.asked(0);
    EXPECT_FALSE(query.expire(999));
    EXPECT_TRUE(query.expire(1000)) << "gives up once";
    EXPECT_FALSE(query.expire(1001));
    EXPECT_EQ(query.feed("Z#", 1002), "Z#");
    query.forget();
    EXPECT_EQ(query.feed("\x04\x15#", 2000), "\x04\x15#") << "nothing asked on a new connection";
}

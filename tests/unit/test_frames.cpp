/*
 * Pins down, byte by byte, the frames exchanged with a telescope hand control: how they are built,
 * how long their answers are and what they do to the mount. Most tests walk a table of rows, pass
 * each frame to a free function and compare the result, with the row's name in the failure
 * message. frameEffect is the centre: whether a frame is documented and whether it only reads must
 * both agree with the effect it returns, and stopFrame turns such an effect back into bytes. The
 * last test covers VersionQuery, which does keep state: asked() starts a wait, feed() filters the
 * replies, and expire() or forget() ends the wait.
 */
#include "link/FrameTable.h"
#include "link/Frames.h"
#include "link/HandControlVersion.h"
#include "tests/support/Helpers.h"

#include <gtest/gtest.h>

using namespace caelidor;

namespace {

// One row of the builder test. The frame is built while the table is initialised, so all the
// builders have run before the first comparison; name serves only to tell which row failed.
struct FrameCase {
    const char* name;
    QByteArray actual;
    QByteArray expected;
};

} // namespace

// Numbers must come out as upper-case hex of fixed width, or as two raw bytes with the high one
// first. The wrapped target shows 16-bit arithmetic: 0x0010 - 0x0020 is -16, which becomes 0xFFF0
// as a uint16, hence "BFFF0,0001". For a slew, 3840 is 0x0F00 and goes out as 0F 00.
TEST(Frames, EveryFrameByteForByte) {
    // Expected frames that hold a zero byte are written with bytes(), because a QByteArray made
    // from a plain literal ends at the first NUL and would lose the rest.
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
    // Hex with spaces keeps control bytes and NULs readable in a failure. EXPECT lets the
    // remaining rows run after a mismatch.
    for (const FrameCase& c : cases)
        EXPECT_EQ(c.actual.toHex(' '), c.expected.toHex(' ')) << c.name;
}

// A position answer is two groups of 4 digits, a comma and "#", so 10; the precise one has groups
// of 8, so 18. For a pass-through frame the length comes from its last byte plus one: 0x02 gives
// 3. A frame cut short has no length yet, even when its command letter is known: "B4000,10" has 8
// of its 10 characters.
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
    // The size is passed along because frames contain zero bytes. From the pointer alone, 50 01 10
    // FE 00 00 00 02 would end after four bytes and look unfinished.
    for (const auto& c : cases)
        EXPECT_EQ(replyLength(std::string_view(c.frame.constData(), c.frame.size())), c.length)
            << c.name;
}

// Only documented values go on to the mount from a sharing program; bytes that merely have
// a frame's length are stopped.
TEST(Frames, DocumentedValues) {
    // The refused rows mostly have the right length and fail on one value. "Sr 10:00:0" is ten
    // bytes, just like a sync with two groups of 4 digits, but its characters are not hex. Hex
    // digits pass in either case, fixed rates stop at 9, and the second byte of a pass-through
    // frame must suit its message: a variable slew with 2 there instead of 3 is refused.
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
    // The case of the letter matters: "t", "h" and "w" ask, while "T", "H" and "W" set. A zero
    // rate counts as acting too, since it stops an axis. False is also the answer for a frame that
    // is unknown or incomplete, so it means "not known to only read" rather than "known to act".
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

namespace {

// Borrows the bytes without copying, so the array must outlive the view; the table rows do. The
// explicit size keeps zero bytes inside the frame.
std::string_view view(const QByteArray& frame) {
    return std::string_view(frame.constData(), std::size_t(frame.size()));
}

// Builds the eight bytes of a pass-through frame. length counts the message byte and the data
// bytes that matter after it, not the whole frame: 2 for a fixed rate, 3 for a two-byte variable
// rate, 4 for a three-byte motor position. Data bytes not used are passed as zero, and answer is
// the number of bytes wanted back without the "#".
QByteArray pass(std::uint8_t length, std::uint8_t device, std::uint8_t message, std::uint8_t a,
                std::uint8_t b, std::uint8_t c, std::uint8_t answer) {
    return bytes({0x50, length, device, message, a, b, c, answer});
}

const char* effectName(MountEffect e) {
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when MountEffect gains one.
    switch (e) {
    case MountEffect::Reads:
        return "reads";
    case MountEffect::Sets:
        return "sets";
    case MountEffect::StartsSlew:
        return "starts a slew";
    case MountEffect::EndsSlew:
        return "ends a slew";
    case MountEffect::EndsSlews:
        return "ends both slews";
    case MountEffect::StartsGoto:
        return "starts a GOTO";
    case MountEffect::CancelsGoto:
        return "cancels the GOTO";
    case MountEffect::MovesMotor:
        return "moves a motor";
    }
    // Reached only by a value outside the cases above; it also gives the function a result on each
    // path.
    return "?";
}

// Puts an effect into words for failure messages. An effect of StartsSlew, axis 1 and the fixed
// kind reads "starts a slew on altitude, fixed"; an empty optional reads "not documented".
std::string described(const std::optional<FrameEffect>& e) {
    if (!e) return "not documented";
    std::string s = effectName(e->what);
    // A negative axis means the effect belongs to no single axis, as with a GOTO or a tracking
    // mode, and nothing is added.
    if (e->axis >= 0) s += e->axis == 0 ? " on azimuth" : " on altitude";
    // The kind is printed only where it decides which stop is owed. For other effects the text
    // leaves slewKind out, so equal texts do not prove equal effects.
    if (e->what == MountEffect::StartsSlew || e->what == MountEffect::EndsSlew)
        s += e->slewKind == SlewKind::Variable ? ", variable" : ", fixed";
    return s;
}

} // namespace

// What each frame does to the mount, from its bytes: the queue's records and the
// simulator both go by this.
TEST(FrameEffects, EveryKindOfFrame) {
    using enum MountEffect;
    constexpr auto Var = SlewKind::Variable;
    constexpr auto Fix = SlewKind::Fixed;
    // The rows sit on both sides of each boundary. A variable rate of 0xFFFC is still a slew,
    // while 0xFFFD to 0xFFFF set a tracking rate and start nothing that would need a stop. A zero
    // rate ends the slew on its own axis only, a tracking mode ends both, and "M" cancels the GOTO
    // without touching the slews.
    const struct {
        const char* name;
        QByteArray frame;
        // Rows that name no axis or kind take the member defaults, so the comparison also checks
        // that frameEffect leaves those fields alone. An empty optional stands for a frame that is
        // refused.
        std::optional<FrameEffect> effect;
    } cases[] = {
        {"position", "Z", FrameEffect{Reads}},
        {"precise position", "z", FrameEffect{Reads}},
        {"echo", "K\x01", FrameEffect{Reads}},
        {"GOTO running?", "L", FrameEffect{Reads}},
        {"variant", "v", FrameEffect{Reads}},
        {"cancel GOTO, and nothing else", "M", FrameEffect{CancelsGoto}},
        {"GOTO horizontal", "B4000,1000", FrameEffect{StartsGoto}},
        {"GOTO equatorial", "R4000,1000", FrameEffect{StartsGoto}},
        {"precise GOTO horizontal", "b40000000,10000000", FrameEffect{StartsGoto}},
        {"precise GOTO equatorial", "r40000000,10000000", FrameEffect{StartsGoto}},
        {"GOTO with a bad digit", "B40X0,1000", std::nullopt},
        {"tracking off ends both slews", bytes({0x54, 0x00}), FrameEffect{EndsSlews}},
        {"tracking south ends both slews", bytes({0x54, 0x03}), FrameEffect{EndsSlews}},
        {"tracking mode 4", bytes({0x54, 0x04}), std::nullopt},
        {"sync", "S4000,1000", FrameEffect{Sets}},
        {"precise sync", "s40000000,10000000", FrameEffect{Sets}},
        {"set location", bytes({'W', 48, 51, 0, 0, 2, 21, 0, 0}), FrameEffect{Sets}},
        {"set time", bytes({'H', 1, 2, 3, 4, 5, 26, 0, 0}), FrameEffect{Sets}},
        {"set time in quarter hours", bytes({'I', 1, 2, 3, 4, 5, 26, 4, 0}), FrameEffect{Sets}},
        {"hibernate", "x", FrameEffect{Sets}},
        {"wake up", "y", FrameEffect{Sets}},
        // The manual slews, by axis and kind.
        {"fixed slew right", pass(2, 0x10, 0x24, 9, 0, 0, 0), FrameEffect{StartsSlew, 0, Fix}},
        {"fixed slew down", pass(2, 0x11, 0x25, 1, 0, 0, 0), FrameEffect{StartsSlew, 1, Fix}},
        {"fixed zero rate", pass(2, 0x10, 0x25, 0, 0, 0, 0), FrameEffect{EndsSlew, 0, Fix}},
        {"fixed rate 10", pass(2, 0x10, 0x24, 10, 0, 0, 0), std::nullopt},
        {"variable slew up", pass(3, 0x11, 0x06, 0x00, 0x3C, 0, 0),
         FrameEffect{StartsSlew, 1, Var}},
        {"variable slew left", pass(3, 0x10, 0x07, 0xFD, 0x20, 0, 0),
         FrameEffect{StartsSlew, 0, Var}},
        {"variable zero rate", pass(3, 0x11, 0x07, 0, 0, 0, 0), FrameEffect{EndsSlew, 1, Var}},
        {"the fastest variable slew", pass(3, 0x10, 0x06, 0xFF, 0xFC, 0, 0),
         FrameEffect{StartsSlew, 0, Var}},
        {"lunar tracking rate", pass(3, 0x10, 0x06, 0xFF, 0xFD, 0, 0), FrameEffect{Sets}},
        {"solar tracking rate", pass(3, 0x11, 0x07, 0xFF, 0xFE, 0, 0), FrameEffect{Sets}},
        {"sidereal tracking rate", pass(3, 0x10, 0x06, 0xFF, 0xFF, 0, 0), FrameEffect{Sets}},
        // A motor's own GOTO moves it until it arrives.
        {"azimuth motor GOTO", pass(4, 0x10, 0x02, 0x12, 0x34, 0x56, 0),
         FrameEffect{MovesMotor, 0}},
        {"altitude motor slow GOTO", pass(4, 0x11, 0x17, 0x12, 0x34, 0x56, 0),
         FrameEffect{MovesMotor, 1}},
        {"motor GOTO of two bytes", pass(3, 0x10, 0x02, 0x12, 0x34, 0, 0), std::nullopt},
        {"motor GOTO asking an answer", pass(4, 0x10, 0x02, 0x12, 0x34, 0x56, 1), std::nullopt},
        {"motor position", pass(1, 0x10, 0x01, 0, 0, 0, 3), FrameEffect{Reads}},
        {"motor version", pass(1, 0x11, 0xFE, 0, 0, 0, 2), FrameEffect{Reads}},
        {"guide rate set", pass(2, 0x10, 0x46, 0x80, 0, 0, 0), FrameEffect{Sets}},
        {"guide pulse", pass(3, 0x11, 0x26, 50, 100, 0, 0), FrameEffect{Sets}},
        {"focuser GOTO moves no axis", pass(4, 0x12, 0x02, 0, 0x10, 0, 0), FrameEffect{Sets}},
        {"focuser stop", pass(2, 0x12, 0x24, 0, 0, 0, 0), FrameEffect{Sets}},
        {"focuser move at a rate", pass(2, 0x12, 0x24, 5, 0, 0, 0), std::nullopt},
        {"clock set time", pass(4, 0xB2, 0xB3, 12, 30, 0, 0), FrameEffect{Sets}},
        {"GPS linked?", pass(1, 0xB0, 0x37, 0, 0, 0, 1), FrameEffect{Reads}},
        // Refused: no program may send them through the share.
        {"motor set position", pass(4, 0x10, 0x04, 0x12, 0x34, 0x56, 0), std::nullopt},
        {"motor level start", pass(1, 0x11, 0x0B, 0, 0, 0, 0), std::nullopt},
        {"motor seek index", pass(1, 0x10, 0x19, 0, 0, 0, 0), std::nullopt},
        {"an undocumented motor message", pass(1, 0x10, 0x99, 0, 0, 0, 1), std::nullopt},
        {"a GPS message to a motor", pass(1, 0x10, 0x37, 0, 0, 0, 1), std::nullopt},
        {"an undocumented device", pass(1, 0x20, 0xFE, 0, 0, 0, 2), std::nullopt},
        {"not whole", "B4000,100", std::nullopt},
        {"too long", "ZZ", std::nullopt},
        {"no frame", "Q", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        // The view must hold exactly one frame: "ZZ" is refused although each "Z" is valid, so a
        // stream has to be cut into frames before it gets here.
        const auto effect = frameEffect(view(c.frame));
        // The worded comparison comes first for a readable failure; the next one compares the
        // whole value and catches fields the words leave out.
        EXPECT_EQ(described(effect), described(c.effect)) << c.name;
        EXPECT_EQ(effect, c.effect) << c.name;
        // One table: documented values and reading follow from the effect.
        EXPECT_EQ(documentedValues(view(c.frame)), c.effect.has_value()) << c.name;
        // The test of c.effect guards the dereference, and makes a refused frame count as one that
        // does not only read.
        EXPECT_EQ(onlyReads(view(c.frame)), c.effect && c.effect->what == MountEffect::Reads)
            << c.name;
    }
}

// The pass-through answer is as long as the message's documentation says, and a frame whose
// answer-length byte says otherwise is refused, however long the answer it asks for.
TEST(FrameEffects, PassThroughAnswerLengths) {
    // Shows that the two functions answer different questions. replyLength follows the frame's
    // last byte even for a refused frame, while documentedValues compares that byte with what the
    // message really returns. A known length is therefore no permission to send.
    const struct {
        const char* name;
        QByteArray frame;
        bool documented;
        // An int, since the largest case does not fit in a byte: 255 bytes asked for plus the "#"
        // make 256.
        int replyLength; // "#" included
    } cases[] = {
        {"motor version", pass(1, 0x10, 0xFE, 0, 0, 0, 2), true, 3},
        {"motor version asked short", pass(1, 0x10, 0xFE, 0, 0, 0, 1), false, 2},
        {"motor version asked 255 bytes", pass(1, 0x10, 0xFE, 0, 0, 0, 255), false, 256},
        {"motor position", pass(1, 0x11, 0x01, 0, 0, 0, 3), true, 4},
        {"motor slew done?", pass(1, 0x10, 0x13, 0, 0, 0, 1), true, 2},
        {"guide rate", pass(1, 0x11, 0x47, 0, 0, 0, 1), true, 2},
        {"guide rate set asking two bytes", pass(2, 0x10, 0x46, 0x80, 0, 0, 2), false, 3},
        {"cord wrap's place", pass(1, 0x10, 0x3C, 0, 0, 0, 3), true, 4},
        {"focuser version, four bytes", pass(1, 0x12, 0xFE, 0, 0, 0, 4), true, 5},
        {"focuser limits", pass(1, 0x12, 0x2C, 0, 0, 0, 8), true, 9},
        {"GPS latitude", pass(1, 0xB0, 0x01, 0, 0, 0, 3), true, 4},
        {"GPS date", pass(1, 0xB0, 0x03, 0, 0, 0, 2), true, 3},
        {"GPS time valid?", pass(1, 0xB0, 0x36, 0, 0, 0, 1), true, 2},
        {"clock year", pass(1, 0xB2, 0x04, 0, 0, 0, 2), true, 3},
        {"clock set date", pass(3, 0xB2, 0x83, 4, 10, 0, 0), true, 1},
        {"clock set year", pass(3, 0xB2, 0x84, 7, 195, 0, 0), true, 1},
        {"slew", pass(3, 0x10, 0x06, 0, 60, 0, 0), true, 1},
        {"slew asking an answer", pass(3, 0x10, 0x06, 0, 60, 0, 4), false, 5},
        {"an undocumented message", pass(1, 0x10, 0x99, 0, 0, 0, 7), false, 8},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(documentedValues(view(c.frame)), c.documented) << c.name;
        // A plain int compared with an optional also fails when the optional is empty, so each row
        // requires that a length is known.
        EXPECT_EQ(replyLength(view(c.frame)), c.replyLength) << c.name;
    }
}

// The stop a program owes for what it started: the zero rate of the same kind on the same
// axis, eight bytes, itself a frame that ends that slew.
TEST(FrameEffects, StopOfWhatAFrameStarted) {
    // The stop does not mirror the direction of the slew. Down is message 0x07 and left is 0x25,
    // yet their stops use 0x06 and 0x24, the positive message of the same kind. A motor's own GOTO
    // has no slew kind, and is stopped with the fixed zero rate on its axis.
    const struct {
        const char* name;
        QByteArray started;
        QByteArray stop;
    } cases[] = {
        {"variable slew right", pass(3, 0x10, 0x06, 0x00, 0x3C, 0, 0),
         pass(3, 0x10, 0x06, 0, 0, 0, 0)},
        {"variable slew down", pass(3, 0x11, 0x07, 0x0F, 0x00, 0, 0),
         pass(3, 0x11, 0x06, 0, 0, 0, 0)},
        {"fixed slew left", pass(2, 0x10, 0x25, 9, 0, 0, 0), pass(2, 0x10, 0x24, 0, 0, 0, 0)},
        {"fixed slew up", pass(2, 0x11, 0x24, 4, 0, 0, 0), pass(2, 0x11, 0x24, 0, 0, 0, 0)},
        {"azimuth motor GOTO", pass(4, 0x10, 0x02, 1, 2, 3, 0), pass(2, 0x10, 0x24, 0, 0, 0, 0)},
        {"altitude motor slow GOTO", pass(4, 0x11, 0x17, 1, 2, 3, 0),
         pass(2, 0x11, 0x24, 0, 0, 0, 0)},
    };
    for (const auto& c : cases) {
        const auto started = frameEffect(view(c.started));
        // ASSERT rather than EXPECT, because the next lines dereference the optional; a failure
        // here ends the test and skips the later rows.
        ASSERT_TRUE(started) << c.name;
        const std::string stop = stopFrame(*started);
        // Compared at full length: the stop ends in zero bytes, which fromStdString keeps.
        EXPECT_EQ(QByteArray::fromStdString(stop).toHex(' '), c.stop.toHex(' ')) << c.name;
        // Feeds the stop back through frameEffect, so that whoever tracks slews by effect sees
        // this stop end the right one. Were the two to disagree, a slew could be stopped and still
        // be counted as running.
        const auto ends = frameEffect(stop);
        ASSERT_TRUE(ends) << c.name;
        EXPECT_EQ(ends->what, MountEffect::EndsSlew) << c.name;
        EXPECT_EQ(ends->axis, started->axis) << c.name;
    }
    // A caller must expect an empty string for an effect without an axis, and must not count it as
    // a stop that was sent.
    EXPECT_EQ(stopFrame(FrameEffect{MountEffect::StartsGoto}), "") << "a GOTO is on no axis";
}

// The answer to "V" is taken from the head of the program's replies; everything else
// reaches the reply parser untouched, and a version that does not come is unknown.
TEST(HandControlVersion, AnswerAtTheHeadOfTheReplies) {
    // The answer is two binary bytes and "#": 04 15 23 is 4.21, as 0x15 is 21. The minor number is
    // a whole number, not a decimal fraction, so 0x0A gives "4.10", which comes after 4.9. Replies
    // that do not fit this form are passed on whole, including "####", although its third byte is
    // a "#".
    const struct {
        const char* name;
        // Each read is paired with its arrival time in milliseconds, counted from the question at
        // 0. In the last row the empty read at 999 is still in time; at 1000 the wait is over, so
        // even a well-formed version is passed on as ordinary bytes.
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
        // A new query for each row, so that no half-read answer or finished wait carries over to
        // the next.
        VersionQuery query;
        query.asked(0);
        EXPECT_EQ(query.deadline(), VersionQuery::kAnswerWithin) << c.name;
        QByteArray passed;
        // Only the joined output is checked, not which call released it, since feed() may have to
        // hold bytes back until it can tell whether they are a version.
        for (const auto& [read, at] : c.reads)
            passed += query.feed(read, at);
        EXPECT_EQ(passed.toHex(' '), c.passedOn.toHex(' ')) << c.name;
        EXPECT_EQ(query.version(), c.version) << c.name;
        // Both outcomes, a version found and a version given up, must end the wait; otherwise
        // later replies would still be searched for a version.
        EXPECT_FALSE(query.waiting()) << c.name;
        // Guards the dereference; rows without a version have no text to compare.
        if (c.version) {
            EXPECT_EQ(versionText(*c.version), c.text) << c.name;
        }
    }

    // Now the time-out without any bytes coming in. The deadline is inclusive: 999 is too early,
    // 1000 gives up, and 1001 returns false because the wait has already ended, so a caller acts
    // on the give-up once.
    VersionQuery query;
    query.asked(0);
    EXPECT_FALSE(query.expire(999));
    EXPECT_TRUE(query.expire(1000)) << "gives up once";
    EXPECT_FALSE(query.expire(1001));
    // After the give-up feed() holds nothing back, so replies reach the parser as they came.
    EXPECT_EQ(query.feed("Z#", 1002), "Z#");
    // Clears the query for a new connection. Without another asked(), bytes that look just like
    // 4.21 are left in the stream.
    query.forget();
    EXPECT_EQ(query.feed("\x04\x15#", 2000), "\x04\x15#") << "nothing asked on a new connection";
}

// The first part of the shared line's queue on its own: framing across reads, the
// partial-frame limit, garbage, documented values, the pass-through messages, the
// hand control's version and the watcher rule. Every frame is written out byte by byte.
#include "link/FrameValidator.h"
#include "tests/support/Helpers.h"
#include "tests/support/LineText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace caelidor;
using namespace caelidor::line_text;

namespace {

using Millis = FrameValidator::Millis;
using Kind = line::Report::Kind;
using Report = line::Report;

// The one client of the play() cases. says() puts its id into each expected report, so a report
// about another client would fail.
constexpr int kClient = 1;

// One call into the validator and everything that must come out of it, nothing more.
struct Step {
    enum class Do { Take, Expire, Close, Leave } action = Do::Take;
    QByteArray input;
    Millis at = 0;
    std::vector<QByteArray> frames;
    std::vector<Report> reports;
    // Compared after each step like the frames and reports: a client let go where the script has
    // no endsClient() is a failure.
    bool garbage = false;
    // Tells "no deadline expected" from "deadline not checked", as both leave the optional empty.
    bool checkDeadline = false;
    std::optional<Millis> deadline;

    Step passes(QByteArray frame) const {
        Step s = *this;
        s.frames.push_back(std::move(frame));
        return s;
    }
    Step says(Kind kind, QByteArray b) const {
        Step s = *this;
        s.reports.push_back({kind, kClient, std::move(b)});
        return s;
    }
    Step endsClient() const {
        Step s = *this;
        s.garbage = true;
        return s;
    }
    Step next(std::optional<Millis> d) const {
        Step s = *this;
        s.checkDeadline = true;
        s.deadline = d;
        return s;
    }
};

Step take(QByteArray b, Millis at = 0) {
    Step s;
    s.input = std::move(b);
    s.at = at;
    return s;
}
Step expire(Millis at) {
    Step s;
    s.action = Step::Do::Expire;
    s.at = at;
    return s;
}
Step lineClosed() {
    Step s;
    s.action = Step::Do::Close;
    return s;
}
Step leave() {
    Step s;
    s.action = Step::Do::Leave;
    return s;
}

// The last two fields have defaults, so a case that leaves them out is a client that may act, on a
// hand control whose version is not known.
struct Case {
    const char* name;
    std::vector<Step> steps;
    bool watcher = false;
    std::optional<Version> version = std::nullopt;
};

using line_text::text;
// The brackets keep the cuts visible: "Z" and "E" as two frames must not compare equal to "ZE" as
// one. The using declaration above is needed because this overload would otherwise hide
// line_text's, which the reports go through.
std::string text(const std::vector<QByteArray>& frames) {
    std::string s;
    for (const QByteArray& f : frames)
        s += "[" + hex(f) + "]";
    return s;
}

// Arrival comes before the first step, as a client that never arrived gets no frames. One
// validator serves the whole case, so partial frames, and which refusals have been said, carry
// over from step to step.
void play(const Case& c) {
    FrameValidator validator;
    validator.setVersion(c.version);
    validator.arrived(kClient, c.watcher);
    int index = 0;
    for (const Step& step : c.steps) {
        const std::string where = std::string(c.name) + ", step " + std::to_string(index++);
        std::vector<Report> reports;
        // Only Take fills the Cut; on the other steps it stays as made, and frames expected there
        // would fail.
        FrameValidator::Cut cut;
        switch (step.action) {
        case Step::Do::Take:
            cut = validator.take(kClient, step.input, step.at, reports);
            break;
        case Step::Do::Expire:
            validator.expire(step.at, reports);
            break;
        case Step::Do::Close:
            validator.lineClosed();
            break;
        case Step::Do::Leave:
            validator.left(kClient);
            // Leaving must remove the client itself, not just its partial frame; what it sends
            // afterwards is then neither cut nor reported.
            EXPECT_FALSE(validator.knows(kClient)) << where;
            break;
        }
        EXPECT_EQ(text(cut.frames), text(step.frames)) << where << ": frames";
        EXPECT_EQ(text(reports), text(step.reports)) << where << ": reports";
        EXPECT_EQ(cut.garbage, step.garbage) << where << ": client let go";
        if (step.checkDeadline) {
            EXPECT_EQ(validator.deadline(), step.deadline) << where << ": deadline";
        }
    }
}

// Pass-through frames have eight bytes: 0x50 ("P"), a length, the device, the message, three data
// bytes and the length of the answer asked for. So kFixedUp9 is message 0x24 to device 0x11 with
// data 9, and kMotorVersion asks device 0x10 for two bytes.
const QByteArray kFixedUp9 = bytes({0x50, 0x02, 0x11, 0x24, 0x09, 0x00, 0x00, 0x00});
const QByteArray kFixedAzimuthStop = bytes({0x50, 0x02, 0x10, 0x24, 0x00, 0x00, 0x00, 0x00});
const QByteArray kVariableRight60 = bytes({0x50, 0x03, 0x10, 0x06, 0x00, 0x3C, 0x00, 0x00});
const QByteArray kMotorVersion = bytes({0x50, 0x01, 0x10, 0xFE, 0x00, 0x00, 0x00, 0x02});

} // namespace

// "B12" at 0 gives the deadline 1000, and "34" at 900 does not move it. In "VB1" read at 500 the
// "V" is whole, so the clock of "B1" starts at 500 and ends at 1500. After a drop the next byte is
// taken as the start of a frame: "34,5678" begins with a digit, which starts none, so a client
// that was merely slow is let go.
TEST(FrameValidator, FramingAcrossReadsAndThePartialFrameLimit) {
    const Case cases[] = {
        {"a frame split over three reads comes out once, whole",
         {
             take("B12", 0).next(1000),
             take("34,56", 10).next(1000),
             take("78", 20).passes("B1234,5678").next(std::nullopt),
         }},
        {"whole frames and the start of the next in one read",
         {
             take("ZEB12", 0).passes("Z").passes("E").next(1000),
             take("34,5678V", 5).passes("B1234,5678").passes("V").next(std::nullopt),
         }},
        {"a binary pass-through cut after its device byte",
         {
             take(kFixedUp9.first(3), 0),
             take(kFixedUp9.sliced(3), 1).passes(kFixedUp9),
         }},
        {"one byte a read",
         {
             take("K", 0),
             take("\x41", 1).passes("KA"),
         }},
        {"a partial frame is kept 999 ms and dropped at 1000 ms",
         {
             take("B12", 0).next(1000),
             expire(999).next(1000),
             expire(1000).says(Kind::Partial, "B12").next(std::nullopt),
             take("V", 1001).passes("V"),
         }},
        {"the limit counts from the frame's first byte, not its last",
         {
             take("B12", 0),
             take("34", 900).next(1000),
             expire(1000).says(Kind::Partial, "B1234"),
         }},
        {"a frame begun at the end of a read counts from then",
         {
             take("VB1", 500).passes("V").next(1500),
             expire(1499),
             expire(1500).says(Kind::Partial, "B1"),
         }},
        {"the rest of a dropped frame starts no frame: the client is let go",
         {
             take("B12", 0),
             expire(1000).says(Kind::Partial, "B12"),
             take("34,5678", 1001).says(Kind::Garbage, "34,5678").endsClient(),
         }},
        {"the port closing drops a partial frame without a report",
         {
             take("B12", 0).next(1000),
             lineClosed().next(std::nullopt),
             expire(2000),
             take("V", 2001).passes("V"),
         }},
        {"a client that left is read no more",
         {
             take("B12", 0),
             leave().next(std::nullopt),
             take("34,5678V", 1),
             expire(5000),
         }},
    };
    // A closed port and a departed client both clear the partial frame without a report, but
    // differ afterwards: after the close "V" passes as usual, while after the leave "34,5678V"
    // gives neither frames nor a Garbage report.
    for (const Case& c : cases)
        play(c);
}

// A byte's place decides, not its value. In "K\x01K#" the 01 and the "#" are each the second byte
// of a "K" and pass; where a frame should start, the same 01 is garbage. The rest is not searched
// for frames: the 56 after a NUL would be a "V", yet it goes into the report. Of the 41 bytes in
// the long stray, 01 and fifteen "B" are shown.
TEST(FrameValidator, GarbageEndsTheClient) {
    const Case cases[] = {
        {"another protocol's command after a frame: the frame stands, the rest is shown",
         {take("Z:GR#", 0).passes("Z").says(Kind::Garbage, ":GR#").endsClient()}},
        {"a NUL starts no frame",
         {take(bytes({0x00, 0x56}), 0).says(Kind::Garbage, bytes({0x00, 0x56})).endsClient()}},
        {"an answer sent back: its first digit starts no frame",
         {take("1234,5678#", 0).says(Kind::Garbage, "1234,5678#").endsClient()}},
        {"a long stray is shown by its first 16 bytes",
         {take("\x01" + QByteArray(40, 'B'), 0)
              .says(Kind::Garbage, "\x01" + QByteArray(15, 'B'))
              .endsClient()}},
        {"a byte inside a frame is never garbage: only where a frame starts",
         {take("K\x01K#", 0).passes("K\x01").passes("K#")}},
    };
    for (const Case& c : cases)
        play(c);
}

// A refused frame is still cut at its full length, so the next one starts in the right place and
// the client stays: T 04 is reported, T A1 is dropped in silence, T 02 passes. GOTO and sync
// fields are checked place by place: the "G" in 12G4 spoils an "R", a ";" in the comma's place a
// "B", and a space there an "r".
TEST(FrameValidator, OnlyDocumentedValuesPass) {
    const Case cases[] = {
        {"tracking modes 0 to 3 pass, 4 and up are refused once",
         {
             take(bytes({0x54, 0x00}), 0).passes(bytes({0x54, 0x00})),
             take(bytes({0x54, 0x03}), 1).passes(bytes({0x54, 0x03})),
             take(bytes({0x54, 0x04}), 2).says(Kind::Refused, bytes({0x54, 0x04})),
             take(bytes({0x54, 0xA1}), 3),
             take(bytes({0x54, 0x02}), 4).passes(bytes({0x54, 0x02})),
         }},
        {"GOTO targets in hexadecimal digits, either case, split by a comma",
         {
             take("B12aF,00e0", 0).passes("B12aF,00e0"),
             take("R12G4,0000", 1).says(Kind::Refused, "R12G4,0000"),
             take("B1234;5678", 2).says(Kind::Refused, "B1234;5678"),
             take("b12345678,9abcdef0", 3).passes("b12345678,9abcdef0"),
             take("r12345678 9ABCDEF0", 4).says(Kind::Refused, "r12345678 9ABCDEF0"),
         }},
        {"a sync's targets too",
         {
             take("S0000,FFFF", 0).passes("S0000,FFFF"),
             take("s0000000-,00000000", 1).says(Kind::Refused, "s0000000-,00000000"),
         }},
        {"frames without fields pass as they are",
         {take("VZEezmtwhp", 0)
              .passes("V")
              .passes("Z")
              .passes("E")
              .passes("e")
              .passes("z")
              .passes("m")
              .passes("t")
              .passes("w")
              .passes("h")
              .passes("p")}},
    };
    for (const Case& c : cases)
        play(c);
}

// Celestron's sheet, the GPS manual's extra commands and INDI's motor commands: what may
// pass, with its own length and answer length; everything else is refused.
TEST(FrameValidator, PassThroughMessages) {
    // Length, device, message, data and answer length must fit together. Message 0x24 to a motor
    // passes with rate 9 and not with 10, while to the focuser, 0x12, it passes with 0 and not
    // with 5. A GPS latitude may ask for three bytes but not for five.
    const struct {
        const char* name;
        QByteArray frame;
        bool passes;
    } cases[] = {
        {"azimuth fixed rate 9", bytes({0x50, 0x02, 0x10, 0x24, 0x09, 0, 0, 0}), true},
        {"altitude fixed rate 9 negative", bytes({0x50, 0x02, 0x11, 0x25, 0x09, 0, 0, 0}), true},
        {"fixed zero rate", kFixedAzimuthStop, true},
        {"fixed rate 10 names no rate key", bytes({0x50, 0x02, 0x10, 0x24, 0x0A, 0, 0, 0}), false},
        {"variable rate 60", kVariableRight60, true},
        {"variable rate, negative, the fastest", bytes({0x50, 0x03, 0x11, 0x07, 0xFF, 0xFC, 0, 0}),
         true},
        {"variable sidereal tracking rate", bytes({0x50, 0x03, 0x10, 0x06, 0xFF, 0xFF, 0, 0}),
         true},
        {"variable rate with a fixed rate's length",
         bytes({0x50, 0x02, 0x10, 0x06, 0x00, 0x3C, 0, 0}), false},
        {"motor position", bytes({0x50, 0x01, 0x10, 0x01, 0, 0, 0, 0x03}), true},
        {"motor position asking too many bytes", bytes({0x50, 0x01, 0x10, 0x01, 0, 0, 0, 0xFF}),
         false},
        {"motor GOTO fast", bytes({0x50, 0x04, 0x10, 0x02, 0x12, 0x34, 0x56, 0x00}), true},
        {"motor GOTO slow", bytes({0x50, 0x04, 0x11, 0x17, 0x12, 0x34, 0x56, 0x00}), true},
        {"motor set position spoils the alignment", bytes({0x50, 0x04, 0x10, 0x04, 0, 0, 0, 0}),
         false},
        {"motor level start", bytes({0x50, 0x01, 0x11, 0x0B, 0, 0, 0, 0}), false},
        {"motor index seek", bytes({0x50, 0x01, 0x10, 0x19, 0, 0, 0, 0}), false},
        {"motor slew done?", bytes({0x50, 0x01, 0x10, 0x13, 0, 0, 0, 0x01}), true},
        {"motor guide pulse", bytes({0x50, 0x03, 0x10, 0x26, 0x50, 0x64, 0, 0}), true},
        {"motor version", kMotorVersion, true},
        {"focuser GOTO", bytes({0x50, 0x04, 0x12, 0x02, 0x00, 0x10, 0x00, 0x00}), true},
        {"focuser zero rate", bytes({0x50, 0x02, 0x12, 0x24, 0x00, 0, 0, 0}), true},
        {"focuser moving at a rate would run to its end",
         bytes({0x50, 0x02, 0x12, 0x24, 0x05, 0, 0, 0}), false},
        {"focuser version, four bytes", bytes({0x50, 0x01, 0x12, 0xFE, 0, 0, 0, 0x04}), true},
        {"GPS latitude", bytes({0x50, 0x01, 0xB0, 0x01, 0, 0, 0, 0x03}), true},
        {"GPS latitude asking five bytes", bytes({0x50, 0x01, 0xB0, 0x01, 0, 0, 0, 0x05}), false},
        {"GPS linked?", bytes({0x50, 0x01, 0xB0, 0x37, 0, 0, 0, 0x01}), true},
        {"clock set time", bytes({0x50, 0x04, 0xB2, 0xB3, 0x17, 0x3B, 0x00, 0x00}), true},
        {"clock set time one byte short", bytes({0x50, 0x03, 0xB2, 0xB3, 0x17, 0x3B, 0x00, 0x00}),
         false},
        {"a device nobody documents", bytes({0x50, 0x01, 0x20, 0xFE, 0, 0, 0, 0x02}), false},
        {"a message nobody documents", bytes({0x50, 0x01, 0x10, 0x99, 0, 0, 0, 0x00}), false},
    };
    // Each frame gets a validator of its own. Refusals are said once per command, so in a shared
    // one an earlier refusal could silence the report that a later entry expects.
    for (const auto& c : cases) {
        const Step step = take(c.frame, 0);
        // No version and no watcher flag are given, so the documented values alone decide.
        play({c.name, {c.passes ? step.passes(c.frame) : step.says(Kind::Refused, c.frame)}});
    }
}

// Version parts compare as numbers, not as a decimal: 4.10 comes after 4.9 and syncs. The report
// carries the command byte alone, once for each command: kFixedUp9 gives "P", and kMotorVersion
// after it, another "P", is dropped in silence. Values are checked first, so T 09 on 1.2 is
// Refused and not Unanswerable, though that version has no "T".
TEST(FrameValidator, FramesTheVersionCannotAnswer) {
    const Case cases[] = {
        {"4.21 knows the side of the pier, not the NexStar+ variant: said once per command",
         {
             take("v", 0).says(Kind::Unanswerable, "v"),
             take("pvx", 1).passes("p").says(Kind::Unanswerable, "x"),
             take("v", 2),
             take("E", 3).passes("E"),
         },
         false,
         Version{4, 21}},
        {"1.2 has no precise positions, rates or tracking modes",
         {
             take("e", 0).says(Kind::Unanswerable, "e"),
             take(kFixedUp9, 1).says(Kind::Unanswerable, "P"),
             take(kMotorVersion, 2),
             take(bytes({0x54, 0x02}), 3).says(Kind::Unanswerable, "T"),
             take("ZB0000,0000", 4).passes("Z").passes("B0000,0000"),
         },
         false,
         Version{1, 2}},
        {"a frame's own first version answers it: 4.10 syncs, 4.9 does not",
         {take("S1234,5678", 0).passes("S1234,5678")},
         false,
         Version{4, 10}},
        {"4.9 does not sync",
         {take("S1234,5678", 0).says(Kind::Unanswerable, "S")},
         false,
         Version{4, 9}},
        {"an undocumented value is refused before the version is asked",
         {take(bytes({0x54, 0x09}), 0).says(Kind::Refused, bytes({0x54, 0x09}))},
         false,
         Version{1, 2}},
        {"while the version is not known nothing is held back for it",
         {take("vx", 0).passes("v").passes("x")}},
        {"5.28 answers everything in the table",
         {take("vi", 0).passes("v").passes("i")},
         false,
         Version{5, 28}},
    };
    // An unknown version is not treated as an old one: "v" and "x" pass then, though 4.21 answers
    // neither.
    for (const Case& c : cases)
        play(c);
}

// The checks have a fixed order: documented values, the watcher rule, the version. So T 07 from a
// watcher is Refused, and kFixedUp9 on 1.2 is WatcherActs. For a pass-through, once per command
// means once per device and message: a second 0x24 to 0x11 is silent, while 0x25 to 0x11 and 0x24
// to 0x10 are each reported.
TEST(FrameValidator, AWatcherOnlyReads) {
    const Case cases[] = {
        {"reads pass, each frame that acts is refused once per command",
         {
             take("eZVK\x01wht", 0)
                 .passes("e")
                 .passes("Z")
                 .passes("V")
                 .passes("K\x01")
                 .passes("w")
                 .passes("h")
                 .passes("t"),
             take(kMotorVersion, 1).passes(kMotorVersion),
             take("B1234,5678", 2).says(Kind::WatcherActs, "B1234,5678"),
             take("B0000,0000", 3),
             take("M", 4).says(Kind::WatcherActs, "M"),
             take(bytes({0x54, 0x02}), 5).says(Kind::WatcherActs, bytes({0x54, 0x02})),
             take("S1234,5678", 6).says(Kind::WatcherActs, "S1234,5678"),
             take(bytes({0x57, 35, 0, 0, 0, 2, 21, 30, 0}), 7)
                 .says(Kind::WatcherActs, bytes({0x57, 35, 0, 0, 0, 2, 21, 30, 0})),
             take("x", 8).says(Kind::WatcherActs, "x"),
             take("E", 9).passes("E"),
         },
         true},
        {"a pass-through is told apart by its device and message",
         {
             take(kFixedUp9, 0).says(Kind::WatcherActs, kFixedUp9),
             take(bytes({0x50, 0x02, 0x11, 0x25, 0x03, 0, 0, 0}), 1)
                 .says(Kind::WatcherActs, bytes({0x50, 0x02, 0x11, 0x25, 0x03, 0, 0, 0})),
             take(bytes({0x50, 0x02, 0x11, 0x24, 0x01, 0, 0, 0}), 2),
             take(kFixedAzimuthStop, 3).says(Kind::WatcherActs, kFixedAzimuthStop),
             take(kVariableRight60, 4).says(Kind::WatcherActs, kVariableRight60),
             take(bytes({0x50, 0x04, 0x10, 0x02, 0x12, 0x34, 0x56, 0x00}), 5)
                 .says(Kind::WatcherActs, bytes({0x50, 0x04, 0x10, 0x02, 0x12, 0x34, 0x56, 0x00})),
             take(bytes({0x50, 0x03, 0x10, 0x26, 0x50, 0x64, 0, 0}), 6)
                 .says(Kind::WatcherActs, bytes({0x50, 0x03, 0x10, 0x26, 0x50, 0x64, 0, 0})),
         },
         true},
        {"an undocumented frame of a watcher is refused as undocumented",
         {take(bytes({0x54, 0x07}), 0).says(Kind::Refused, bytes({0x54, 0x07}))},
         true},
        {"a watcher's slew on an old hand control: refused as acting, before the version",
         {take(kFixedUp9, 0).says(Kind::WatcherActs, kFixedUp9)},
         true,
         Version{1, 2}},
        {"a client that is no watcher acts",
         {take("B1234,5678M", 0).passes("B1234,5678").passes("M")}},
    };
    // Stopping a motion counts as acting too, so a watcher's kFixedAzimuthStop is refused. A
    // refusal that is not said again still drops the frame, as with the second "B".
    for (const Case& c : cases)
        play(c);
}

// The earliest partial frame of any client decides when the validator must be asked again.
TEST(FrameValidator, DeadlineIsTheEarliestPartialFrame) {
    FrameValidator validator;
    std::vector<Report> reports;
    validator.arrived(1, false);
    validator.arrived(2, true);
    EXPECT_EQ(validator.deadline(), std::nullopt);
    // The watcher's "B1" is kept although its whole "B" would be refused: a frame is judged once
    // it is complete. Its deadline is 300 + 1000 = 1300.
    EXPECT_TRUE(validator.take(2, "B1", 300, reports).frames.empty());
    EXPECT_TRUE(validator
                    .take(1,
                          "e"
                          "P\x02",
                          100, reports)
                    .frames.size() == 1);
    // 100 + 1000 for client 1, whose "e" passed and whose "P\x02" waits. Its bytes were read after
    // client 2's, so the earlier time counts, not the order of the calls.
    EXPECT_EQ(validator.deadline(), Millis(1100));
    validator.expire(1100, reports);
    // Client 2 still has 200 ms left, so its frame must not be reported, and its 1300 becomes the
    // deadline.
    const std::vector<Report> dropped{{Kind::Partial, 1, "P\x02"}};
    EXPECT_EQ(reports, dropped);
    EXPECT_EQ(validator.deadline(), Millis(1300));
    // Client 3 was never announced with arrived(), so even a whole "V" gives no frame.
    EXPECT_TRUE(validator.take(3, "V", 0, reports).frames.empty()) << "a client never arrived";
}

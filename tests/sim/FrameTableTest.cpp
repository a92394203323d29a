// The simulator against the frame table: for every kind of frame and every documented
// pass-through message, the answer is as long as the table says and the simulated axes do
// what the table says the frame does, from every state a sharing program may find them in.
#include "link/FrameTable.h"
#include "sim/HandControl.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace caelidor::sim;
using caelidor::frameEffect;
using caelidor::MountEffect;
using caelidor::SlewKind;
using namespace std::string_literals;

namespace {

constexpr double kNow = 1.8e9;

std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list)
        s.push_back(static_cast<char>(b));
    return s;
}

// One documented frame of every kind but the pass-through, by its first byte.
const std::vector<std::string> kLetterFrames{"K\x01",
                                             "V",
                                             "J",
                                             "L",
                                             "M",
                                             "Z",
                                             "E",
                                             "B2000,1000",
                                             "R0400,2000",
                                             "e",
                                             "r04000000,20000000",
                                             "T\x01",
                                             "m",
                                             "z",
                                             "b20000000,10000000",
                                             "t",
                                             "w",
                                             bytes({'W', 45, 30, 0, 0, 10, 15, 0, 0}),
                                             "h",
                                             bytes({'H', 3, 4, 5, 1, 2, 26, 2, 0}),
                                             "S0400,2000",
                                             "s04000000,20000000",
                                             "p",
                                             "x",
                                             "y",
                                             "v",
                                             "i",
                                             bytes({'I', 3, 4, 5, 1, 2, 26, 8, 0})};

// Every documented pass-through frame: each device, message, length and answer length the
// table accepts, with data bytes that make a slew start and stop, a tracking rate and a
// move to a place away from the start.
std::vector<std::string> passThroughFrames() {
    const std::vector<std::array<int, 3>> data{
        {0, 0, 0}, {0, 0x3C, 0}, {5, 0, 0}, {0x12, 0x34, 0x56}, {0xFF, 0xFF, 0}};
    std::vector<std::string> out;
    for (int device : {0x10, 0x11, 0x12, 0xB0, 0xB2})
        for (int message = 0; message < 256; ++message)
            for (int length = 1; length <= 4; ++length)
                for (int answer = 0; answer <= 8; ++answer)
                    for (const auto& d : data) {
                        const std::string f =
                            bytes({'P', length, device, message, d[0], d[1], d[2], answer});
                        if (frameEffect(f)) out.push_back(f);
                    }
    return out;
}

// What may run on the simulated mount, as the simulator shows it.
struct Motion {
    std::array<bool, 2> slewing{};
    std::array<bool, 2> variable{};
    std::array<bool, 2> motor{};
    bool gotoRuns = false;
    friend bool operator==(const Motion&, const Motion&) = default;
};

Motion motionOf(const HandControl& hc) {
    Motion m;
    for (std::size_t a : {0u, 1u}) {
        m.slewing[a] = hc.slewing(a);
        m.variable[a] = hc.variableSlew(a);
        m.motor[a] = hc.motorMoving(a);
    }
    m.gotoRuns = hc.gotoInProgress();
    return m;
}

std::string describe(const Motion& m) {
    std::string s;
    for (std::size_t a : {0u, 1u}) {
        const char* name = a == 0 ? "azimuth" : "altitude";
        if (m.slewing[a])
            s += std::string(name) + (m.variable[a] ? " variable slew, " : " fixed slew, ");
        if (m.motor[a]) s += std::string(name) + " motor GOTO, ";
    }
    if (m.gotoRuns) s += "GOTO, ";
    return s.empty() ? "still" : s;
}

// The states a frame may find the mount in.
struct Start {
    const char* name;
    std::vector<std::string> frames;
};
const Start kStarts[]{
    {"still", {}},
    {"variable slews on both axes",
     {bytes({'P', 3, 0x10, 6, 0, 0x3C, 0, 0}), bytes({'P', 3, 0x11, 7, 0, 0x3C, 0, 0})}},
    {"fixed slews on both axes",
     {bytes({'P', 2, 0x10, 0x24, 9, 0, 0, 0}), bytes({'P', 2, 0x11, 0x25, 4, 0, 0, 0})}},
    {"a GOTO", {"B2000,1000"}},
    {"motor GOTOs on both axes",
     {bytes({'P', 4, 0x10, 0x02, 0x40, 0, 0, 0}), bytes({'P', 4, 0x11, 0x17, 0x10, 0, 0, 0})}},
};

HandControl started(const Start& start, std::uint8_t trackingMode = 1) {
    HandControlSettings s;
    s.site = {48.85, 2.35};
    s.start = {180, 45};
    s.version = {5, 28}; // answers every frame of the table
    s.gps = true;
    s.trackingMode = trackingMode;
    // Rates change at once: a stop ends the motion when it is read, not after a ramp.
    s.accelDegPerSec2 = std::numeric_limits<double>::infinity();
    HandControl hc(s, kNow);
    for (const std::string& f : start.frames)
        hc.feed(f, kNow);
    return hc;
}

std::string hex(const std::string& f) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string s;
    for (unsigned char c : f) {
        s += kDigits[c >> 4];
        s += kDigits[c & 15];
        s += ' ';
    }
    return s;
}

// What the table says must hold after the frame, given what ran before it.
void expectTheTable(const caelidor::FrameEffect& e, const Motion& before, const Motion& after,
                    const std::string& where) {
    const auto axis = static_cast<std::size_t>(e.axis);
    switch (e.what) {
    case MountEffect::Reads:
        EXPECT_EQ(describe(after), describe(before)) << where << ": a read changed the motion";
        return;
    case MountEffect::Sets:
    case MountEffect::EndsSlews:
    case MountEffect::CancelsGoto:
        break;
    case MountEffect::StartsSlew:
        EXPECT_TRUE(after.slewing[axis]) << where << ": no slew started";
        EXPECT_EQ(after.variable[axis], e.slewKind == SlewKind::Variable)
            << where << ": a slew of another kind";
        break;
    case MountEffect::EndsSlew:
        EXPECT_FALSE(after.slewing[axis] || after.motor[axis])
            << where << ": the zero rate left its axis moving";
        break;
    case MountEffect::StartsGoto:
        EXPECT_TRUE(after.gotoRuns) << where << ": no GOTO started";
        break;
    case MountEffect::MovesMotor:
        EXPECT_TRUE(after.motor[axis]) << where << ": the motor did not move";
        break;
    }
    if (e.what == MountEffect::EndsSlews || e.what == MountEffect::StartsGoto)
        EXPECT_FALSE(after.slewing[0] || after.slewing[1])
            << where << ": a manual slew outlived it";
    if (e.what == MountEffect::CancelsGoto) {
        EXPECT_FALSE(after.gotoRuns) << where << ": the GOTO outlived 'M'";
        // 'M' ends no manual slew and no motor's move.
        EXPECT_EQ(describe(after), describe([&] {
                      Motion m = before;
                      m.gotoRuns = false;
                      return m;
                  }()))
            << where;
    }
    // Nothing starts that the table does not name: what a sharing program's records say may
    // run covers what runs.
    for (std::size_t a : {0u, 1u}) {
        const bool named = e.axis == int(a);
        if (after.slewing[a] && !before.slewing[a])
            EXPECT_TRUE(named && e.what == MountEffect::StartsSlew)
                << where << ": a slew nobody started";
        if (after.motor[a] && !before.motor[a])
            EXPECT_TRUE(named && e.what == MountEffect::MovesMotor)
                << where << ": a motor move nobody started";
    }
    if (after.gotoRuns && !before.gotoRuns)
        EXPECT_EQ(e.what, MountEffect::StartsGoto) << where << ": a GOTO nobody started";
}

} // namespace

TEST(SimulatorHeldToTheFrameTable, EveryLetterHasItsCase) {
    for (int c = 0; c < 256; ++c) {
        const auto kind = caelidor::frameKind(static_cast<char>(c));
        if (!kind || c == 'P') continue;
        bool found = false;
        for (const std::string& f : kLetterFrames)
            found = found || (f[0] == c && frameEffect(f));
        EXPECT_TRUE(found) << "no documented frame for '" << char(c) << "'";
    }
}

TEST(SimulatorHeldToTheFrameTable, AnswersAndAxesAsTheTableSays) {
    std::vector<std::string> frames = kLetterFrames;
    const std::vector<std::string> passing = passThroughFrames();
    // Every device's messages are there, the motor GOTOs among them.
    ASSERT_GT(passing.size(), 40u);
    frames.insert(frames.end(), passing.begin(), passing.end());
    for (const Start& start : kStarts)
        for (const std::string& f : frames) {
            const std::string where = hex(f) + "from " + start.name;
            const auto effect = frameEffect(f);
            ASSERT_TRUE(effect) << where;
            HandControl hc = started(start);
            const Motion before = motionOf(hc);
            const auto exchanges = hc.feed(f, kNow);
            ASSERT_EQ(exchanges.size(), 1u) << where;
            ASSERT_TRUE(exchanges[0].reply) << where << ": no answer";
            EXPECT_EQ(int(exchanges[0].reply->size()), caelidor::replyLength(f)) << where;
            expectTheTable(*effect, before, motionOf(hc), where);
        }
}

// The stop a sharing program sends for what a frame started ends it in the simulator, and a
// motor's GOTO runs until it arrives.
TEST(SimulatorHeldToTheFrameTable, TheStopForWhatAFrameStartedEndsIt) {
    const std::string starts[]{
        bytes({'P', 3, 0x10, 6, 0, 0x3C, 0, 0}),    bytes({'P', 3, 0x11, 7, 0x0F, 0, 0, 0}),
        bytes({'P', 2, 0x10, 0x25, 9, 0, 0, 0}),    bytes({'P', 2, 0x11, 0x24, 1, 0, 0, 0}),
        bytes({'P', 4, 0x10, 0x02, 0x40, 0, 0, 0}), bytes({'P', 4, 0x11, 0x17, 0x10, 0, 0, 0})};
    for (const std::string& f : starts) {
        const auto effect = frameEffect(f);
        ASSERT_TRUE(effect) << hex(f);
        HandControl hc = started(kStarts[0], 0); // untracked: a stopped axis stands still
        hc.feed(f, kNow);
        const auto axis = static_cast<std::size_t>(effect->axis);
        ASSERT_TRUE(hc.slewing(axis) || hc.motorMoving(axis)) << hex(f);
        hc.feed(stopFrame(*effect), kNow + 1);
        EXPECT_FALSE(hc.slewing(axis) || hc.motorMoving(axis)) << hex(f);
        const Horizontal stoppedAt = hc.horizontal();
        hc.advance(kNow + 10);
        EXPECT_EQ(hc.horizontal().azimuthDeg, stoppedAt.azimuthDeg) << hex(f);
        EXPECT_EQ(hc.horizontal().altitudeDeg, stoppedAt.altitudeDeg) << hex(f);
    }

    // Azimuth 90 degrees (0x400000 of a turn) from 180 at 4 degrees per second: there in 22.5 s.
    HandControlSettings s;
    s.start = {180, 45};
    s.trackingMode = 0;
    HandControl hc(s, kNow);
    hc.feed(bytes({'P', 4, 0x10, 0x02, 0x40, 0, 0, 0}), kNow);
    hc.advance(kNow + 22);
    EXPECT_TRUE(hc.motorMoving(0));
    EXPECT_NEAR(hc.horizontal().azimuthDeg, 92, 1e-6);
    EXPECT_EQ(hc.feed(bytes({'P', 1, 0x10, 0x13, 0, 0, 0, 1}), kNow + 22)[0].reply, "\0#"s)
        << "slew done? not yet";
    hc.advance(kNow + 23);
    EXPECT_FALSE(hc.motorMoving(0));
    EXPECT_NEAR(hc.horizontal().azimuthDeg, 90, 1e-6);
    EXPECT_NEAR(hc.horizontal().altitudeDeg, 45, 1e-6) << "the other axis stays";
    EXPECT_EQ(hc.feed(bytes({'P', 1, 0x10, 0x13, 0, 0, 0, 1}), kNow + 23)[0].reply, "\xFF#"s);
    EXPECT_EQ(hc.feed(bytes({'P', 1, 0x10, 0x01, 0, 0, 0, 3}), kNow + 23)[0].reply, "\x40\0\0#"s);
}

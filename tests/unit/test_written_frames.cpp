/*
 * Feeds WrittenFrames the bytes a port took, piece by piece with an owner for each byte, and
 * checks the whole frames it cuts from them. Each case runs on a fresh object, because an
 * unfinished frame is carried from one take to the next. The frames of all takes are gathered and
 * rendered as one string, so a single comparison covers where they were cut, whose they are and
 * their order.
 */
#include "link/WrittenFrames.h"
#include "tests/support/Helpers.h"

#include <gtest/gtest.h>

#include <string>

using namespace caelidor;

namespace {

// One take of the port: its bytes and the owner of each, as runs.
struct Take {
    QByteArray bytes;
    std::vector<int> owners;
};

std::vector<int> owned(int owner, qsizetype count) {
    // Parentheses, not braces: braces would mean a list of two elements.
    return std::vector<int>(std::size_t(count), owner);
}

std::string text(const std::vector<WrittenFrames::Frame>& frames) {
    std::string s;
    for (const WrittenFrames::Frame& f : frames)
        s += "[" + std::to_string(f.owner) + ": " + f.bytes.toHex(' ').toStdString() + "]";
    return s;
}

struct Case {
    const char* name;
    std::vector<Take> takes;
    // Without the reset, the T 01 of the second take would count as bytes five and six of the
    // eight-byte slew, and no frame would come out.
    bool resetAfterFirst;
    std::string expected; // every whole frame, in order, over all takes
};

// Bytes five and six equal a whole T 2 frame, so searching for T instead of counting from the
// frame's start would cut it wrongly.
const QByteArray kSlewWithT = bytes({0x50, 0x03, 0x10, 0x06, 0x54, 0x02, 0x00, 0x00});

} // namespace

TEST(WrittenFrames, CutByTheFrameTable) {
    // The echo's literal is split after \xFF, since the hex escape would otherwise swallow the B.
    const Case cases[] = {
        {"whole frames of two owners in one take",
         {{"ZT\x02", {0, 1, 1}}},
         false,
         "[0: 5a][1: 54 02]"},
        {"a tracking mode cut between two takes",
         {{"T", {2}}, {QByteArray("\x02Z", 2), {2, 0}}},
         false,
         "[2: 54 02][0: 5a]"},
        {"a slew's rate bytes that read T 2 are no tracking mode",
         {{kSlewWithT, owned(1, 8)}},
         false,
         "[1: 50 03 10 06 54 02 00 00]"},
        {"a slew cut at every byte",
         {{kSlewWithT.first(3), owned(1, 3)},
          {kSlewWithT.sliced(3, 4), owned(1, 4)},
          {kSlewWithT.sliced(7), owned(1, 1)}},
         false,
         "[1: 50 03 10 06 54 02 00 00]"},
        {"a frame abandoned half written: the next byte starts a frame",
         {{kSlewWithT.first(4), owned(1, 4)}, {QByteArray("T\x01", 2), {0, 0}}},
         true,
         "[0: 54 01]"},
        {"an echo and a GOTO",
         {{QByteArray("K\xFF" "B1234,5678", 12), {-2, -2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}}},
         false,
         "[-2: 4b ff][3: 42 31 32 33 34 2c 35 36 37 38]"},
    };
    for (const Case& c : cases) {
        WrittenFrames frames;
        std::vector<WrittenFrames::Frame> got;
        for (std::size_t i = 0; i < c.takes.size(); ++i) {
            for (auto& f : frames.took(c.takes[i].bytes, c.takes[i].owners))
                got.push_back(f);
            if (i == 0 && c.resetAfterFirst) frames.reset();
        }
        EXPECT_EQ(text(got), c.expected) << c.name;
    }
}

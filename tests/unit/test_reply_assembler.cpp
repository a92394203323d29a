#include "link/ReplyAssembler.h"

#include <QByteArray>
#include <gtest/gtest.h>

using namespace caelidor;

namespace {

struct AssemblyCase {
    const char* name;
    std::vector<QByteArray> reads; // one entry per received-characters event
    std::vector<PositionReply> expected;
    int countAfter;
};

} // namespace

TEST(ReplyAssembler, AcceptsExactlyTheTenthByteHash) {
    const AssemblyCase cases[] = {
        {"whole reply", {"1234,5678#"}, {{0x1234, 0x5678}}, 0},
        {"split over two reads", {"1234,", "5678#"}, {{0x1234, 0x5678}}, 0},
        {"split byte by byte",
         {"1", "2", "3", "4", ",", "5", "6", "7", "8", "#"},
         {{0x1234, 0x5678}},
         0},
        {"two in one read, in order", {"0001,0002#0003,0004#"}, {{1, 2}, {3, 4}}, 0},
        {"bare hash dropped", {"#"}, {}, 0},
        {"stray leading byte rejects, next accepted",
         {"x1234,5678#", "1111,2222#"},
         {{0x1111, 0x2222}},
         0},
        {"bad digit zeroes that word only", {"12G4,5678#"}, {{0, 0x5678}}, 0},
        {"lower case and mixed case", {"00ff,FF00#", "ffff,0000#"}, {{255, 65280}, {65535, 0}}, 0},
        {"any separator", {"1234;5678#", "1234 5678#"}, {{0x1234, 0x5678}, {0x1234, 0x5678}}, 0},
        {"short reply dropped", {"123,5678#"}, {}, 0},
        {"eleven bytes before hash", {"12345,56789#"}, {}, 0},
        {"overlong sequence, then good reply",
         {"0123456789ABCDEF0123456789#0001,0002#"},
         {{1, 2}},
         0},
        {"partial reply kept", {"1234,56"}, {}, 7},
        {"empty read changes nothing", {""}, {}, 0},
    };
    for (const AssemblyCase& c : cases) {
        ReplyAssembler assembler;
        std::vector<PositionReply> got;
        for (const QByteArray& read : c.reads)
            for (const PositionReply& r : assembler.feed(read))
                got.push_back(r);
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_EQ(assembler.count(), c.countAfter) << c.name;
    }
}

// A reply cut by a disconnect stays in the assembler: the first reply after reconnecting
// completes the wrong count and is dropped; the next is taken.
TEST(ReplyAssembler, ReplyCutByDisconnectSpoilsOnlyTheNextOne) {
    ReplyAssembler assembler;
    EXPECT_TRUE(assembler.feed("1234,").empty());
    EXPECT_TRUE(assembler.feed("0001,0002#").empty());
    EXPECT_EQ(assembler.feed("0003,0004#"), (std::vector<PositionReply>{{3, 4}}));
}

TEST(ReplyAssembler, NeverStoresPastTenBytes) {
    // Thousands of bytes without '#' must neither overflow nor make the count wrap into
    // a value that would accept a later '#'.
    ReplyAssembler assembler;
    const QByteArray flood(100000, 'A');
    EXPECT_TRUE(assembler.feed(flood).empty());
    EXPECT_TRUE(assembler.feed("#").empty());
    EXPECT_EQ(assembler.count(), 0);
    EXPECT_EQ(assembler.feed("FFFF,0001#"), (std::vector<PositionReply>{{65535, 1}}));
}

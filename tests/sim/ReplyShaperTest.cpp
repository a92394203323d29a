/*
 * Checks how ReplyShaper turns one reply into timed pieces under each line fault. Each test builds
 * a shaper with the faults it needs, passes replies through shape(), and compares the pieces or
 * their joined bytes with the original. One shaper must see a whole series of replies, because the
 * drop and garbage faults count them.
 */
#include "sim/ReplyShaper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace caelidor::sim;
using namespace std::string_literals;

namespace {

const std::string kReply = "1234,5678#";

// Leaves out the times, so content can be checked however the reply was cut.
std::string joined(const std::vector<TimedBytes>& pieces) {
    std::string s;
    for (const auto& p : pieces)
        s += p.bytes;
    return s;
}

TEST(ReplyShaper, WithoutFaultsSendsTheReplyAtOnce) {
    ReplyShaper shaper({});
    const auto pieces = shaper.shape(kReply);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].afterMs, 0);
    EXPECT_EQ(pieces[0].bytes, kReply);
}

TEST(ReplyShaper, DelayPostponesTheReply) {
    // Naming one member leaves the other faults at their defaults.
    ReplyShaper shaper({.delayMs = 250});
    const auto pieces = shaper.shape(kReply);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].afterMs, 250);
}

// A dropped reply comes back as no pieces at all. With dropEvery 3, replies 3 and 6 of the 7
// vanish.
TEST(ReplyShaper, DropsEveryNthReply) {
    ReplyShaper shaper({.dropEvery = 3});
    std::string sent;
    for (int i = 1; i <= 7; ++i)
        sent += shaper.shape(kReply).empty() ? 'x' : '.';
    EXPECT_EQ(sent, "..x..x.");
}

TEST(ReplyShaper, GarbageByteBeforeEveryNthReply) {
    ReplyShaper shaper({.garbageEvery = 2});
    // 200 replies give 100 garbage bytes to look at. None may be '#', which would end the answer
    // early for a reader, or NUL, which is a fault of its own.
    for (int i = 1; i <= 200; ++i) {
        const std::string s = joined(shaper.shape(kReply));
        if (i % 2) {
            EXPECT_EQ(s, kReply);
            continue;
        }
        ASSERT_EQ(s.size(), kReply.size() + 1);
        EXPECT_EQ(s.substr(1), kReply);
        EXPECT_NE(s[0], '#');
        EXPECT_NE(s[0], '\0');
    }
}

TEST(ReplyShaper, NulBytesAmongTheReply) {
    ReplyShaper shaper({.nul = true});
    // The lone "#" is the shortest reply and must get a NUL too.
    for (const std::string& reply : {kReply, "#"s}) {
        std::string s = joined(shaper.shape(reply));
        EXPECT_GT(std::count(s.begin(), s.end(), '\0'), 0) << reply;
        s.erase(std::remove(s.begin(), s.end(), '\0'), s.end());
        EXPECT_EQ(s, reply);
    }
}

TEST(ReplyShaper, SplitSendsPiecesAFewMillisecondsApart) {
    ReplyShaper shaper({.split = true, .delayMs = 100});
    const auto pieces = shaper.shape(kReply);
    ASSERT_EQ(pieces.size(), 4u); // 10 bytes, 3 at a time
    EXPECT_EQ(joined(pieces), kReply);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_LE(pieces[i].bytes.size(), ReplyShaper::kSplitPieceBytes);
        // Times count from the start of the reply, not from the previous piece, and the delay
        // shifts them all: piece 2 is due at 100 plus two gaps.
        EXPECT_EQ(pieces[i].afterMs, 100 + static_cast<int>(i) * ReplyShaper::kSplitGapMs);
    }
}

} // namespace

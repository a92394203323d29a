// Faults put on the hand control's replies before they reach the line, so a
// client can be tried against a poor cable or a slow hand control.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace caelidor::sim {

struct FaultSettings {
    bool split = false;   // each reply in pieces, a little apart
    int delayMs = 0;      // every reply this much later
    int garbageEvery = 0; // a stray byte before every Nth reply; 0: never
    bool nul = false;     // NUL bytes among the reply's bytes
    int dropEvery = 0;    // every Nth reply never sent; 0: never
};

// Bytes to write, and when: milliseconds after the reply was made.
struct TimedBytes {
    int afterMs = 0;
    std::string bytes;
};

class ReplyShaper {
public:
    // Bytes per piece and the gap between pieces of a split reply: long enough
    // for a reader to see each piece in a read of its own.
    static constexpr std::size_t kSplitPieceBytes = 3;
    static constexpr int kSplitGapMs = 15;

    explicit ReplyShaper(const FaultSettings& settings, std::uint32_t seed = 1);

    // The pieces of one reply in order; empty when the reply is dropped.
    // Replies are counted from 1 for dropEvery and garbageEvery.
    std::vector<TimedBytes> shape(const std::string& reply);

private:
    FaultSettings settings_;
    std::mt19937 random_;
    long long count_ = 0;
};

} // namespace caelidor::sim

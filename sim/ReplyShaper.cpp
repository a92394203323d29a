/*
 * Applies the configured faults to one reply at a time: drop, stray byte, NUL bytes, then delay
 * and splitting, so the pieces are cut from the already altered bytes.
 */
#include "sim/ReplyShaper.h"

namespace caelidor::sim {

ReplyShaper::ReplyShaper(const FaultSettings& settings, std::uint32_t seed)
    : settings_(settings), random_(seed) {}

std::vector<TimedBytes> ReplyShaper::shape(const std::string& reply) {
    ++count_;
    // A dropped reply still counts: with 3, replies 3, 6 and 9 vanish.
    if (settings_.dropEvery > 0 && count_ % settings_.dropEvery == 0) return {};

    std::string bytes;
    if (settings_.garbageEvery > 0 && count_ % settings_.garbageEvery == 0) {
        // Neither NUL, which a receiver drops unseen, nor "#", which would
        // frame the garbage as a reply of its own.
        std::uniform_int_distribution<int> pick(1, 254);
        int g = pick(random_);
        // Closes the gap at "#" (35): 34 stays, 35 becomes 36 and 254 becomes 255.
        if (g >= '#') ++g;
        bytes.push_back(static_cast<char>(g));
    }
    bytes += reply;
    if (settings_.nul) {
        // One NUL leads and one follows every second byte: "ABC" becomes NUL A B NUL C.
        std::string withNul(1, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            withNul.push_back(bytes[i]);
            if (i % 2 == 1) withNul.push_back('\0');
        }
        bytes = std::move(withNul);
    }

    std::vector<TimedBytes> out;
    if (!settings_.split) {
        out.push_back({settings_.delayMs, std::move(bytes)});
        return out;
    }
    int at = settings_.delayMs;
    for (std::size_t i = 0; i < bytes.size(); i += kSplitPieceBytes, at += kSplitGapMs)
        out.push_back({at, bytes.substr(i, kSplitPieceBytes)});
    return out;
}

} // namespace caelidor::sim

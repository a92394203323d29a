// Any bytes a client may send, in any pieces and at any pace, through the simulated hand
// control: it takes them as whole frames of their documented lengths, in order, answers
// with replies that end in '#' and are as long as the frame table says, and its mount
// stays at finite positions.
#include "sim/HandControl.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace caelidor::sim;

namespace {

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

constexpr std::size_t LongestFrame = 18;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    HandControlSettings settings;
    settings.version = {input.ConsumeIntegral<std::uint8_t>(),
                        input.ConsumeIntegral<std::uint8_t>()};
    settings.lowercaseHex = input.ConsumeBool();
    settings.gps = input.ConsumeBool();
    settings.trackingMode = input.ConsumeIntegralInRange<std::uint8_t>(0, 3);
    if (input.ConsumeBool()) settings.altitudeLimits = AltitudeLimits{-10, 80};
    if (input.ConsumeBool()) settings.rateTimeoutSeconds = 20;
    double now = 1.8e9;
    HandControl hand(settings, now);

    std::string sent, taken;
    while (input.remaining_bytes() > 0) {
        // Up to about eighteen hours between pieces, to the millisecond.
        now += input.ConsumeIntegral<std::uint16_t>() * input.ConsumeIntegralInRange(0, 1000) / 1e3;
        const std::string piece = input.ConsumeRandomLengthString(32);
        sent += piece;
        for (const Exchange& e : hand.feed(piece, now)) {
            const auto kind = frameKind(e.frame[0]);
            require(e.frame.size() == (kind ? kind->length : 1u), "a frame of the wrong length");
            if (e.reply) {
                require(!e.reply->empty() && e.reply->back() == '#', "a reply without '#'");
                // A sharing program counts an answer's bytes by the same table.
                require(caelidor::replyLength(e.frame) == int(e.reply->size()),
                        "an answer of another length than the table's");
            }
            taken += e.frame;
        }
        const Horizontal h = hand.horizontal();
        require(std::isfinite(h.azimuthDeg) && std::isfinite(h.altitudeDeg),
                "the mount left the finite numbers");
    }
    require(sent.compare(0, taken.size(), taken) == 0, "frames taken out of order");
    require(sent.size() - taken.size() < LongestFrame, "a whole frame was left unread");
    return 0;
}

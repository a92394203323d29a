// Arbitrary received bytes through the reply assembler, whole and in fuzzer-chosen chunks,
// checked against a model written from the framing rule: a reply is accepted exactly when
// its '#' is the tenth byte since the previous '#', and each word is four hex digits or 0.
#include "link/ReplyAssembler.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using caelidor::PositionReply;
using caelidor::ReplyAssembler;

namespace {

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

std::uint16_t modelWord(const char* digits) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits, digits + 4, value, 16);
    return error == std::errc() && end == digits + 4 ? std::uint16_t(value) : 0;
}

// The replies the stream must yield, and for every prefix the bytes since the last '#'.
std::vector<PositionReply> modelReplies(const std::string& stream,
                                        std::vector<std::size_t>& sinceHash) {
    std::vector<PositionReply> replies;
    std::size_t since = 0;
    sinceHash.assign(1, 0);
    for (std::size_t i = 0; i < stream.size(); ++i) {
        ++since;
        if (stream[i] == '#') {
            if (since == ReplyAssembler::ReplySize) {
                const char* body = stream.data() + i + 1 - ReplyAssembler::ReplySize;
                replies.push_back({modelWord(body), modelWord(body + 5)});
            }
            since = 0;
        }
        sinceHash.push_back(since);
    }
    return replies;
}

// count() is exact up to ten; past ten it only has to stay past ten and small.
void checkCount(const ReplyAssembler& a, std::size_t since) {
    const std::int32_t count = a.count();
    require(count >= 0 && count <= ReplyAssembler::ReplySize + 1, "count() out of range");
    if (since <= std::size_t(ReplyAssembler::ReplySize))
        require(std::size_t(count) == since, "count() differs from the bytes since '#'");
    else
        require(count > ReplyAssembler::ReplySize, "count() forgot an overlong sequence");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // Cut points come from the end of the input, the stream is the rest.
    std::vector<std::size_t> cuts(input.ConsumeIntegralInRange<std::size_t>(0, 16));
    for (std::size_t& cut : cuts)
        cut = input.ConsumeIntegral<std::uint16_t>();
    const std::string stream = input.ConsumeRemainingBytesAsString();
    for (std::size_t& cut : cuts)
        cut %= stream.size() + 1;
    cuts.push_back(stream.size());
    std::sort(cuts.begin(), cuts.end());

    std::vector<std::size_t> sinceHash;
    const std::vector<PositionReply> expected = modelReplies(stream, sinceHash);

    ReplyAssembler whole;
    require(whole.feed(QByteArrayView(stream.data(), qsizetype(stream.size()))) == expected,
            "replies from one feed differ from the model");
    checkCount(whole, sinceHash.back());

    ReplyAssembler chunked;
    std::vector<PositionReply> replies;
    std::size_t from = 0;
    for (const std::size_t to : cuts) {
        chunked.feed(QByteArrayView(stream.data() + from, qsizetype(to - from)),
                     [&](const PositionReply& r) { replies.push_back(r); });
        checkCount(chunked, sinceHash[to]);
        from = to;
    }
    require(replies == expected, "replies from chunked feeds differ from the model");
    return 0;
}

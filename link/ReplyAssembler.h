// Frames the hand control's position replies out of the received byte stream.
// A reply is accepted exactly when its '#' is the tenth byte since the previous '#';
// nothing else in it is checked before decoding.
#pragma once

#include <QByteArrayView>
#include <array>
#include <cstdint>
#include <vector>

namespace caelidor {

struct PositionReply {
    std::uint16_t axis1;
    std::uint16_t axis2;
    friend bool operator==(const PositionReply&, const PositionReply&) = default;
};

class ReplyAssembler {
public:
    static constexpr int ReplySize = 10;

    // Appends bytes and returns the replies they complete, in order.
    std::vector<PositionReply> feed(QByteArrayView bytes);
    // Same, calling sink(reply) for each, without allocating.
    template <class Sink> void feed(QByteArrayView bytes, Sink&& sink) {
        for (char c : bytes)
            if (push(c)) sink(decode());
    }

    // Bytes received since the last '#', up to eleven: past ten nothing more is stored and
    // the count stops there, so the '#' that ends an overlong run is never the tenth.
    std::int32_t count() const { return count_; }

    // Four characters as one hexadecimal number; 0 when any is not a hex digit.
    static std::uint16_t hexWordValue(const char* digits);

private:
    bool push(char c);
    PositionReply decode() const;

    std::array<char, ReplySize> buffer_{};
    std::int32_t count_ = 0;
};

} // namespace caelidor

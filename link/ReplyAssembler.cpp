#include "link/ReplyAssembler.h"

namespace caelidor {

std::uint16_t ReplyAssembler::hexWordValue(const char* digits) {
    std::uint16_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = digits[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return 0;
        value = std::uint16_t(value << 4 | d);
    }
    return value;
}

bool ReplyAssembler::push(char c) {
    // Only the first ten bytes of a sequence can matter; later ones are counted so that
    // the '#' ending an overlong sequence is never the tenth, but not stored.
    if (count_ < ReplySize) buffer_[count_] = c;
    if (count_ < ReplySize + 1) ++count_;
    if (c != '#') return false;
    const bool accepted = count_ == ReplySize;
    count_ = 0;
    return accepted;
}

PositionReply ReplyAssembler::decode() const {
    return {hexWordValue(&buffer_[0]), hexWordValue(&buffer_[5])};
}

std::vector<PositionReply> ReplyAssembler::feed(QByteArrayView bytes) {
    std::vector<PositionReply> replies;
    feed(bytes, [&](const PositionReply& r) { replies.push_back(r); });
    return replies;
}

} // namespace caelidor

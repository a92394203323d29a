// The frames the port has taken whole, with their owners, cut from the bytes it took: the
// line carries whole frames one after another, each of the frame table's length by its
// first byte, so every boundary follows from the one before. Pure.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

namespace caelidor {

class WrittenFrames {
public:
    struct Frame {
        int owner;
        QByteArray bytes;
        friend bool operator==(const Frame&, const Frame&) = default;
    };

    // The port took bytes (the front of what the queue had for it), owners[i] the owner
    // of bytes[i]: the frames whose last byte is among them, in line order.
    std::vector<Frame> took(QByteArrayView bytes, const std::vector<int>& owners);
    // What was being written is abandoned (a failed write, a closed port): the next byte
    // taken starts a frame.
    void reset() { current_.clear(); }

private:
    QByteArray current_; // the frame begun and not yet whole
    int owner_ = 0;
};

} // namespace caelidor

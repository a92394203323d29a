#include "link/WrittenFrames.h"

#include "link/FrameTable.h"

#include <utility>

namespace caelidor {

std::vector<WrittenFrames::Frame> WrittenFrames::took(QByteArrayView bytes,
                                                      const std::vector<int>& owners) {
    std::vector<Frame> whole;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (current_.isEmpty()) owner_ = i < qsizetype(owners.size()) ? owners[size_t(i)] : 0;
        current_ += bytes[i];
        // A byte that starts no documented frame never reaches the line: counted alone.
        const auto kind = frameKind(current_.front());
        if (current_.size() >= (kind ? kind->length : 1))
            whole.push_back({owner_, std::exchange(current_, {})});
    }
    return whole;
}

} // namespace caelidor

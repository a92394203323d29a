#include "link/LineScheduler.h"

#include <QtGlobal>

#include <algorithm>

namespace caelidor {

void LineScheduler::check() const {
#ifndef QT_NO_DEBUG
    for (const auto& [id, queue] : clients_) {
        Q_ASSERT(int(queue.frames.size()) <= kMaxPendingFrames);
        Q_ASSERT(queue.frames.size() == queue.isStop.size());
        Q_ASSERT(queue.stops == int(std::count(queue.isStop.begin(), queue.isStop.end(), true)));
    }
#endif
}

std::vector<QByteArray> LineScheduler::takeOwn() {
    std::vector<QByteArray> frames(std::make_move_iterator(program_.begin()),
                                   std::make_move_iterator(program_.end()));
    program_.clear();
    return frames;
}

bool LineScheduler::client(int id, QByteArray frame, bool stop) {
    Queue& queue = clients_[id];
    if (int(queue.frames.size()) >= kMaxPendingFrames) return false;
    queue.frames.push_back({id, std::move(frame)});
    queue.isStop.push_back(stop);
    queue.stops += stop ? 1 : 0;
    check();
    return true;
}

LineScheduler::Frame LineScheduler::pop(Queue& queue) {
    Frame frame = std::move(queue.frames.front());
    queue.frames.pop_front();
    if (queue.isStop.front()) --queue.stops;
    queue.isStop.pop_front();
    return frame;
}

std::vector<LineScheduler::Frame> LineScheduler::takeStops() {
    std::vector<Frame> stops;
    for (auto& [id, queue] : clients_)
        while (!queue.frames.empty() && queue.isStop.front())
            stops.push_back(pop(queue));
    check();
    return stops;
}

std::optional<LineScheduler::Frame> LineScheduler::nextClientFrame() {
    // A client with a stop waiting goes first; then the one after the last turn.
    // A frame out of turn leaves the turns where they were: the others lose none.
    for (auto& [id, queue] : clients_)
        if (queue.stops > 0) return pop(queue);
    auto after = clients_.upper_bound(lastTurn_);
    for (std::size_t n = 0; n < clients_.size(); ++n, ++after) {
        if (after == clients_.end()) after = clients_.begin();
        if (!after->second.frames.empty()) {
            lastTurn_ = after->first;
            return pop(after->second);
        }
    }
    return std::nullopt;
}

void LineScheduler::forget(int client) {
    clients_.erase(client);
}

void LineScheduler::clear() {
    program_.clear();
    clients_.clear();
}

int LineScheduler::pending(int client) const {
    const auto found = clients_.find(client);
    return found == clients_.end() ? 0 : int(found->second.frames.size());
}

bool LineScheduler::clientWaiting() const {
    return std::any_of(clients_.begin(), clients_.end(),
                       [](const auto& entry) { return !entry.second.frames.empty(); });
}

bool LineScheduler::holds(QByteArrayView frame) const {
    return std::any_of(program_.begin(), program_.end(),
                       [frame](const QByteArray& held) { return held == frame; });
}

} // namespace caelidor

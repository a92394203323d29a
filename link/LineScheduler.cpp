/*
 * Holds the frames waiting for the line: one plain list for the program, and for each client a
 * deque of frames with a parallel deque of stop flags and a count of those flags. Frames enter at
 * the back and leave from the front, except that merge() and takeStops() also remove from within a
 * queue. Whatever adds or removes a frame must change both deques and the count together, since
 * the turn logic trusts the count without looking at the flags.
 */
#include "link/LineScheduler.h"

#include "link/Checks.h"
#include "link/FrameTable.h"

#include <algorithm>

namespace caelidor {

void LineScheduler::check() const {
#ifdef CAELIDOR_CHECKS
    for (const auto& [id, queue] : clients_) {
        CAELIDOR_CHECK(int(queue.frames.size()) <= kMaxPendingFrames);
        CAELIDOR_CHECK(queue.frames.size() == queue.isStop.size());
        CAELIDOR_CHECK(queue.stops == int(std::count(queue.isStop.begin(), queue.isStop.end(), true)));
    }
#endif
}

std::vector<QByteArray> LineScheduler::takeOwn() {
    std::vector<QByteArray> frames(std::make_move_iterator(program_.begin()),
                                   std::make_move_iterator(program_.end()));
    // Moving from the elements leaves them in the deque as husks, so they still have to be
    // dropped.
    program_.clear();
    return frames;
}

bool LineScheduler::client(int id, QByteArray frame, bool stop, int answers) {
    Queue& queue = clients_[id];
    if (int(queue.frames.size()) >= kMaxPendingFrames) return false;
    queue.frames.push_back({id, std::move(frame), answers});
    queue.isStop.push_back(stop);
    queue.stops += stop ? 1 : 0;
    check();
    return true;
}

// The answer given must not be empty: takeDeclined() and takeStops() know a declined frame only by
// that. It is never flagged as a stop, yet counts towards the bound.
bool LineScheduler::declined(int id, QByteArray frame, QByteArray given) {
    Queue& queue = clients_[id];
    if (int(queue.frames.size()) >= kMaxPendingFrames) return false;
    queue.frames.push_back({id, std::move(frame), 1, std::move(given)});
    queue.isStop.push_back(false);
    check();
    return true;
}

// Searches backwards and gives up at the first frame that is no stop, so a stop from before a
// later slew is left alone. With slew, stop A, stop B waiting, a new A gives slew, B, A answering
// for 2. One goes and one comes, so the stop count stays and a full queue can still merge.
int LineScheduler::merge(int id, const QByteArray& frame, int kind) {
    const auto found = clients_.find(id);
    if (found == clients_.end()) return 0;
    Queue& queue = found->second;
    for (std::size_t i = queue.frames.size(); i-- > 0 && queue.isStop[i];) {
        const QByteArray& bytes = queue.frames[i].bytes;
        if (stopKind(std::string_view(bytes.constData(), std::size_t(bytes.size()))) != kind) continue;
        // Read before the erase, which destroys the frame.
        const int answers = queue.frames[i].answers + 1;
        queue.frames.erase(queue.frames.begin() + qsizetype(i));
        queue.isStop.erase(queue.isStop.begin() + qsizetype(i));
        queue.frames.push_back({id, frame, answers});
        queue.isStop.push_back(true);
        check();
        return answers;
    }
    return 0;
}

// The queue must not be empty.
LineScheduler::Frame LineScheduler::pop(Queue& queue) {
    Frame frame = std::move(queue.frames.front());
    queue.frames.pop_front();
    if (queue.isStop.front()) --queue.stops;
    queue.isStop.pop_front();
    return frame;
}

std::vector<LineScheduler::Frame> LineScheduler::takeDeclined(const std::function<bool(int)>& idle) {
    std::vector<Frame> taken;
    for (auto& [id, queue] : clients_)
        if (!queue.frames.empty() && !queue.frames.front().given.isEmpty() && idle(id))
            while (!queue.frames.empty() && !queue.frames.front().given.isEmpty())
                taken.push_back(pop(queue));
    check();
    return taken;
}

std::vector<LineScheduler::Frame> LineScheduler::takeStops() {
    std::vector<Frame> stops;
    for (auto& [id, queue] : clients_) {
        // Declined frames ahead of a stop put nothing on the line: the stop passes them.
        std::size_t at = 0;
        while (at < queue.frames.size() && !queue.frames[at].given.isEmpty())
            ++at;
        // Each erase slides the next frame into this index, so it does not advance.
        while (at < queue.frames.size() && queue.isStop[at]) {
            stops.push_back(std::move(queue.frames[at]));
            queue.frames.erase(queue.frames.begin() + qsizetype(at));
            queue.isStop.erase(queue.isStop.begin() + qsizetype(at));
            --queue.stops;
        }
    }
    check();
    return stops;
}

std::optional<LineScheduler::Frame> LineScheduler::nextClientFrame() {
    // A client with a stop waiting goes first; then the one after the last turn.
    // A frame out of turn leaves the turns where they were: the others lose none.
    for (auto& [id, queue] : clients_)
        if (queue.stops > 0) return pop(queue);
    // Searches by number, so a last client since forgotten does no harm: after 2, clients 1, 2 and
    // 3 are tried as 3, 1, 2.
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

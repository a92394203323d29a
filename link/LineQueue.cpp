#include "link/LineQueue.h"

#include "link/FrameTable.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace caelidor {

namespace {

constexpr std::uint8_t kAzimuthAxis = 16;
constexpr std::uint8_t kAltitudeAxis = 17;
constexpr std::uint8_t kVariableRateLength = 3;
constexpr std::uint8_t kFixedRateLength = 2;
constexpr std::uint8_t kVariablePositive = 6, kVariableNegative = 7;
constexpr std::uint8_t kFixedPositive = 36, kFixedNegative = 37;
// Variable rates at the top of the range set a tracking rate (sidereal, solar, lunar).
constexpr int kFirstTrackingRate = 0xFFFD;

int answerLength(const QByteArray& frame) {
    return replyLength(std::string_view(frame.constData(), std::size_t(frame.size()))).value_or(0);
}

std::uint8_t byteAt(const QByteArray& frame, int i) {
    return std::uint8_t(frame[i]);
}

} // namespace

bool LineQueue::clientOnLine() const {
    return std::any_of(owed_.begin(), owed_.end(),
                       [](const Owed& o) { return o.owner != kProgram; });
}

bool LineQueue::passThrough() const {
    return clients_.empty() && !clientOnLine();
}

std::optional<LineQueue::Millis> LineQueue::nextDeadline() const {
    if (resyncing_) return quietSince_ + kResyncQuiet;
    std::optional<Millis> next;
    if (!owed_.empty()) next = owed_.front().sentAt + kReplyTimeout;
    if (clientWaitSince_)
        next = std::min(next.value_or(*clientWaitSince_ + kReplyTimeout),
                        *clientWaitSince_ + kReplyTimeout);
    return next;
}

// Time-outs and the end of a resync, without sending anything: bytes that arrive in the
// same call came before anything the queue could send now.
void LineQueue::expire(Millis now) {
    for (auto deadline = nextDeadline(); deadline && *deadline <= now; deadline = nextDeadline()) {
        if (resyncing_)
            resyncing_ = false;
        else
            giveUp(*deadline);
    }
}

// Whatever is still owed is out of step once one answer is missing: all of it goes,
// and bytes are dropped until the line is quiet.
void LineQueue::giveUp(Millis at) {
    const int owner = owed_.empty() ? kProgram : owed_.front().owner;
    if (owner != kNobody) reports_.push_back({Report::Kind::ReplyLost, owner});
    resync(at);
}

void LineQueue::resync(Millis at) {
    resyncDrops_ = !passThrough();
    owed_.clear();
    clientWaitSince_.reset();
    resyncing_ = true;
    quietSince_ = at;
}

void LineQueue::pump(Millis now) {
    if (!clientOnLine()) {
        for (const QByteArray& frame : programFrames_)
            send(kProgram, frame, now);
        programFrames_.clear();
    }
    if (!resyncing_ && owed_.empty() && !clientFrames_.empty()) {
        Pending next = std::move(clientFrames_.front());
        clientFrames_.pop_front();
        Client& state = clients_.at(next.client);
        // One report per flood: the reader should have paused long before.
        if (--state.pending == 0) state.overflowing = false;
        send(next.client, next.frame, now);
    }
    const bool waiting = !clientFrames_.empty() && !resyncing_ && !clientOnLine();
    if (!waiting)
        clientWaitSince_.reset();
    else if (!clientWaitSince_)
        clientWaitSince_ = now;
}

void LineQueue::send(int owner, const QByteArray& frame, Millis now) {
    line_ += frame;
    noteMotion(owner, frame);
    // Only the program sends while resyncing (a stop never waits); its answer is dropped
    // with the rest, and the quiet wait starts again after it.
    if (resyncing_) {
        quietSince_ = now;
        return;
    }
    if (const int length = answerLength(frame); length > 0) owed_.push_back({owner, length, now});
}

void LineQueue::deliver(int owner, char c) {
    if (owner == kProgram) {
        programReplies_ += c;
    } else if (owner != kNobody) {
        if (clientReplies_.empty() || clientReplies_.back().client != owner)
            clientReplies_.push_back({owner, {}});
        clientReplies_.back().bytes += c;
    }
}

// What a client may have left running when it goes. The motor controller acts on the
// message and its rate whatever answer length the frame asks for, so only those bytes
// are read. Any owner's stop, or another slew on the axis, ends a client's slew there.
void LineQueue::noteMotion(int owner, const QByteArray& frame) {
    const char command = frame.isEmpty() ? '\0' : frame[0];
    if (command == 'T' || command == 'M') {
        slewOwner_.fill(kProgram);
        return;
    }
    if (command != 'P' || frame.size() < 8) return;
    const std::uint8_t axis = byteAt(frame, 2);
    if (axis != kAzimuthAxis && axis != kAltitudeAxis) return;
    int& axisOwner = slewOwner_[axis - kAzimuthAxis];
    const std::uint8_t length = byteAt(frame, 1), message = byteAt(frame, 3);
    int rate;
    if (length == kVariableRateLength &&
        (message == kVariablePositive || message == kVariableNegative)) {
        rate = byteAt(frame, 4) << 8 | byteAt(frame, 5);
        if (rate >= kFirstTrackingRate) return;
    } else if (length == kFixedRateLength &&
               (message == kFixedPositive || message == kFixedNegative)) {
        rate = byteAt(frame, 4);
    } else {
        return;
    }
    axisOwner = rate != 0 && owner != kProgram ? owner : kProgram;
}

void LineQueue::enqueue(int client, Client& state, const QByteArray& frame) {
    if (state.pending >= kMaxPendingFrames) {
        if (!state.overflowing) reports_.push_back({Report::Kind::Overflow, client});
        state.overflowing = true;
        return;
    }
    clientFrames_.push_back({client, frame});
    ++state.pending;
}

void LineQueue::own(QByteArrayView frame, Millis now) {
    expire(now);
    // Behind any of the program's frames still waiting, so its own order holds.
    programFrames_.push_back(frame.toByteArray());
    pump(now);
}

void LineQueue::fromClient(int client, QByteArrayView bytes, Millis now) {
    expire(now);
    const auto found = clients_.find(client);
    if (found != clients_.end()) {
        Client& state = found->second;
        for (char c : bytes) {
            if (state.partial.isEmpty()) {
                if (!frameKind(c)) {
                    if (!state.garbageReported) reports_.push_back({Report::Kind::Garbage, client});
                    state.garbageReported = true;
                    continue;
                }
            }
            state.partial += c;
            if (state.partial.size() == frameKind(state.partial[0])->length) {
                enqueue(client, state, state.partial);
                state.partial.clear();
                pump(now); // out at once when the line is free: it need not count as pending
            }
        }
    }
    pump(now);
}

void LineQueue::received(QByteArrayView bytes, Millis now) {
    expire(now);
    for (char c : bytes) {
        if (resyncing_) {
            quietSince_ = now;
            if (!resyncDrops_) programReplies_ += c;
        } else if (owed_.empty()) {
            programReplies_ += c; // a stray: the program's parser ignores it as before
        } else {
            Owed& head = owed_.front();
            deliver(head.owner, c);
            if (--head.remaining > 0) continue;
            // Every answer ends with "#": one that ends otherwise was cut short or grew,
            // and the count of everything after it is wrong.
            if (c == '#')
                owed_.pop_front();
            else
                resync(now);
        }
    }
    pump(now);
}

void LineQueue::tick(Millis now) {
    expire(now);
    pump(now);
}

void LineQueue::clientArrived(int client) {
    if (client <= kProgram) return;
    clients_.try_emplace(client);
    // A resync that began as a pass-through must not hand a late answer to the program
    // once a client could be its owner.
    if (resyncing_) resyncDrops_ = true;
}

bool LineQueue::clientLeft(int client, Millis now) {
    expire(now);
    clients_.erase(client);
    std::erase_if(clientFrames_, [client](const Pending& p) { return p.client == client; });
    for (Owed& o : owed_)
        if (o.owner == client) o.owner = kNobody;
    std::erase_if(clientReplies_, [client](const ClientReply& r) { return r.client == client; });
    bool mayRun = false;
    for (int& owner : slewOwner_)
        if (owner == client) {
            owner = kProgram;
            mayRun = true;
        }
    pump(now);
    return mayRun;
}

void LineQueue::closing(Millis now) {
    for (const QByteArray& frame : programFrames_)
        send(kProgram, frame, now);
    programFrames_.clear();
}

void LineQueue::lineClosed() {
    owed_.clear();
    programFrames_.clear();
    clientFrames_.clear();
    for (auto& [id, state] : clients_) {
        state.partial.clear();
        state.pending = 0;
        state.overflowing = false;
    }
    resyncing_ = false;
    clientWaitSince_.reset();
    slewOwner_.fill(kProgram);
    line_.clear();
}

int LineQueue::pendingFrames(int client) const {
    const auto found = clients_.find(client);
    return found == clients_.end() ? 0 : found->second.pending;
}

bool LineQueue::clientSlewMayRun() const {
    return std::any_of(slewOwner_.begin(), slewOwner_.end(),
                       [](int owner) { return owner != kProgram; });
}

QByteArray LineQueue::takeLine() {
    return std::exchange(line_, {});
}

QByteArray LineQueue::takeProgramReplies() {
    return std::exchange(programReplies_, {});
}

std::vector<LineQueue::ClientReply> LineQueue::takeClientReplies() {
    return std::exchange(clientReplies_, {});
}

std::vector<LineQueue::Report> LineQueue::takeReports() {
    return std::exchange(reports_, {});
}

} // namespace caelidor

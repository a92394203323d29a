#include "link/LineQueue.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace caelidor {

namespace {

using namespace passThrough;

// Variable rates at the top of the range set a tracking rate (sidereal, solar, lunar).
constexpr int kFirstTrackingRate = 0xFFFD;
// Enough of a client's stray bytes to tell another protocol from noise in the log.
constexpr qsizetype kGarbageSample = 16;

std::string_view view(const QByteArray& frame) {
    return {frame.constData(), std::size_t(frame.size())};
}

int answerLength(const QByteArray& frame) {
    return replyLength(view(frame)).value_or(0);
}

std::uint8_t byteAt(const QByteArray& frame, int i) {
    return std::uint8_t(frame[i]);
}

// A pass-through that sets a motor's rate by hand: which axis (0 azimuth, 1 altitude),
// and whether the rate moves it. The motor controller acts on the message and its rate
// whatever answer length the frame asks for, so only those bytes are read.
struct Slew {
    int axis;
    bool moving;
};

std::optional<Slew> slewOf(const QByteArray& frame) {
    if (frame.size() != 8 || frame[0] != 'P') return std::nullopt;
    const std::uint8_t device = byteAt(frame, 2);
    if (device != kAzimuthMotor && device != kAltitudeMotor) return std::nullopt;
    const std::uint8_t length = byteAt(frame, 1), message = byteAt(frame, 3);
    const int axis = device - kAzimuthMotor;
    if (length == kVariableLength &&
        (message == kVariablePositive || message == kVariableNegative)) {
        const int rate = byteAt(frame, 4) << 8 | byteAt(frame, 5);
        if (rate >= kFirstTrackingRate) return std::nullopt;
        return Slew{axis, rate != 0};
    }
    if (length == kFixedLength && (message == kFixedPositive || message == kFixedNegative))
        return Slew{axis, byteAt(frame, 4) != 0};
    return std::nullopt;
}

bool startsSlew(const QByteArray& frame) {
    const auto slew = slewOf(frame);
    return slew && slew->moving;
}

// What the client itself sends to stop that slew: the same kind of frame, rate zero.
// INDI's abort is the fixed-rate one; neither touches the tracking mode it set.
QByteArray zeroRateStop(const QByteArray& slew) {
    const bool fixed = byteAt(slew, 1) == kFixedLength;
    QByteArray stop(8, '\0');
    stop[0] = 'P';
    stop[1] = char(fixed ? kFixedLength : kVariableLength);
    stop[2] = slew[2];
    stop[3] = char(fixed ? kFixedPositive : kVariablePositive);
    return stop;
}

} // namespace

bool LineQueue::clientBusy() const {
    return std::any_of(owed_.begin(), owed_.end(),
                       [](const Owed& o) { return o.owner != kProgram; }) ||
           std::any_of(out_.begin(), out_.end(),
                       [](const Segment& s) { return s.owner != kProgram; });
}

bool LineQueue::passThrough() const {
    return clients_.empty() && !clientBusy();
}

std::optional<LineQueue::Millis> LineQueue::partialDeadline() const {
    std::optional<Millis> next;
    for (const auto& [id, state] : clients_)
        if (!state.partial.isEmpty())
            next = std::min(next.value_or(state.partialSince + kPartialFrameLimit),
                            state.partialSince + kPartialFrameLimit);
    return next;
}

std::optional<LineQueue::Millis> LineQueue::silentSlewDeadline() const {
    std::optional<Millis> next;
    for (const AxisSlew& slew : slews_) {
        const auto found = clients_.find(slew.owner);
        if (slew.stopQueued || found == clients_.end()) continue;
        const Millis due = found->second.lastHeard + kSilentSlewLimit;
        next = std::min(next.value_or(due), due);
    }
    return next;
}

std::optional<LineQueue::Millis> LineQueue::nextDeadline() const {
    std::optional<Millis> next;
    const auto consider = [&next](std::optional<Millis> due) {
        if (due && (!next || *due < *next)) next = due;
    };
    if (resyncing_) {
        consider(quietSince_ + kResyncQuiet);
    } else {
        if (!owed_.empty()) consider(owed_.front().sentAt + kReplyTimeout);
        if (clientWaitSince_) consider(*clientWaitSince_ + kReplyTimeout);
    }
    consider(partialDeadline());
    consider(silentSlewDeadline());
    return next;
}

// Time-outs, expiries and the end of a resync, in the order they fell due, without
// sending anything but stops: bytes that arrive in the same call came before anything
// the queue could send now.
void LineQueue::expire(Millis now) {
    lastNow_ = std::max(lastNow_, now);
    for (auto due = nextDeadline(); due && *due <= now; due = nextDeadline()) {
        const Millis at = *due;
        if (partialDeadline() == at) {
            for (auto& [id, state] : clients_) {
                if (state.partial.isEmpty() || state.partialSince + kPartialFrameLimit > at)
                    continue;
                reports_.push_back({Report::Kind::Partial, id, state.partial});
                state.partial.clear();
            }
        } else if (silentSlewDeadline() == at) {
            std::vector<Segment> stops;
            for (auto& [id, state] : clients_) {
                if (state.lastHeard + kSilentSlewLimit > at) continue;
                std::vector<Segment> mine = clientStops(id);
                if (mine.empty()) continue;
                reports_.push_back({Report::Kind::SilentSlew, id});
                stops.insert(stops.end(), mine.begin(), mine.end());
            }
            putAhead(std::move(stops));
        } else if (resyncing_) {
            resyncing_ = false;
        } else {
            giveUp(at);
        }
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
    if (!clientBusy()) {
        for (QByteArray& frame : programFrames_)
            out_.push_back({kProgram, std::move(frame)});
        programFrames_.clear();
    }
    if (!resyncing_ && owed_.empty() && out_.empty() && !clientFrames_.empty()) {
        Pending next = std::move(clientFrames_.front());
        clientFrames_.pop_front();
        Client& state = clients_.at(next.client);
        // One report per flood: the reader should have paused long before.
        if (--state.pending == 0) state.overflowing = false;
        out_.push_back({next.client, std::move(next.frame)});
    }
    const bool waiting = !clientFrames_.empty() && !resyncing_ && !clientBusy();
    if (!waiting)
        clientWaitSince_.reset();
    else if (!clientWaitSince_)
        clientWaitSince_ = now;
}

// Stops go behind a frame the port has begun (half a frame would swallow the stop's
// bytes) and behind stops already waiting, ahead of everything else.
void LineQueue::putAhead(std::vector<Segment> segments) {
    auto at = out_.begin();
    while (at != out_.end() && (at->written > 0 || at->urgent))
        ++at;
    for (Segment& segment : segments)
        segment.urgent = true;
    out_.insert(at, std::make_move_iterator(segments.begin()),
                std::make_move_iterator(segments.end()));
}

// A slew counts from its first byte on the line: cut short, it may still have started
// the motor. Everything else counts once whole.
void LineQueue::started(const Segment& segment) {
    if (startsSlew(segment.frame)) noteMotion(segment.owner, segment.frame);
}

void LineQueue::written(const Segment& segment, Millis now) {
    if (!startsSlew(segment.frame)) noteMotion(segment.owner, segment.frame);
    // Only the program sends while resyncing (a stop never waits); its answer is dropped
    // with the rest, and the quiet wait starts again after it.
    if (resyncing_) {
        quietSince_ = now;
        return;
    }
    if (const int length = answerLength(segment.frame); length > 0)
        owed_.push_back({segment.owner, length, now});
}

void LineQueue::deliver(const Owed& answer) {
    if (answer.owner <= kProgram) return;
    if (clientReplies_.empty() || clientReplies_.back().client != answer.owner)
        clientReplies_.push_back({answer.owner, {}});
    clientReplies_.back().bytes += answer.got;
}

// What a client may have left running. Any stop, or another slew on the axis, ends a
// client's slew there.
void LineQueue::noteMotion(int owner, const QByteArray& frame) {
    const char command = frame.isEmpty() ? '\0' : frame[0];
    if (command == 'T' || command == 'M') {
        slews_.fill({});
        return;
    }
    const auto slew = slewOf(frame);
    if (!slew) return;
    AxisSlew& axis = slews_[std::size_t(slew->axis)];
    if (slew->moving && owner > kProgram)
        axis = {owner, frame, false};
    else
        axis = {};
}

// The stops for the client's slews that may be running and have none on its way yet.
std::vector<LineQueue::Segment> LineQueue::clientStops(int client) {
    std::vector<Segment> stops;
    for (AxisSlew& slew : slews_) {
        if (slew.owner != client || slew.stopQueued) continue;
        stops.push_back({kNobody, zeroRateStop(slew.frame)});
        slew.stopQueued = true;
    }
    return stops;
}

void LineQueue::take(int client, Client& state, const QByteArray& frame) {
    const char command = frame[0];
    if (!documentedValues(view(frame))) {
        if (state.refused.insert(command).second)
            reports_.push_back({Report::Kind::Refused, client, frame});
        return;
    }
    if (state.watcher && !onlyReads(view(frame))) {
        // A pass-through is told apart by its device and message.
        const QByteArray key = frame.first(command == 'P' ? 4 : 1);
        if (state.acts.insert(key).second)
            reports_.push_back({Report::Kind::WatcherActs, client, frame});
        return;
    }
    // The hand control would read it and say nothing: its answer would be waited for
    // until given up, with the line held all that time.
    if (version_ && frameKind(command)->since > *version_) {
        if (state.unanswerable.insert(command).second)
            reports_.push_back({Report::Kind::Unanswerable, client, QByteArray(1, command)});
        return;
    }
    enqueue(client, state, frame);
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

void LineQueue::stop(QByteArrayView frame, Millis now) {
    expire(now);
    // The program's frames not yet on the line keep their place ahead of the stop: a
    // slew held back must never follow its own stop.
    std::vector<Segment> ahead;
    for (auto it = out_.begin(); it != out_.end();) {
        if (it->owner == kProgram && it->written == 0 && !it->urgent) {
            ahead.push_back(std::move(*it));
            it = out_.erase(it);
        } else {
            ++it;
        }
    }
    for (QByteArray& held : programFrames_)
        ahead.push_back({kProgram, std::move(held)});
    programFrames_.clear();
    ahead.push_back({kProgram, frame.toByteArray()});
    putAhead(std::move(ahead));
    pump(now);
}

void LineQueue::fromClient(int client, QByteArrayView bytes, Millis now) {
    expire(now);
    const auto found = clients_.find(client);
    if (found == clients_.end()) {
        pump(now);
        return;
    }
    Client& state = found->second;
    state.lastHeard = now;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (state.partial.isEmpty()) {
            // Whatever follows a byte that starts no frame cannot be cut into frames with
            // any confidence: a program speaking another protocol, or noise.
            if (!frameKind(c)) {
                reports_.push_back({Report::Kind::Garbage, client,
                                    bytes.sliced(i)
                                        .first(std::min(kGarbageSample, bytes.size() - i))
                                        .toByteArray()});
                letGo(client, now);
                return;
            }
            state.partialSince = now;
        }
        state.partial += c;
        if (state.partial.size() == frameKind(state.partial[0])->length) {
            take(client, state, std::exchange(state.partial, {}));
            pump(now); // out at once when the line is free: it need not count as pending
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
            // The program's parser takes its bytes as they come, as without a share.
            if (head.owner == kProgram)
                programReplies_ += c;
            else
                head.got += c;
            if (--head.remaining > 0) continue;
            // Every answer ends with "#": one that ends otherwise was cut short or grew,
            // and the count of everything after it is wrong.
            if (c == '#') {
                deliver(head);
                owed_.pop_front();
            } else {
                resync(now);
            }
        }
    }
    pump(now);
}

void LineQueue::tick(Millis now) {
    expire(now);
    pump(now);
}

void LineQueue::clientArrived(int client, bool watcher) {
    if (client <= kProgram) return;
    clients_.try_emplace(client).first->second.watcher = watcher;
    // A resync that began as a pass-through must not hand a late answer to the program
    // once a client could be its owner.
    if (resyncing_) resyncDrops_ = true;
}

void LineQueue::clientLeft(int client, Millis now) {
    expire(now);
    if (clients_.count(client) != 0) letGo(client, now);
    pump(now);
}

void LineQueue::letGo(int client, Millis now) {
    clients_.erase(client);
    std::erase_if(clientFrames_, [client](const Pending& p) { return p.client == client; });
    std::erase_if(out_, [client](const Segment& s) { return s.owner == client && s.written == 0; });
    // A frame the port has begun must be finished, or its rest would be made of the next
    // frame's bytes; its answer is read for nobody.
    for (Segment& segment : out_)
        if (segment.owner == client) segment.owner = kNobody;
    for (Owed& o : owed_)
        if (o.owner == client) o.owner = kNobody;
    std::erase_if(clientReplies_, [client](const ClientReply& r) { return r.client == client; });
    std::vector<Segment> stops = clientStops(client);
    if (!stops.empty()) reports_.push_back({Report::Kind::LeftSlewing, client});
    putAhead(std::move(stops));
    pump(now);
}

void LineQueue::closing(Millis now) {
    expire(now);
    std::vector<Segment> ahead;
    for (QByteArray& held : programFrames_)
        ahead.push_back({kProgram, std::move(held)});
    programFrames_.clear();
    for (const auto& [id, state] : clients_) {
        std::vector<Segment> stops = clientStops(id);
        if (!stops.empty()) reports_.push_back({Report::Kind::LeftSlewing, id});
        ahead.insert(ahead.end(), stops.begin(), stops.end());
    }
    putAhead(std::move(ahead));
}

void LineQueue::lineClosed() {
    owed_.clear();
    programFrames_.clear();
    clientFrames_.clear();
    out_.clear();
    for (auto& [id, state] : clients_) {
        state.partial.clear();
        state.pending = 0;
        state.overflowing = false;
    }
    resyncing_ = false;
    clientWaitSince_.reset();
    slews_.fill({});
}

QByteArray LineQueue::unwritten() const {
    QByteArray bytes;
    for (const Segment& segment : out_)
        bytes += QByteArrayView(segment.frame).sliced(segment.written);
    return bytes;
}

void LineQueue::wrote(qsizetype count, Millis now) {
    lastNow_ = std::max(lastNow_, now);
    while (count > 0 && !out_.empty()) {
        Segment& front = out_.front();
        const qsizetype taken = std::min(count, front.frame.size() - front.written);
        if (front.written == 0) started(front);
        front.written += taken;
        count -= taken;
        if (front.written < front.frame.size()) break;
        const Segment done = std::move(front);
        out_.pop_front();
        written(done, now);
    }
    pump(now);
}

QByteArray LineQueue::takeLine() {
    QByteArray taken;
    for (QByteArray bytes = unwritten(); !bytes.isEmpty(); bytes = unwritten()) {
        wrote(bytes.size(), lastNow_);
        taken += bytes;
    }
    return taken;
}

int LineQueue::pendingFrames(int client) const {
    const auto found = clients_.find(client);
    return found == clients_.end() ? 0 : found->second.pending;
}

bool LineQueue::holds(QByteArrayView frame) const {
    return std::any_of(programFrames_.begin(), programFrames_.end(),
                       [frame](const QByteArray& held) { return held == frame; });
}

bool LineQueue::clientSlewMayRun() const {
    return std::any_of(slews_.begin(), slews_.end(),
                       [](const AxisSlew& slew) { return slew.owner > kProgram; });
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

#include "link/LineQueue.h"
#include "link/Checks.h"

#include <QtGlobal>

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>

namespace caelidor {

namespace {

using Kind = line::Report::Kind;

std::optional<FrameEffect> effectOf(const QByteArray& frame) {
    return frameEffect(std::string_view(frame.constData(), std::size_t(frame.size())));
}

bool startsMotion(const std::optional<FrameEffect>& effect) {
    return effect &&
           (effect->what == MountEffect::StartsSlew || effect->what == MountEffect::MovesMotor);
}

} // namespace

void LineQueue::check() const {
#ifdef CAELIDOR_CHECKS
    // Only the front segment may be partly written, and urgent ones come first after it.
    bool notUrgentSeen = false;
    for (std::size_t i = 0; i < out_.size(); ++i) {
        CAELIDOR_CHECK(i == 0 || out_[i].written == 0);
        CAELIDOR_CHECK(out_[i].written < out_[i].frame.size());
        if (out_[i].written > 0) continue;
        if (!out_[i].urgent) notUrgentSeen = true;
        CAELIDOR_CHECK(!(out_[i].urgent && notUrgentSeen));
    }
    // Nothing of a departed client waits to go out.
    for (const Segment& s : out_)
        CAELIDOR_CHECK(!s.owner.isClient() || clients_.count(s.owner.id()) != 0);
#endif
}

bool LineQueue::clientBusy() const {
    return ledger_.clientOwed() ||
           std::any_of(out_.begin(), out_.end(), [](const Segment& s) { return !s.owner.isProgram(); });
}

// Only clients' stops are owed or waiting, and no answer of Caelidor's held frames can
// begin with "#": were a stop ignored, their first byte in its place tells it (and were
// one of them ignored, a later stop's "#" in its place).
bool LineQueue::onlyStopsAhead() const {
    const auto isStop = [](const QByteArray& frame) {
        return stopKind(std::string_view(frame.constData(), std::size_t(frame.size()))) >= 0;
    };
    return ledger_.othersOweOnlyStops(kProgram) &&
           std::all_of(out_.begin(), out_.end(),
                       [&](const Segment& s) { return s.owner.isProgram() || isStop(s.frame); }) &&
           scheduler_.allOwn([](const QByteArray& frame) { return !AnswerLedger::mayBeginWithHash(frame); });
}

// Frames whose last byte has left the line by now are off it.
void LineQueue::leave(Millis now) {
    while (!inFlight_.empty() && inFlight_.front().leavesAt <= now)
        inFlight_.pop_front();
}

// One frame and one stop at most on their way: a stop waits behind at most one frame.
bool LineQueue::mayHand(const Segment& segment, int& frames, int& stops) const {
    if (rate_ <= 0 || passThrough()) return true;
    int& count = segment.urgent ? stops : frames;
    if (count > 0) return false;
    ++count;
    return true;
}

// When the line is free for a frame waiting behind the pace.
std::optional<LineQueue::Millis> LineQueue::lineDeadline() const {
    if (out_.empty() || inFlight_.empty() || out_.front().written > 0) return std::nullopt;
    return inFlight_.front().leavesAt;
}

QByteArray LineQueue::writable(Millis now) {
    leave(now);
    int frames = 0;
    int stops = 0;
    for (const InFlight& f : inFlight_)
        ++(f.urgent ? stops : frames);
    QByteArray bytes;
    for (const Segment& segment : out_) {
        // A frame begun is always finished: its rest must follow.
        if (segment.written == 0 && !mayHand(segment, frames, stops)) break;
        if (segment.written > 0) ++(segment.urgent ? stops : frames);
        bytes += QByteArrayView(segment.frame).sliced(segment.written);
    }
    return bytes;
}

bool LineQueue::passThrough() const {
    return clients_.empty() && !clientBusy() && !ledger_.othersInDoubt();
}

std::optional<LineQueue::Millis> LineQueue::silentSlewDeadline() const {
    std::optional<Millis> next;
    for (const AxisMotion& axis : motion_) {
        const auto found = clients_.find(axis.owner.id());
        if (axis.stopQueued || found == clients_.end()) continue;
        const Millis due = found->second.lastHeard + kSilentSlewLimit;
        next = std::min(next.value_or(due), due);
    }
    return next;
}

std::optional<LineQueue::Millis> LineQueue::dueDeadline() const {
    std::optional<Millis> next;
    for (const auto due : {validator_.deadline(), ledger_.deadline(), silentSlewDeadline()})
        if (due && (!next || *due < *next)) next = due;
    return next;
}

std::optional<LineQueue::Millis> LineQueue::nextDeadline() const {
    std::optional<Millis> next = dueDeadline();
    if (const auto free = lineDeadline(); free && (!next || *free < *next)) next = free;
    return next;
}

void LineQueue::settle(AnswerLedger::Out& out) {
    programReplies_ += out.program;
    clientReplies_.insert(clientReplies_.end(), out.clients.begin(), out.clients.end());
    reports_.insert(reports_.end(), out.reports.begin(), out.reports.end());
    out = {};
}

// Time-outs and expiries in the order they fell due, sending nothing but stops: bytes
// that arrive in the same call came before anything the queue could send now.
void LineQueue::expire(Millis now) {
    lastNow_ = std::max(lastNow_, now);
    leave(now);
    for (auto due = dueDeadline(); due && *due <= now; due = dueDeadline()) {
        const Millis at = *due;
        if (validator_.deadline() == at) {
            validator_.expire(at, reports_);
        } else if (silentSlewDeadline() == at) {
            std::vector<Segment> stops;
            for (auto& [id, state] : clients_) {
                if (state.lastHeard + kSilentSlewLimit > at) continue;
                std::vector<Segment> mine = clientStops(id);
                if (mine.empty()) continue;
                reports_.push_back({Kind::SilentSlew, id});
                stops.insert(stops.end(), mine.begin(), mine.end());
            }
            putAhead(std::move(stops));
        } else {
            AnswerLedger::Out out;
            ledger_.expire(at, out);
            settle(out);
        }
    }
}

void LineQueue::pump(Millis now) {
    // A stop at the head of its client's frames waits for nothing. Its client's frames
    // already taken for the line go ahead with it, in their order: a stop never
    // overtakes its own client's frames (a slew must never follow its own stop).
    std::vector<Segment> stops;
    for (LineScheduler::Frame& frame : scheduler_.takeStops()) {
        for (auto it = out_.begin(); it != out_.end();) {
            if (it->owner == frame.owner && it->written == 0 && !it->urgent) {
                stops.push_back(std::move(*it));
                it = out_.erase(it);
            } else {
                ++it;
            }
        }
        stops.push_back({frame.owner, std::move(frame.bytes), 0, false, frame.answers});
    }
    putAhead(std::move(stops));
    // A declined frame owes nothing to the line: answered as soon as its client's earlier
    // frames are.
    for (LineScheduler::Frame& frame : scheduler_.takeDeclined([this](int client) {
             return !ledger_.owesTo(client) &&
                    std::none_of(out_.begin(), out_.end(), [client](const Segment& s) { return s.owner == client; });
         }))
        clientReplies_.push_back({frame.owner, std::move(frame.given)});
    const bool alone = passThrough();
    if (!alone && ledger_.wantsEcho() &&
        std::none_of(out_.begin(), out_.end(), [](const Segment& s) { return s.owner.isEcho(); }))
        if (auto echo = ledger_.echo(now)) putEcho(std::move(*echo));
    const bool inStep = ledger_.inStep();
    if (alone || (inStep && (!clientBusy() || onlyStopsAhead())))
        for (QByteArray& frame : scheduler_.takeOwn())
            out_.push_back({kProgram, std::move(frame)});
    // A declined frame's turn: its answer now, the line still free for the next frame.
    while (inStep && !ledger_.owes() && out_.empty()) {
        auto next = scheduler_.nextClientFrame();
        if (!next) break;
        if (!next->given.isEmpty()) {
            clientReplies_.push_back({next->owner, std::move(next->given)});
            continue;
        }
        out_.push_back({next->owner, std::move(next->bytes), 0, false, next->answers});
        break;
    }
    const bool waiting = scheduler_.clientWaiting() && inStep && !clientBusy();
    ledger_.clientWaiting(waiting, now);
    check();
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

// The echo goes behind the stops, ahead of every other frame: those may be answered only
// once the line is in step.
void LineQueue::putEcho(QByteArray frame) {
    auto at = out_.begin();
    while (at != out_.end() && (at->written > 0 || at->urgent))
        ++at;
    out_.insert(at, Segment{line::kEcho, std::move(frame)});
}

// A motion counts from its first byte on the line: cut short, it may still have started
// the motor. Everything else counts once whole.
void LineQueue::started(const Segment& segment) {
    if (startsMotion(effectOf(segment.frame))) noteMotion(segment.owner, segment.frame);
}

void LineQueue::written(const Segment& segment, Millis now) {
    if (!startsMotion(effectOf(segment.frame))) noteMotion(segment.owner, segment.frame);
    ledger_.written(segment.owner, segment.frame, now, segment.answers);
}

// What a client may have left running, from what the frame does to the mount.
void LineQueue::noteMotion(line::Owner owner, const QByteArray& frame) {
    const auto effect = effectOf(frame);
    if (!effect) return;
    switch (effect->what) {
    case MountEffect::StartsSlew:
    case MountEffect::MovesMotor: {
        AxisMotion& axis = motion_[std::size_t(effect->axis)];
        // Caelidor's own slew replaces a client's; the window keeps its own record.
        axis = owner.isClient() ? AxisMotion{owner, *effect, false} : AxisMotion{};
        break;
    }
    case MountEffect::EndsSlew:
        clientStopUnanswered_ = clientStopUnanswered_ || motion_[std::size_t(effect->axis)].owner.isClient();
        motion_[std::size_t(effect->axis)] = {};
        break;
    case MountEffect::EndsSlews:
        clientStopUnanswered_ = clientStopUnanswered_ || clientSlewMayRun();
        motion_.fill({});
        break;
    case MountEffect::StartsGoto:
        clientStopUnanswered_ = clientStopUnanswered_ || clientSlewMayRun();
        motion_.fill({});
        gotoOwner_ = owner;
        break;
    case MountEffect::CancelsGoto:
        gotoOwner_ = kProgram;
        break;
    case MountEffect::Reads:
    case MountEffect::Sets:
        break;
    }
}

// The stops for the client's motions that may be running and have none on its way yet.
std::vector<LineQueue::Segment> LineQueue::clientStops(int client) {
    std::vector<Segment> stops;
    for (AxisMotion& axis : motion_) {
        if (axis.owner != client || axis.stopQueued) continue;
        const std::string stop = stopFrame(axis.started);
        stops.push_back({line::kNobody, QByteArray(stop.data(), qsizetype(stop.size()))});
        axis.stopQueued = true;
    }
    return stops;
}

void LineQueue::own(QByteArrayView frame, Millis now) {
    expire(now);
    scheduler_.own(frame.toByteArray());
    pump(now);
}

// The program's frames not begun, in its order: those taken for the line, then those
// held.
std::vector<LineQueue::Segment> LineQueue::programNotBegun() {
    std::vector<Segment> frames;
    for (auto it = out_.begin(); it != out_.end();) {
        if (it->owner.isProgram() && it->written == 0 && !it->urgent) {
            frames.push_back(std::move(*it));
            it = out_.erase(it);
        } else {
            ++it;
        }
    }
    for (QByteArray& held : scheduler_.takeOwn())
        frames.push_back({kProgram, std::move(held)});
    return frames;
}

void LineQueue::stop(QByteArrayView frame, Millis now) {
    expire(now);
    // The program's frames not yet on the line keep their place ahead of the stop: a
    // slew held back must never follow its own stop.
    std::vector<Segment> ahead = programNotBegun();
    ahead.push_back({kProgram, frame.toByteArray()});
    // Ahead of the clients' stops too (the user's stop waits behind at most the frame the
    // port has begun), behind the program's own stops still waiting.
    auto at = out_.begin();
    while (at != out_.end() && at->written > 0)
        ++at;
    for (auto it = at; it != out_.end() && it->urgent; ++it)
        if (it->owner.isProgram()) at = std::next(it);
    for (Segment& segment : ahead)
        segment.urgent = true;
    out_.insert(at, std::make_move_iterator(ahead.begin()), std::make_move_iterator(ahead.end()));
    pump(now);
}

void LineQueue::fromClient(int client, QByteArrayView bytes, Millis now) {
    expire(now);
    const auto found = clients_.find(client);
    if (found == clients_.end()) {
        pump(now);
        return;
    }
    found->second.lastHeard = now;
    const FrameValidator::Cut cut = validator_.take(client, bytes, now, reports_);
    for (const QByteArray& frame : cut.frames) {
        if (!acceptClientFrame(client, frame)) {
            // Dropping its frames could drop its stop: it goes as if it had left.
            reports_.push_back({Kind::Overflow, client});
            letGo(client);
            pump(now);
            return;
        }
        pump(now); // out at once when the line is free: it need not count as pending
    }
    if (cut.garbage) letGo(client);
    pump(now);
}

// A released stop of this kind among the client's stops not begun that follow its last
// other frame: taken off the line, its answers counted.
bool LineQueue::takeReleasedStop(int client, int kind, int& answers) {
    for (auto it = out_.end(); it != out_.begin();) {
        --it;
        if (it->owner != client) continue;
        const int itsKind = stopKind(std::string_view(it->frame.constData(), std::size_t(it->frame.size())));
        if (it->written > 0 || itsKind < 0) return false;
        if (itsKind != kind) continue;
        answers = it->answers;
        out_.erase(it);
        return true;
    }
    return false;
}

// A stop replaces the waiting one of its kind; false when the client is past a bound.
bool LineQueue::acceptClientFrame(int client, const QByteArray& frame) {
    const std::string_view view(frame.constData(), std::size_t(frame.size()));
    const int kind = stopKind(view);
    const auto effect = frameEffect(view);
    const bool acts = effect && (effect->what == MountEffect::StartsSlew ||
                                 effect->what == MountEffect::StartsGoto ||
                                 effect->what == MountEffect::MovesMotor ||
                                 effect->what == MountEffect::EndsSlew ||
                                 effect->what == MountEffect::EndsSlews ||
                                 effect->what == MountEffect::CancelsGoto);
    if (acts && gate_) {
        line::Verdict verdict = gate_(client, frame);
        if (verdict.declined) {
            reports_.push_back({Kind::Declined, client, frame, std::move(verdict.why)});
            // As the hand control answers it: every such frame's answer is "#".
            const int length = replyLength(view).value_or(1);
            return scheduler_.declined(client, frame, QByteArray(length - 1, '\0') + '#');
        }
    }
    if (kind < 0) return scheduler_.client(client, frame, false);
    if (scheduler_.pending(client) > 0) {
        if (const int answers = scheduler_.merge(client, frame, kind))
            return answers <= kMaxStopAnswers;
        return scheduler_.client(client, frame, true);
    }
    int answers = 0;
    if (takeReleasedStop(client, kind, answers) && answers + 1 > kMaxStopAnswers) return false;
    return scheduler_.client(client, frame, true, answers + 1);
}

void LineQueue::received(QByteArrayView bytes, Millis now) {
    expire(now);
    AnswerLedger::Out out;
    ledger_.received(bytes, passThrough(), out);
    settle(out);
    // Every answer counted, in step: the stops that ended clients' slews reached the hand
    // control.
    if (ledger_.inStep() && !ledger_.owes()) clientStopUnanswered_ = false;
    pump(now);
}

void LineQueue::tick(Millis now) {
    expire(now);
    pump(now);
}

void LineQueue::clientArrived(int client, bool watcher) {
    if (client <= kProgram) return;
    clients_.try_emplace(client);
    validator_.arrived(client, watcher);
}

void LineQueue::clientLeft(int client, Millis now) {
    expire(now);
    if (clients_.count(client) != 0) letGo(client);
    pump(now);
}

void LineQueue::letGo(int client) {
    clients_.erase(client);
    validator_.left(client);
    scheduler_.forget(client);
    std::erase_if(out_, [client](const Segment& s) { return s.owner == client && s.written == 0; });
    // A frame the port has begun must be finished, or its rest would be made of the next
    // frame's bytes; its answer is read for nobody.
    for (Segment& segment : out_)
        if (segment.owner == client) segment.owner = line::kNobody;
    ledger_.forget(client);
    std::erase_if(clientReplies_, [client](const ClientReply& r) { return r.client == client; });
    std::vector<Segment> stops = clientStops(client);
    if (!stops.empty()) reports_.push_back({Kind::LeftSlewing, client});
    putAhead(std::move(stops));
    if (gotoOwner_ == client) {
        reports_.push_back({Kind::LeftGoing, client});
        gotoOwner_ = kProgram;
    }
}

void LineQueue::closing(Millis now) {
    expire(now);
    std::vector<Segment> ahead = programNotBegun();
    // Every client whose motion may run, a departed one whose stop may not have left too.
    std::set<int> owners;
    for (const AxisMotion& axis : motion_)
        if (axis.owner.isClient()) owners.insert(axis.owner.id());
    for (const int id : owners) {
        std::vector<Segment> stops = clientStops(id);
        if (!stops.empty()) reports_.push_back({Kind::LeftSlewing, id});
        ahead.insert(ahead.end(), stops.begin(), stops.end());
    }
    putAhead(std::move(ahead));
}

void LineQueue::lineClosed() {
    ledger_.lineClosed();
    scheduler_.clear();
    validator_.lineClosed();
    out_.clear();
    inFlight_.clear();
    lineFreeAtUs_ = 0;
    motion_.fill({});
    clientStopUnanswered_ = false;
    gotoOwner_ = kProgram;
}

QByteArray LineQueue::unwritten() const {
    QByteArray bytes;
    for (const Segment& segment : out_)
        bytes += QByteArrayView(segment.frame).sliced(segment.written);
    return bytes;
}

std::vector<int> LineQueue::unwrittenOwners() const {
    std::vector<int> owners;
    for (const Segment& segment : out_)
        owners.insert(owners.end(), std::size_t(segment.frame.size() - segment.written),
                      segment.owner.id());
    return owners;
}

void LineQueue::wrote(qsizetype count, Millis now) {
    lastNow_ = std::max(lastNow_, now);
    while (count > 0 && !out_.empty()) {
        Segment& front = out_.front();
        const qsizetype taken = std::min(count, front.frame.size() - front.written);
        if (front.written == 0) started(front);
        front.written += taken;
        count -= taken;
        // Each byte leaves behind those handed before it, at the line's speed.
        Millis leftAt = now;
        if (rate_ > 0) {
            lineFreeAtUs_ = std::max(lineFreeAtUs_, std::int64_t(now) * 1000) +
                            std::int64_t(taken) * 1000000 / rate_;
            leftAt = Millis((lineFreeAtUs_ + 999) / 1000);
        }
        if (front.written < front.frame.size()) break;
        const Segment done = std::move(front);
        out_.pop_front();
        if (leftAt > now) inFlight_.push_back({leftAt, done.urgent});
        written(done, leftAt);
    }
    pump(now);
}

void LineQueue::wroteUnknown(Millis now) {
    lastNow_ = std::max(lastNow_, now);
    for (const Segment& segment : out_) {
        // A motion begun may run; a stop that may not have left ends nothing, and the
        // motions it was to end get theirs again when due.
        if (segment.written == 0) started(segment);
        const auto effect = effectOf(segment.frame);
        if (segment.owner == line::kNobody && effect && effect->what == MountEffect::EndsSlew)
            motion_[std::size_t(effect->axis)].stopQueued = false;
        ledger_.unknown(segment.owner, segment.frame);
    }
    out_.clear();
    ledger_.unknown(kProgram, {});
    // Unknown is not stopped: a departed client's stop lost so is owed again at once, until
    // a write known to have left carries it (an attached client's comes when it falls silent).
    std::vector<Segment> again;
    for (AxisMotion& axis : motion_) {
        if (!axis.owner.isClient() || clients_.count(axis.owner.id()) != 0 || axis.stopQueued) continue;
        const std::string stop = stopFrame(axis.started);
        again.push_back({line::kNobody, QByteArray(stop.data(), qsizetype(stop.size()))});
        axis.stopQueued = true;
    }
    putAhead(std::move(again));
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

bool LineQueue::clientSlewMayRun() const {
    return std::any_of(motion_.begin(), motion_.end(),
                       [](const AxisMotion& axis) { return axis.owner.isClient(); });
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

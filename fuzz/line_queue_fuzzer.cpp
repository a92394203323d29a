// The shared line's queue between Caelidor, several clients (watchers among them) and a
// model of the hand control: the fuzzer chooses what each program sends and when, when
// the port takes bytes (all, part, or a write that fails), and for each frame the hand
// control reads whether it answers and after how long (at once, late, after the give-up,
// or never). Time runs as a driver runs it: the queue's deadlines are met, the hand
// control's bytes arrive when it sends them. Checked whatever happens:
// - no program (Caelidor included) ever receives a byte that the hand control sent
//   before that program's frame left or after its answer ended: every byte the hand
//   control sends is tagged with the frame it answers, and what each program receives
//   must be, in order, bytes tagged as answers to its own frames;
// - the line carries only whole frames with documented values; a client's frames are
//   the frames it sent, in its order, none begun after it left; a watcher's only read;
//   Caelidor's are its own in its order; a stop sent for a departed client is a stop;
//   the queue's echo is `K` and a byte no `K`'s answer still to come carries;
// - no answer reaches a client that is not attached; pending frames stay bounded; the
//   queue's deadline always moves on (no busy loop);
// - a queue that never had a client passes every byte to Caelidor unchanged.
// The hand control answers in the order it read, each answer whole and ending with "#":
// a line that cuts answers short cannot be counted by anyone.
#include "link/FrameTable.h"
#include "link/LineQueue.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

using caelidor::LineQueue;
using caelidor::Version;
using Millis = LineQueue::Millis;

namespace {

constexpr int kSlots = 4;           // clients attached at once, at most
constexpr int kNobody = -1;         // a stop sent for a departed client
constexpr int kEcho = -2;           // the queue's own echo
constexpr int kMaxSteps = 100000;   // queue calls in one advance of time: more is a busy loop

// FUZZ_TRACE=1 prints each step, to read a crash's input.
const bool trace = std::getenv("FUZZ_TRACE") != nullptr;

// What was on the line last, for the message.
QByteArray lastFrame;
int lastOwner = 0;

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s (last frame on the line: %s, owner %d)\n", what,
                     lastFrame.toHex(' ').constData(), lastOwner);
        std::abort();
    }
}

std::string_view view(const QByteArray& frame) {
    return {frame.constData(), std::size_t(frame.size())};
}

QByteArray bytes(const char* data, int size) {
    return QByteArray(data, size);
}

// Frames Caelidor itself writes, and its stops.
const QByteArray kOwnFrames[] = {"Z",
                                 "E",
                                 "V",
                                 "B1234,5678",
                                 "R0000,FFFF",
                                 bytes("P\x03\x11\x06\x00\x3C\x00\x00", 8),
                                 bytes("P\x03\x10\x07\x0F\x00\x00\x00", 8)};
const QByteArray kStops[] = {bytes("T\x01", 2), bytes("T\x00", 2)};
// What clients send: reads, slews of both kinds and their zero rates, GOTOs and their
// cancel, settings, tracking modes, a motor's version through the pass-through.
const QByteArray kClientFrames[] = {"e",
                                    "z",
                                    "E",
                                    "Z",
                                    "L",
                                    "J",
                                    "V",
                                    "w",
                                    "t",
                                    "m",
                                    "h",
                                    "p",
                                    "M",
                                    "B0000,2000",
                                    "R1234,ABCD",
                                    "r12345678,9ABCDEF0",
                                    "S1234,5678",
                                    bytes("T\x02", 2),
                                    bytes("T\x00", 2),
                                    bytes("P\x02\x10\x24\x09\x00\x00\x00", 8),
                                    bytes("P\x02\x11\x25\x04\x00\x00\x00", 8),
                                    bytes("P\x02\x10\x24\x00\x00\x00\x00", 8),
                                    bytes("P\x02\x11\x24\x00\x00\x00\x00", 8),
                                    bytes("P\x03\x10\x06\x01\x00\x00\x00", 8),
                                    bytes("P\x03\x11\x07\x00\x40\x00\x00", 8),
                                    bytes("P\x03\x10\x06\x00\x00\x00\x00", 8),
                                    bytes("P\x03\x11\x06\x00\x00\x00\x00", 8),
                                    bytes("P\x01\x10\xFE\x00\x00\x00\x02", 8)};
const std::optional<Version> kVersions[] = {std::nullopt, Version{1, 2}, Version{1, 6},
                                            Version{4, 21}, Version{5, 28}};

// One byte the hand control sent, with the frame it answers.
struct Tagged {
    char byte;
    int owner;
};

// The hand control: reads the line, frame by frame, and answers each in the order read,
// after a delay the fuzzer picks, or never.
class HandControl {
public:
    explicit HandControl(FuzzedDataProvider& in) : in_(in) {}

    // The port took these bytes at now; owners as the queue says.
    template <class Check>
    void read(const QByteArray& line, const std::vector<int>& owners, Millis now, Check&& check) {
        for (qsizetype i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (frame_.isEmpty()) {
                require(caelidor::frameKind(c).has_value(), "a byte that starts no frame went on the line");
                owner_ = owners[std::size_t(i)];
            }
            frame_ += c;
            if (frame_.size() < caelidor::frameKind(frame_[0])->length) continue;
            require(caelidor::documentedValues(view(frame_)),
                    "a frame with undocumented values went on the line");
            // Finished for nobody: begun before its client left.
            check(frame_, owner_, owners[std::size_t(i)] == kNobody);
            answer(std::exchange(frame_, {}), owner_, now);
        }
    }
    // The port closed: its half-read frame and every answer not yet sent are gone.
    void lineClosed() {
        frame_.clear();
        work_.clear();
        ignored_.clear();
        busyUntil_ = 0;
    }
    // Bytes still to come of the frame it has begun to read.
    qsizetype missing() const {
        return frame_.isEmpty() ? 0 : caelidor::frameKind(frame_[0])->length - frame_.size();
    }
    // Silent until then (switched off, a loose cable): what it reads meanwhile is lost.
    void silence(Millis until) { silentUntil_ = until; }
    // An answer to a `K` with this byte may still come.
    bool carries(char b) const {
        for (const Answer& a : work_)
            if (a.echoed == b) return true;
        for (const Ignored& it : ignored_)
            if (it.frame[0] == 'K' && it.frame[1] == b) return true;
        return false;
    }
    std::optional<Millis> next() const {
        if (work_.empty()) return std::nullopt;
        return work_.front().at;
    }
    // What it sends at now.
    std::vector<Tagged> send(Millis now) {
        std::vector<Tagged> out;
        while (!work_.empty() && work_.front().at <= now) {
            out.insert(out.end(), work_.front().bytes.begin(), work_.front().bytes.end());
            work_.pop_front();
        }
        return out;
    }

private:
    struct Answer {
        Millis at;
        std::vector<Tagged> bytes;
        std::optional<char> echoed = {}; // a `K`'s byte
    };
private:
    void answer(const QByteArray& frame, int owner, Millis now) {
        if (now < silentUntil_) {
            ignored_.clear();
            return;
        }
        // A stop, and Caelidor's frames with it, go ahead of whatever answer is owed.
        // Were a frame before it never answered, its answer would read as that frame's,
        // and nothing on the line could tell: a frame ignored that another follows
        // before its give-up is answered after all, late, in its turn.
        for (const Ignored& it : ignored_)
            if (now < it.at + LineQueue::kReplyTimeout) reply(it.frame, it.owner, now);
        ignored_.clear();
        // Mostly at once or soon; now and then late (after the queue gave it up) or never.
        Millis delay = 0;
        switch (in_.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
            ignored_.push_back({frame, owner, now}); // never, it seems: it ignores the frame
            return;
        case 1:
            delay = in_.ConsumeIntegralInRange<Millis>(2000, 8000);
            break;
        default:
            delay = in_.ConsumeIntegralInRange<Millis>(0, 400);
            break;
        }
        reply(frame, owner, now + delay);
    }
    void reply(const QByteArray& frame, int owner, Millis when) {
        const int length = caelidor::replyLength(view(frame)).value_or(0);
        std::vector<Tagged> reply;
        for (int k = 0; k + 1 < length; ++k) {
            // An echo sends its byte back; any other answer's bytes say whose it is, in a
            // range of their own below every byte an echo may use.
            const char c = frame[0] == 'K' ? frame[1] : char(0x40 + 8 * rangeOf(owner) + (serial_ + k) % 8);
            reply.push_back({c, owner});
        }
        ++serial_;
        if (length > 0) reply.push_back({'#', owner});
        const Millis at = std::max(when, busyUntil_);
        busyUntil_ = at + length; // a byte a millisecond at 9600 baud
        // Sent in one go or cut in two, the second part a little later.
        const std::size_t cut = in_.ConsumeIntegralInRange<std::size_t>(0, reply.size());
        std::optional<char> echoed;
        if (frame[0] == 'K') echoed = frame[1];
        if (cut == 0 || cut == reply.size()) {
            work_.push_back({at, std::move(reply), echoed});
        } else {
            work_.push_back({at, {reply.begin(), reply.begin() + qsizetype(cut)}, echoed});
            work_.push_back({at + in_.ConsumeIntegralInRange<Millis>(1, 50),
                             {reply.begin() + qsizetype(cut), reply.end()}, echoed});
        }
        busyUntil_ = std::max(busyUntil_, work_.back().at);
    }
    static int rangeOf(int owner) {
        return owner == LineQueue::kProgram ? 0 : owner < 0 ? 7 : 1 + (owner - 1) % 6;
    }

    FuzzedDataProvider& in_;
    QByteArray frame_;
    int owner_ = 0;
    struct Ignored {
        QByteArray frame;
        int owner;
        Millis at;
    };
    std::deque<Answer> work_;
    std::vector<Ignored> ignored_;
    Millis busyUntil_ = 0;
    Millis silentUntil_ = 0;
    int serial_ = 0;
};

// How the queue must cut one client's bytes: a frame starts only with a byte that starts
// one, and a frame not finished within kPartialFrameLimit is forgotten.
struct ClientModel {
    bool attached = false;
    bool watcher = false;
    QByteArray partial;
    Millis since = 0;
    std::deque<QByteArray> sent; // whole frames it sent, not yet seen on the line
    std::size_t next = 0;        // where the subsequence of the line's frames has got to
    std::size_t heard = 0;       // the same for the bytes it received
    bool garbage = false;        // it sent a byte that starts no frame
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    LineQueue queue;
    HandControl hand(in);
    Millis now = 0;
    // Every byte the hand control sent on this connection, in order, and every one since
    // the queue was made (checked against what Caelidor got when nobody ever shared).
    std::vector<Tagged> sentByHand;
    QByteArray allSent, allToProgram;
    std::map<int, ClientModel> clients; // by id; an id is never used twice, as the server's
    int seats[kSlots] = {};            // the id in each slot, 0 for none
    int nextId = 1;
    bool everShared = false;
    std::deque<QByteArray> ownSent;
    std::size_t programHeard = 0;

    const auto heard = [&](std::size_t& at, int owner, const QByteArray& got, const char* what) {
        for (const char c : got) {
            const std::size_t from = at;
            while (at < sentByHand.size() && !(sentByHand[at].owner == owner && sentByHand[at].byte == c))
                ++at;
            // A client's stops of one kind merged into one: that stop's "#" answers them all.
            if (at == sentByHand.size() && owner != LineQueue::kProgram && c == '#' && from > 0 &&
                sentByHand[from - 1].owner == owner && sentByHand[from - 1].byte == '#') {
                at = from;
                continue;
            }
            require(at < sentByHand.size(), what);
            ++at;
        }
    };
    // A frame the line carries is the next of its owner's, as sent (refused ones skipped).
    const auto onLine = [&](const QByteArray& frame, int owner, bool finishedForNobody) {
        lastFrame = frame;
        lastOwner = owner;
        const auto effect = caelidor::frameEffect(view(frame));
        if (owner == kEcho) {
            require(frame[0] == 'K', "the queue's echo is not a `K`");
            require(frame[1] != '#' && !hand.carries(frame[1]),
                    "an echo with a byte an answer still to come carries");
            return;
        }
        if (owner == kNobody) {
            // A stop sent for a client, or the rest of a departed client's frame, which is
            // owned by that client from its first byte.
            require(effect && effect->what == caelidor::MountEffect::EndsSlew,
                    "a frame for nobody that is not a stop");
            return;
        }
        std::deque<QByteArray>& sent = owner == LineQueue::kProgram ? ownSent : clients[owner].sent;
        if (owner != LineQueue::kProgram) {
            require(clients[owner].attached || finishedForNobody,
                    "a frame of a client that had left went on the line");
            require(!clients[owner].watcher || caelidor::onlyReads(view(frame)),
                    "a watcher's frame that acts went on the line");
        }
        while (!sent.empty() && sent.front() != frame)
            sent.pop_front();
        require(!sent.empty(), "a frame on the line that its owner did not send (or not then)");
        sent.pop_front();
    };
    // The port takes count bytes of what waits (unknown: it fails, having sent whole
    // frames of it, count bytes in all).
    const auto write = [&](qsizetype count, bool unknown) {
        const QByteArray line = queue.unwritten();
        const std::vector<int> owners = queue.unwrittenOwners();
        require(std::size_t(line.size()) == owners.size(), "an owner for every byte on its way");
        if (unknown) {
            // The frame begun and whole frames after it: a hand control fed half a frame
            // is out of step for anyone, and no queue can know it.
            qsizetype whole = std::min(hand.missing(), line.size());
            count = std::max(count, whole);
            for (qsizetype at = whole; at < line.size();) {
                const qsizetype end = at + caelidor::frameKind(line[at])->length;
                if (end > count) break;
                whole = at = end;
            }
            hand.read(line.first(whole), owners, now, onLine);
            queue.wroteUnknown(now);
            return;
        }
        if (trace) std::fprintf(stderr, "  %lld: line %s\n", (long long)now, line.first(count).toHex(' ').constData());
        hand.read(line.first(count), owners, now, onLine);
        queue.wrote(count, now);
    };
    const auto depart = [&](int id) {
        ClientModel& model = clients[id];
        model.attached = false;
        for (int& slot : seats)
            if (slot == id) slot = 0;
    };
    const auto collect = [&] {
        const QByteArray program = queue.takeProgramReplies();
        allToProgram += program;
        heard(programHeard, LineQueue::kProgram, program,
              "Caelidor got a byte that answers no frame of its own");
        for (const LineQueue::ClientReply& reply : queue.takeClientReplies()) {
            if (trace) std::fprintf(stderr, "  to client %d: %s\n", reply.client, reply.bytes.toHex(' ').constData());
            require(clients[reply.client].attached, "an answer went to a client not attached");
            heard(clients[reply.client].heard, reply.client, reply.bytes,
                  "a client got a byte that answers no frame of its own");
        }
        for (const LineQueue::Report& report : queue.takeReports()) {
            if (report.kind == LineQueue::Report::Kind::Garbage)
                require(clients[report.owner].garbage, "a client let go for bytes that started frames");
            if (report.kind == LineQueue::Report::Kind::Garbage ||
                report.kind == LineQueue::Report::Kind::Overflow)
                depart(report.owner);
        }
        for (const auto& [id, model] : clients)
            require(queue.pendingFrames(id) <= LineQueue::kMaxPendingFrames,
                    "a client's pending frames passed the bound");
    };
    // As a driver: the port mostly takes everything at once.
    const auto port = [&] {
        if (queue.hasUnwritten() && in.ConsumeIntegralInRange<int>(0, 15) != 0)
            write(queue.unwritten().size(), false);
        collect();
    };
    // Time runs to target: the hand control's bytes arrive when sent, the queue's timer
    // fires when due.
    const auto advance = [&](Millis target) {
        for (int steps = 0;; ++steps) {
            require(steps < kMaxSteps, "the queue's deadline does not move on: a busy loop");
            const auto due = queue.nextDeadline();
            const auto sends = hand.next();
            std::optional<Millis> at;
            if (due && *due <= target) at = std::max(now, *due);
            if (sends && *sends <= target) at = std::min(at.value_or(target), std::max(now, *sends));
            if (!at) break;
            now = *at;
            if (sends && *sends <= now) {
                const std::vector<Tagged> out = hand.send(now);
                QByteArray b;
                for (const Tagged& t : out) {
                    b += t.byte;
                    sentByHand.push_back(t);
                }
                allSent += b;
                if (trace) std::fprintf(stderr, "  %lld: hand sends %s\n", (long long)now, b.toHex(' ').constData());
                queue.received(b, now);
            } else {
                queue.tick(now);
            }
            port();
        }
        now = std::max(now, target);
    };

    while (in.remaining_bytes() > 0) {
        advance(now + in.ConsumeIntegralInRange<int>(0, 4000));
        const int slot = in.ConsumeIntegralInRange<int>(0, kSlots - 1);
        const int id = seats[slot];
        const int action = in.ConsumeIntegralInRange<int>(0, 13);
        if (trace) std::fprintf(stderr, "%lld: action %d client %d\n", (long long)now, action, id);
        switch (action) {
        case 0: {
            const QByteArray& frame =
                kOwnFrames[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kOwnFrames) - 1)];
            ownSent.push_back(frame);
            queue.own(frame, now);
            break;
        }
        case 1:
        case 2: {
            if (id == 0) break;
            // A few frames in one write; now and then stray bytes, or a frame cut short.
            QByteArray sent;
            for (int n = in.ConsumeIntegralInRange<int>(1, 6); n > 0; --n)
                sent += kClientFrames[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kClientFrames) - 1)];
            if (in.ConsumeIntegralInRange<int>(0, 15) == 0)
                sent += QByteArray::fromStdString(in.ConsumeRandomLengthString(8));
            if (in.ConsumeIntegralInRange<int>(0, 7) == 0)
                sent.chop(in.ConsumeIntegralInRange<qsizetype>(0, sent.size()));
            ClientModel& model = clients[id];
            if (!model.partial.isEmpty() && model.since + LineQueue::kPartialFrameLimit <= now)
                model.partial.clear();
            for (const char c : sent) {
                if (model.partial.isEmpty()) {
                    if (!caelidor::frameKind(c)) {
                        model.garbage = true; // let go here
                        break;
                    }
                    model.since = now;
                }
                model.partial += c;
                if (model.partial.size() == caelidor::frameKind(model.partial[0])->length)
                    model.sent.push_back(std::exchange(model.partial, {}));
            }
            if (trace) std::fprintf(stderr, "  sends %s\n", sent.toHex(' ').constData());
            queue.fromClient(id, sent, now);
            break;
        }
        case 3:
            if (id != 0) break;
            seats[slot] = nextId;
            clients[nextId].attached = true;
            clients[nextId].watcher = in.ConsumeIntegralInRange<int>(0, 3) == 0;
            queue.clientArrived(nextId, clients[nextId].watcher);
            ++nextId;
            everShared = true;
            break;
        case 4:
            if (id == 0) break;
            queue.clientLeft(id, now);
            depart(id);
            break;
        case 5:
            queue.closing(now);
            break;
        case 6:
            queue.lineClosed();
            hand.lineClosed();
            for (auto& [cid, model] : clients)
                model.partial.clear();
            break;
        case 7: {
            const QByteArray& stop =
                kStops[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kStops) - 1)];
            ownSent.push_back(stop);
            queue.stop(stop, now);
            break;
        }
        case 8:
            queue.setVersion(
                kVersions[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kVersions) - 1)]);
            break;
        case 9:
            // The port takes part of what waits, as a full line does.
            write(in.ConsumeIntegralInRange<qsizetype>(0, queue.unwritten().size()), false);
            break;
        case 10:
            if (queue.hasUnwritten())
                write(in.ConsumeIntegralInRange<qsizetype>(0, queue.unwritten().size()), true);
            break;
        case 11: {
            // The hand control falls silent, up to an hour; the queue must meet it in step
            // when it answers again.
            const Millis quiet = in.ConsumeIntegralInRange<Millis>(1000, 3600 * 1000);
            hand.silence(now + quiet);
            advance(now + quiet);
            static Millis longest = 0;
            if (quiet > longest) {
                longest = quiet;
                std::fprintf(stderr, "longest silent hand control so far: %lld s\n",
                             (long long)(quiet / 1000));
            }
            break;
        }
        case 12:
        case 13: {
            if (id == 0) break;
            // A flood of one kind of stop, or `K`s with bytes of the fuzzer's choosing.
            QByteArray sent;
            const int n = in.ConsumeIntegralInRange<int>(1, action == 12 ? 4096 : 64);
            const QByteArray& stop = kClientFrames[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kClientFrames) - 1)];
            for (int i = 0; i < n; ++i) {
                const QByteArray frame =
                    action == 12 ? stop : QByteArray("K") + char(in.ConsumeIntegral<std::uint8_t>());
                sent += frame;
                clients[id].sent.push_back(frame);
            }
            if (!clients[id].partial.isEmpty()) {
                // Its partial frame takes the first bytes: model it as the general case does.
                clients[id].sent.erase(clients[id].sent.end() - n, clients[id].sent.end());
                break;
            }
            queue.fromClient(id, sent, now);
            break;
        }
        }
        port();
    }
    // The answers still coming arrive.
    advance(now + 20000);
    if (!everShared) require(allToProgram == allSent, "alone, Caelidor lost bytes");
    return 0;
}

// What the parts of the shared line's queue (link/FrameValidator, link/LineScheduler,
// link/AnswerLedger, put together by link/LineQueue) say to each other and to the driver.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <utility>

namespace caelidor::line {

using Millis = std::int64_t;

inline constexpr int kProgram = 0; // clients are numbered from 1
inline constexpr int kNobody = -1; // a departed client's answer, or a stop sent for one
inline constexpr int kEcho = -2;   // the queue's own echo, which puts the line back in step

// Whose a frame on the line is, and so whose its answer: Caelidor's (kProgram), a client's
// (its number), nobody's (kNobody) or the queue's echo (kEcho). Asked by name, never by sign.
class Owner {
public:
    constexpr Owner(int id) : id_(id) {} // NOLINT: a client's number or one of the above
    constexpr bool isProgram() const { return id_ == kProgram; }
    constexpr bool isClient() const { return id_ > kProgram; }
    constexpr bool isEcho() const { return id_ == kEcho; }
    // Caelidor or a client: someone a lost answer is reported to.
    constexpr bool isSomeone() const { return id_ >= kProgram; }
    constexpr int id() const { return id_; }
    friend constexpr bool operator==(Owner, Owner) = default;

private:
    int id_;
};

struct ClientReply {
    int client;
    QByteArray bytes;
    friend bool operator==(const ClientReply&, const ClientReply&) = default;
};

struct Report {
    enum class Kind {
        Garbage,   // a byte that starts no frame: the client is let go (bytes: from it on)
        // More frames waiting than kMaxPendingFrames: the client is let go as if it had
        // left (its slews stopped) and its connection is to be closed.
        Overflow,
        ReplyLost, // an answer did not come in time: owner is the frame's owner
        Partial,   // a frame begun and not finished in time was dropped (bytes: it)
        // A frame this hand control's version does not answer: not sent, no answer.
        // Once per client and command (bytes: the command).
        Unanswerable,
        // A frame whose fields hold values no document lists: not sent, no answer.
        // Once per client and command (bytes: the frame).
        Refused,
        // A watcher's frame that acts on the mount: not sent, no answer. Once per
        // client and command, a pass-through's per device and message (bytes: the
        // frame).
        WatcherActs,
        SilentSlew,  // the client fell silent while its slew may run: its stop was sent
        LeftSlewing, // the client left while its slew may run: its stop was sent
        // The client left while a GOTO of its may run: it runs on (a GOTO ends by itself).
        LeftGoing,
        // The echo that was to put the line back in step did not come back in time:
        // nothing but stops is written until one does. Once until the line is in step.
        Stuck,
        // A client's frame that would move the mount, declined by the gate: not sent,
        // answered as the hand control answers it (bytes: the frame; why: the gate's).
        Declined,
    };
    Kind kind;
    int owner;
    QByteArray bytes = {};
    QByteArray why = {};
    friend bool operator==(const Report&, const Report&) = default;
};

// What the gate says of a client's frame that would move the mount (a slew, a GOTO, a
// motor's move); stops are never put to it.
struct Verdict {
    bool declined = false;
    QByteArray why = {}; // for the log
    static Verdict pass() { return {}; }
    static Verdict decline(QByteArray why) { return {true, std::move(why)}; }
};

} // namespace caelidor::line
